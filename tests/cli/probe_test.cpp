// Runs the built palisade-cli on real images and checks what it prints.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

// Quoted because every test pastes it into a shell command line, where a build path with a space
// in it would otherwise split into two words.
std::string Cli() { return ShellQuote(PALISADE_CLI_PATH); }

// Returns the shell command and runs nothing itself, so the caller has to pass it to RunCommand.
// The && makes a failed truncate fail the whole command, and only stdout is dropped, so an error
// of mkfs.vfat still shows. 64 MiB in sectors of 512 bytes gives the 131072 sectors the tests
// below count on.
std::string MakeFat32(const std::string& path) {
  return "truncate -s 64M " + ShellQuote(path) + " && mkfs.vfat -F 32 " + ShellQuote(path) + " >/dev/null";
}

TEST(ProbeCliTest, ReportsKindFieldsAndEnginesAsJson) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  test::TempDir dir;
  const std::string image = dir.File("card.img");
  ASSERT_EQ(RunCommand(MakeFat32(image)), 0);
  std::string out;
  ASSERT_EQ(RunCommand(Cli() + " probe --json " + ShellQuote(image), &out), 0) << out;
  EXPECT_NE(out.find("\"kind\":\"FAT32\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"bytes_per_sector\":512"), std::string::npos) << out;
  EXPECT_NE(out.find("\"fast_scan\":\"deleted entries of the FAT directories\""), std::string::npos) << out;
  // The fields of the file system found, and only those: a FAT32 volume has no root entry count
  // and no NTFS fields.
  EXPECT_NE(out.find("\"sectors_per_fat\":"), std::string::npos) << out;
  EXPECT_NE(out.find("\"root_cluster\":2"), std::string::npos) << out;
  // The names are searched without quotes, so they may not turn up inside any key or value. The
  // last one carries a closing quote and matches only a string that ends in that word.
  for (const char* absent : {"root_entries", "total_sectors_64", "mft_cluster", "Recovery\""}) {
    EXPECT_EQ(out.find(absent), std::string::npos) << absent << "\n" << out;
  }
  ASSERT_EQ(RunCommand(Cli() + " probe " + ShellQuote(image), &out), 0) << out;
  EXPECT_NE(out.find("file system:          FAT32"), std::string::npos) << out;
  // 67108864 bytes / 512 = 131072. The newline in the pattern keeps a longer number that starts
  // with the same digits from matching.
  EXPECT_NE(out.find("total sectors:        131072\n"), std::string::npos) << out;
}

TEST(ProbeCliTest, DriveWithStartSectorThroughTheDriveTable) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  test::TempDir dir;
  const std::string volume = dir.File("volume.img");
  const std::string disk = dir.File("disk.img");
  ASSERT_EQ(RunCommand(MakeFat32(volume)), 0);
  // A disk with 1 MiB of zeros before the volume, as a partitioned card has.
  ASSERT_EQ(RunCommand("(head -c 1048576 /dev/zero; cat " + ShellQuote(volume) + ") > " + ShellQuote(disk)), 0);
  std::string out;
  // The trailing space separates the assignment from the command it is put before, so the variable
  // is set for that one run only.
  const std::string env = "PALISADE_DRIVES=" + ShellQuote(disk) + " ";
  // 1048576 bytes of zeros / 512 = sector 2048, where the volume's boot sector lies; the count
  // covers exactly its 64 MiB.
  ASSERT_EQ(RunCommand(env + Cli() + " probe --json --drive 0 --start 2048 --count 131072", &out), 0) << out;
  EXPECT_NE(out.find("\"kind\":\"FAT32\""), std::string::npos) << out;
  // Sector 0 of the same drive holds only zeros: finding no file system is an answer with exit
  // code 0, not a failure.
  ASSERT_EQ(RunCommand(env + Cli() + " probe --json --drive 0 --start 0", &out), 0) << out;
  EXPECT_NE(out.find("\"kind\":\"unrecognised\""), std::string::npos) << out;
}

// An image of a whole card starts with its partition table: probe lists its volumes first, then
// the fields of the only one, or of the one --volume names.
TEST(ProbeCliTest, AWholeDiskImageNamesItsVolumes) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("sfdisk");
  test::TempDir dir;
  const std::string disk = dir.File("card.img");
  const std::string d = ShellQuote(disk);
  // The order matters: the file needs its size before sfdisk can write the table, and mkfs.vfat
  // then formats at sector 2048, the start given in that table.
  for (const std::string& c : {"truncate -s 40M " + d, "printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q " + d,
                               "mkfs.vfat -F 32 --offset 2048 " + d + " >/dev/null 2>&1"}) {
    ASSERT_EQ(RunCommand(c), 0) << c;
  }
  std::string out;
  ASSERT_EQ(RunCommand(Cli() + " probe " + d, &out), 0) << out;
  // rfind with position 0 can match only at the very start, so this checks that the volume list
  // comes before everything else.
  EXPECT_EQ(out.rfind("volumes:\n   1  card.img:p1 ", 0), 0u) << out;
  EXPECT_NE(out.find("source:               " + disk + " volume 1\nfile system:          FAT32\n"), std::string::npos)
      << out;

  // The new table ends the first volume at 2048 + 30720 = 32768, just where the second begins. The
  // second has no size and takes the rest of the 81920 sectors.
  ASSERT_EQ(RunCommand("printf 'label: dos\nstart=2048, size=30720, type=c\nstart=32768, type=6\n' | sfdisk -q " + d +
                       " && mkfs.vfat -F 16 --offset 32768 " + d + " >/dev/null 2>&1"),
            0);
  // With two volumes and none chosen, probe still succeeds: it describes the disk itself as
  // unrecognised and adds the list and a hint.
  ASSERT_EQ(RunCommand(Cli() + " probe --json " + d, &out), 0) << out;
  EXPECT_NE(out.find("\"hint\":\"" + disk + " holds several volumes"), std::string::npos) << out;
  EXPECT_NE(out.find("\"volumes\":[{\"number\":1,\"device\":\"card.img:p1\",\"first_sector\":2048,"), std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"number\":2,\"device\":\"card.img:p2\",\"first_sector\":32768,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"kind\":\"unrecognised\""), std::string::npos) << out;
  ASSERT_EQ(RunCommand(Cli() + " probe " + d + " --volume 2", &out), 0) << out;
  EXPECT_NE(out.find("volume 2\nfile system:          FAT16\n"), std::string::npos) << out;
  ASSERT_EQ(RunCommand("PALISADE_DRIVES=" + d + " " + Cli() + " probe --drive 0 --volume 2", &out), 0) << out;
  EXPECT_NE(out.find("file system:          FAT16\n"), std::string::npos) << out;
  // The drive itself: its volumes first, and how to probe one.
  ASSERT_EQ(RunCommand("PALISADE_DRIVES=" + d + " " + Cli() + " probe --drive 0", &out), 0) << out;
  EXPECT_EQ(out.rfind("volumes:\n   1  card.img:p1 ", 0), 0u) << out;
  EXPECT_NE(out.find("drive 0 holds several volumes: palisade-cli probe --drive 0 --volume K"), std::string::npos) << out;
  // The message goes to stderr, hence the redirection into the captured output.
  EXPECT_EQ(RunCommand(Cli() + " probe " + d + " --volume 3 2>&1", &out), 2) << out;
  EXPECT_NE(out.find("has no volume 3"), std::string::npos) << out;
}

TEST(ProbeCliTest, BadInputFailsWithOneLineOnStderr) {
  test::TempDir dir;
  const std::string tiny = dir.File("tiny.img");
  // 8192 bytes is half of the 16 KiB that the message expected for this file speaks of.
  ASSERT_TRUE(test::WriteFileBytes(tiny, std::vector<std::uint8_t>(8192, 0)));
  // args goes into the shell line as it stands, so each row quotes its own paths; expect is only a
  // part of the message.
  struct Row {
    std::string args;
    std::string expect;
  };
  const std::vector<Row> rows = {
      {ShellQuote(dir.File("missing.img")), "No such file or directory"},
      {ShellQuote(tiny), "first 16 KiB"},
      {ShellQuote(dir.path()), "is a folder"},
      {"/dev/null", "not a regular file or block device"},
      {"--drive 9", "there is no drive 9 (see palisade-cli list)"},
      {"--drive x", "take numbers"},
      {"--bogus " + ShellQuote(tiny), "unknown option --bogus"},
      {"--jsno " + ShellQuote(tiny), "unknown option --jsno (did you mean --json?)"},
      {"", "name an image file"},
      {"--volume 0 " + ShellQuote(tiny), "--volume takes a volume's number"},
      {"--volume 1 --start 5 --drive 0", "not both"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    std::string out;
    // The order of the redirections matters: stderr is first sent to the captured output, then
    // stdout alone is dropped. Swapped, both would be lost. The tiny image is drive 0 here, so
    // drive 9 does not exist.
    const int rc = RunCommand("{ PALISADE_DRIVES=" + ShellQuote(tiny) + " " + Cli() + " probe " + row.args + " 2>&1 >/dev/null; }", &out);
    EXPECT_NE(rc, 0);
    EXPECT_NE(out.find(row.expect), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  // Nothing was written next to the inputs.
  std::string listing;
  RunCommand("ls " + ShellQuote(dir.path()), &listing);
  // The exact match also shows that probing missing.img did not create it.
  EXPECT_EQ(listing, "tiny.img\n");
}

}  // namespace
}  // namespace palisade
