// The built palisade-cli image on a card that fails reads at known places (a small FUSE file
// system returning EIO there), on loop devices and on small mounted file systems, as a user runs it.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image_copier.h"
#include "imaging/image_destination.h"
#include "imaging/image_name.h"
#include "platform/error_codes.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::ReadFileBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// These tests build small disks, cards and mounts in a temporary directory with ordinary
// command-line tools, run the command through the shell, and judge it by exit code, printed text
// and the bytes left on disk. The fixture keeps whatever a test mounted or attached in its
// members, so that a test that stops early is still cleaned up. Where a machine lacks the rights
// or tools for a mount, the test is skipped and not failed. Two tests call the copier directly,
// and the last one checks the destination rules from a table with no disk at all.
bool Exists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link whose target is absent counts as not existing, and so
  // does any other failure of stat.
  return ::stat(path.c_str(), &st) == 0;
}

// A non-empty member below means something is still mounted or attached. A test that undoes it
// itself must clear the member, and a failed mount must clear it too, or the destructor would act
// on something that is not there.
class ImageCliTest : public ::testing::Test {
 protected:
  // The body of a destructor runs before the members are destroyed, so the mounts inside m_dir are
  // taken down while that directory object still exists.
  ~ImageCliTest() override {
    // A loop device may stand on the FUSE file, and a mount on the loop device: the top goes first.
    if (!m_mount.empty()) ::umount2(m_mount.c_str(), MNT_DETACH);
    if (!m_loop.empty()) (void)RunCommand("losetup -d " + m_loop + " 2>/dev/null");
    // The lazy unmount (-z) detaches the mount even when something still holds it open. The result
    // is ignored because a destructor has no test left to fail usefully.
    if (!m_fuseMount.empty()) (void)RunCommand("fusermount3 -u -z " + ShellQuote(m_fuseMount) + " 2>/dev/null");
  }
  // The data directory is inside the test's own one, so runs within a test share their stored
  // scans and leave the user's alone. The arguments are pasted in as they are: callers must quote
  // paths themselves.
  std::string Cli(const std::string& args) {
    return "XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " " + args;
  }
  // Standard error is folded into the output, so one search covers both messages and JSON. Callers
  // that need their own redirection or a background job build on Cli instead.
  int Run(const std::string& args, std::string* out = nullptr) { return RunCommand(Cli(args) + " 2>&1", out); }

  // A FAT32 card with photos, some deleted, from mkfs.vfat and mtools.
  std::string MakeCard() {
    const std::string image = m_dir.File("card.img");
    // The mtools option that names the image file, with a space on both sides so that it can be
    // spliced straight after a command name.
    const std::string m = " -i " + ShellQuote(image) + " ";
    // The backslashes are doubled so that the shell's printf receives the octal escapes and makes
    // the bytes itself; a C++ escape would put a zero byte into the command string.
    const std::string jpeg = "printf '\\377\\330\\377\\340\\000\\020JFIF\\000' > ";
    // The order matters: the file must exist before it is formatted, and a.jpg before it is
    // copied. All three photos have the same content, and the last two are deleted so that a scan
    // has something to find.
    const std::string commands[] = {
        "truncate -s 40M " + ShellQuote(image), "mkfs.vfat -F 32 " + ShellQuote(image) + " >/dev/null",
        jpeg + ShellQuote(m_dir.File("a.jpg")) + " && head -c 90000 /dev/urandom >> " + ShellQuote(m_dir.File("a.jpg")),
        "mmd" + m + "::/DCIM",
        "mcopy" + m + ShellQuote(m_dir.File("a.jpg")) + " ::/DCIM/IMG_0001.JPG",
        "mcopy" + m + ShellQuote(m_dir.File("a.jpg")) + " ::/DCIM/IMG_0002.JPG",
        "mcopy" + m + ShellQuote(m_dir.File("a.jpg")) + " ::/DCIM/IMG_0003.JPG",
        "mdel" + m + "::/DCIM/IMG_0002.JPG ::/DCIM/IMG_0003.JPG",
    };
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    for (const std::string& c : commands) EXPECT_EQ(RunCommand(c), 0) << c;
    return image;
  }

  // Mounts the failing card; "" (with the reason in skip) when this machine allows no FUSE mount.
  std::string MountFailingCard(const std::string& backing, const std::string& badRanges, std::string& skip,
                               const std::string& environment = "") {
#ifndef PALISADE_EIO_FUSE_PATH
    skip = "the FUSE test file system was not built (libfuse3-dev missing)";
    return {};
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || !test::HaveTool("fusermount3")) {
      skip = "FUSE is not available here";
      return {};
    }
    // Recorded before the mount is tried, since the command below needs the path, and cleared
    // again if the mount fails.
    m_fuseMount = m_dir.File("fuse");
    ::mkdir(m_fuseMount.c_str(), 0755);
    // The environment text stands in front of the program as shell assignments, and may be empty.
    // Empty bad ranges give a card that never fails, as the file system then finds no item to
    // parse. Without a foreground option fuse_main goes to the background once mounted, so the
    // command returns with disk.img ready to use; -s keeps it to one thread.
    const std::string command = environment + " " + ShellQuote(PALISADE_EIO_FUSE_PATH) + " " + ShellQuote(backing) +
                                " " + ShellQuote(badRanges) + " " + ShellQuote(m_fuseMount) + " -s";
    if (RunCommand(command + " 2>/dev/null") != 0) {
      m_fuseMount.clear();
      skip = "mounting a FUSE file system is not allowed here";
      return {};
    }
    return m_fuseMount + "/disk.img";
#endif
  }

  // A small tmpfs mounted for a test; "" when mounting is not allowed.
  std::string MountTmpfs(const std::string& size) {
    // As with the FUSE mount, the member is set first and emptied on failure, so that the
    // destructor unmounts only what was mounted.
    m_mount = m_dir.File("small");
    ::mkdir(m_mount.c_str(), 0755);
    if (::mount("tmpfs", m_mount.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      m_mount.clear();
      return {};
    }
    return m_mount;
  }

  // The directory all other paths of a test are made in.
  TempDir m_dir;
  std::string m_fuseMount;
  std::string m_mount;
  // The device path as losetup printed it, without its line break.
  std::string m_loop;
};

// Copies a card with bad places, checks the image, its map and its checksum file against outside
// tools, compares scans of card and image, then repeats the copy from the healthy card with the
// same map.
TEST_F(ImageCliTest, AFailingCardIsCopiedPastItsBadSectorsAndFilledInLaterFromTheSameMap) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("ddrescuelog");
  const std::string card = MakeCard();
  // Two bad places in free space near the end of the card, one of them across a 64 KiB piece.
  const std::uint64_t badA = 30ull << 20, badB = (35ull << 20) - 600;
  // Data where the card fails, so that the zeros in the image are the copy's and not the card's.
  for (const std::uint64_t at : {badA / 4096, badB / 4096}) {
    // The two 4 KiB blocks written cover each bad range whole: badB / 4096 is 8959, so bytes
    // 36696064 to 36704255 are filled, and the range runs from 36699560 to 36700759. Without
    // conv=notrunc dd would cut the card off after the written blocks.
    ASSERT_EQ(RunCommand("head -c 8192 /dev/urandom | dd of=" + ShellQuote(card) + " bs=4096 seek=" +
                         std::to_string(at) + " conv=notrunc status=none"),
              0);
  }
  std::string skip;
  // The file system fails any read that touches a range, so the single byte at badA is enough to
  // lose its whole sector.
  const std::string failing =
      MountFailingCard(card, std::to_string(badA) + ":1," + std::to_string(badB) + ":1200", skip);
  if (failing.empty()) GTEST_SKIP() << skip;
  ::mkdir(m_dir.File("out").c_str(), 0755);
  // The space in the name puts the quoting of the image, map and checksum paths to the test as
  // well.
  const std::string image = m_dir.File("out/card copy.img");

  std::string out;
  // Exit code 3 stands for a copy that went through to the end but left sectors unread, which is
  // why the JSON says complete all the same.
  EXPECT_EQ(Run("image " + ShellQuote(failing) + " --to " + ShellQuote(image) + " --json", &out), 3) << out;
  EXPECT_NE(out.find("\"unreadable_sectors\":5"), std::string::npos) << out;  // 1 + 4 sectors of 512
  EXPECT_NE(out.find("\"complete\":true"), std::string::npos) << out;
  std::vector<std::uint8_t> expected = ReadFileBytes(card);
  std::fill(expected.begin() + static_cast<std::ptrdiff_t>(badA), expected.begin() + static_cast<std::ptrdiff_t>(badA + 512), 0);
  // badB is not on a sector boundary: 36699560 / 512 rounds down to sector 71678, and the last bad
  // byte, 36700759, lies in sector 71681. That makes four sectors to be zeroed from firstB on.
  const std::uint64_t firstB = badB / 512 * 512;
  std::fill(expected.begin() + static_cast<std::ptrdiff_t>(firstB), expected.begin() + static_cast<std::ptrdiff_t>(firstB + 4 * 512), 0);
  EXPECT_TRUE(ReadFileBytes(image) == expected) << "readable bytes in place, zeros in the bad sectors";
  // ddrescue's own tool reads the map, which shows that the format is right and not merely
  // readable by this program. With -b512 it lists the bad blocks as sector numbers: 61440, then
  // 71678 to 71681.
  ASSERT_EQ(RunCommand("ddrescuelog -b512 --list-blocks=- " + ShellQuote(image + ".map"), &out), 0) << out;
  EXPECT_EQ(out, std::to_string(badA / 512) + "\n" + std::to_string(firstB / 512) + "\n" +
                     std::to_string(firstB / 512 + 1) + "\n" + std::to_string(firstB / 512 + 2) + "\n" +
                     std::to_string(firstB / 512 + 3) + "\n");
  // The checksum file is checked from inside the folder because sha256sum looks up relative names
  // from the current directory.
  EXPECT_EQ(RunCommand("cd " + ShellQuote(m_dir.File("out")) + " && sha256sum --quiet -c 'card copy.img.sha256'"), 0);

  // A scan of the image finds what a scan of the card finds, fast and professional.
  for (const std::string kind : {"--fast", "--pro"}) {
    SCOPED_TRACE(kind);
    std::string fromCard, fromImage;
    ASSERT_EQ(Run("scan " + kind + " --json " + ShellQuote(card), &fromCard), 0) << fromCard;
    ASSERT_EQ(Run("scan " + kind + " --json " + ShellQuote(image), &fromImage), 0) << fromImage;
    // The listing comes from the scan just stored, so each ls must follow the scan of the same
    // kind and source.
    ASSERT_EQ(Run("ls " + kind + " --json " + ShellQuote(card) + " DCIM", &fromCard), 0) << fromCard;
    ASSERT_EQ(Run("ls " + kind + " --json " + ShellQuote(image) + " DCIM", &fromImage), 0) << fromImage;
    // The listings can be equal although the image differs from the card, because the bad places
    // were put in free space, away from the photos.
    EXPECT_EQ(fromCard, fromImage);
    EXPECT_NE(fromCard.find("MG_0002.JPG"), std::string::npos) << fromCard;
  }

  // The card reads well again (another reader): the same map re-reads only its bad areas.
  ASSERT_EQ(Run("image " + ShellQuote(card) + " --to " + ShellQuote(image) + " --map " +
                    ShellQuote(image + ".map") + " --json",
                &out),
            0)
      << out;
  // The source path is now the card file itself and no longer the FUSE file, so the map must be
  // accepted for a source of another name.
  EXPECT_NE(out.find("\"resumed\":true"), std::string::npos) << out;
  EXPECT_NE(out.find("\"unreadable_sectors\":0"), std::string::npos) << out;
  EXPECT_TRUE(ReadFileBytes(image) == ReadFileBytes(card));
  EXPECT_EQ(RunCommand("cd " + ShellQuote(m_dir.File("out")) + " && sha256sum --quiet -c 'card copy.img.sha256'"), 0);
}

// A block device (a read-only loop device over the failing card): its page cache reads 4 KiB at a
// time, so only reads past the cache lose just the bad sector and not the seven beside it.
TEST_F(ImageCliTest, OnABlockDeviceOneBadSectorCostsOneSectorNotItsPage) {
  PALISADE_REQUIRE_TOOL("losetup");
  const std::string source = m_dir.File("card.bin");
  ASSERT_EQ(RunCommand("head -c 2M /dev/urandom > " + ShellQuote(source)), 0);
  std::string skip;
  // Byte 1000000 lies in sector 1953, since 1953 * 512 is 999936. That is the sector zeroed in the
  // expected bytes below.
  const std::string failing = MountFailingCard(source, "1000000:1", skip);
  if (failing.empty()) GTEST_SKIP() << skip;
  std::string loop;
  // The device is attached read-only because the FUSE file system refuses to open its file for
  // writing. An empty answer is treated like a failure, as there would be no device to name.
  if (RunCommand("losetup -r -f --show " + ShellQuote(failing) + " 2>/dev/null", &loop) != 0 || loop.empty()) {
    GTEST_SKIP() << "no loop device can be attached here";
  }
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  // Recorded at once, so that the device is detached even if a later check ends the test.
  m_loop = loop;
  const std::string image = m_dir.File("card.img");
  std::string out;
  EXPECT_EQ(Run("image " + loop + " --to " + ShellQuote(image) + " --json", &out), 3) << out;
  // The comma belongs to the search: without it a count such as 10 or 17 would match too.
  EXPECT_NE(out.find("\"unreadable_sectors\":1,"), std::string::npos) << out;
  std::vector<std::uint8_t> expected = ReadFileBytes(source);
  std::fill(expected.begin() + 1953 * 512, expected.begin() + 1954 * 512, 0);
  EXPECT_TRUE(ReadFileBytes(image) == expected);
  (void)RunCommand("losetup -d " + loop);
  // Cleared so that the destructor does not detach the same device name again, which by then may
  // belong to somebody else.
  m_loop.clear();
}

// Interrupts a slow copy in the middle, checks what it leaves behind, then runs the same command
// to the end. The timing only has to land between the start and the end of the copy.
TEST_F(ImageCliTest, CtrlCKeepsThePartialImageAndItsMapAndTheSameCommandGoesOn) {
  const std::string source = m_dir.File("slow.bin");
  ASSERT_EQ(RunCommand("head -c 4M /dev/urandom > " + ShellQuote(source)), 0);
  std::string skip;
  // 20 ms a piece: over a second for the whole card.
  const std::string failing = MountFailingCard(source, "", skip, "EIO_FUSE_DELAY_US=20000");
  if (failing.empty()) GTEST_SKIP() << skip;
  const std::string image = m_dir.File("card.img");
  const std::string pidFile = m_dir.File("pid");
  // The command has its own redirection and runs in the background, so RunCommand returns at once.
  // The shell's $! gives the process id that the signal is sent to later.
  ASSERT_EQ(RunCommand(Cli("image " + ShellQuote(failing) + " --to " + ShellQuote(image)) + " >" +
                       ShellQuote(m_dir.File("log")) + " 2>&1 & echo $! > " + ShellQuote(pidFile)),
            0);
  // Ctrl-C once the copy runs (a command started in the background ignores it until then).
  for (int i = 0; i < 200 && ReadFileBytes(m_dir.File("log")).size() < 60; ++i) {
    // At most 200 rounds of 10 ms, or two seconds. Sixty bytes of log serve as the sign that the
    // program is up; if they never come the test goes on and the later checks fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // With 20 ms spent on each read this lets roughly ten more reads through, enough for some data
  // in the image but far from all 4 MiB.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<std::uint8_t> pidText = ReadFileBytes(pidFile);
  const std::string pid(pidText.begin(), pidText.end());
  // The id still carries the line break from echo, which merely ends the shell command.
  ASSERT_EQ(RunCommand("kill -INT " + pid), 0);
  // Its last words say it has ended (a zombie of it may linger where nothing reaps it).
  std::string log;
  for (int i = 0; i < 200 && log.find("the same command goes on") == std::string::npos; ++i) {
    // Up to five seconds are allowed for the ending. The whole log is read anew each time, so a
    // message caught half written is complete in a later round.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const std::vector<std::uint8_t> logText = ReadFileBytes(m_dir.File("log"));
    log.assign(logText.begin(), logText.end());
  }
  EXPECT_NE(log.find("the same command goes on"), std::string::npos) << "log: " << log;
  const std::vector<std::uint8_t> partial = ReadFileBytes(image);
  EXPECT_GT(partial.size(), 0u);
  // The image must be shorter than its source here, so this also holds the copier to letting the
  // file grow as it copies, and not setting its full size at the start.
  EXPECT_LT(partial.size(), 4u << 20);
  EXPECT_TRUE(Exists(image + ".map"));
  // A checksum file beside an unfinished image would vouch for bytes that are not there yet.
  EXPECT_FALSE(Exists(image + ".sha256"));

  std::string out;
  // No --map is given: the second run has to find the map beside the image by itself.
  ASSERT_EQ(Run("image " + ShellQuote(failing) + " --to " + ShellQuote(image) + " --json", &out), 0) << out;
  EXPECT_NE(out.find("\"resumed\":true"), std::string::npos) << out;
  EXPECT_NE(out.find("\"digest_from_image\":true"), std::string::npos) << out;
  EXPECT_TRUE(ReadFileBytes(image) == ReadFileBytes(source));
}

// Each refusal here must leave the destination as it was. Exit code 2 is expected where the
// command line itself is at fault, and 1 where the destination is.
TEST_F(ImageCliTest, TheDestinationIsCheckedBeforeAnythingIsWritten) {
  const std::string source = m_dir.File("card.bin");
  ASSERT_EQ(RunCommand("head -c 3M /dev/urandom > " + ShellQuote(source)), 0);
  std::string out;

  // An existing image is replaced only when confirmed.
  const std::string existing = m_dir.File("old.img");
  ASSERT_TRUE(test::WriteFileBytes(existing, {1, 2, 3}));
  EXPECT_EQ(Run("image " + ShellQuote(source) + " --to " + ShellQuote(existing), &out), 1) << out;
  EXPECT_NE(out.find("exists"), std::string::npos) << out;
  // Three bytes with no map beside them are not an interrupted copy, so the refusal must not speak
  // of one.
  EXPECT_EQ(out.find("partial image"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(existing), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(Run("image " + ShellQuote(source) + " --to " + ShellQuote(existing) + " --force", &out), 0) << out;
  EXPECT_TRUE(ReadFileBytes(existing) == ReadFileBytes(source));

  // A folder as destination: the image is named after its source.
  ::mkdir(m_dir.File("images").c_str(), 0755);
  EXPECT_EQ(Run("image " + ShellQuote(source) + " --to " + ShellQuote(m_dir.File("images")), &out), 0) << out;
  // The expected name comes from the same function, so this checks that the folder case uses it
  // with the source's file name, not what the name looks like.
  EXPECT_TRUE(ReadFileBytes(m_dir.File("images/" + ProposedImageName("card.bin", "", 0))) == ReadFileBytes(source)) << out;

  EXPECT_EQ(Run("image " + ShellQuote(source), &out), 2) << out;
  EXPECT_NE(out.find("--to"), std::string::npos) << out;
  // A drive number that is not in the list counts as a wrong argument, unlike the missing folder
  // in the next check.
  EXPECT_EQ(Run("image --drive 99 --to " + ShellQuote(m_dir.File("x.img")), &out), 2) << out;
  EXPECT_EQ(Run("image " + ShellQuote(source) + " --to " + ShellQuote(m_dir.File("no/such/folder.img")), &out), 1)
      << out;

  // A full file system: refused up front, nothing created.
  const std::string small = MountTmpfs("1m");
  // This part comes last so that a machine that cannot mount skips only this, after the checks
  // above have run. The 3 MiB source cannot fit into the 1 MiB file system.
  if (small.empty()) GTEST_SKIP() << "mounting a small file system is not allowed here";
  EXPECT_EQ(Run("image " + ShellQuote(source) + " --to " + ShellQuote(small + "/card.img"), &out), 1) << out;
  EXPECT_NE(out.find("not enough free space"), std::string::npos) << out;
  EXPECT_FALSE(Exists(small + "/card.img"));
  EXPECT_FALSE(Exists(small + "/card.img.map"));
}

// The source is a loop device and the destination lies in the file system mounted from it. The
// image, the map and links to either kind of target are tried in turn, then a copy to another
// place must succeed.
TEST_F(ImageCliTest, AnImageIsNeverWrittenToTheDiskBeingCopied) {
  PALISADE_REQUIRE_TOOL("mkfs.ext4");
  PALISADE_REQUIRE_TOOL("losetup");
  const std::string backing = m_dir.File("disk.bin");
  ASSERT_EQ(RunCommand("truncate -s 16M " + ShellQuote(backing) + " && mkfs.ext4 -q " + ShellQuote(backing)), 0);
  std::string loop;
  if (RunCommand("losetup -f --show " + ShellQuote(backing) + " 2>/dev/null", &loop) != 0 || loop.empty()) {
    GTEST_SKIP() << "no loop device can be attached here";
  }
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  m_loop = loop;
  m_mount = m_dir.File("mnt");
  ::mkdir(m_mount.c_str(), 0755);
  if (::mount(loop.c_str(), m_mount.c_str(), "ext4", 0, nullptr) != 0) {
    m_mount.clear();
    GTEST_SKIP() << "mounting ext4 is not allowed here";
  }
  std::string out;
  EXPECT_EQ(Run("image " + loop + " --to " + ShellQuote(m_mount + "/disk.img"), &out), 1) << out;
  EXPECT_NE(out.find("the disk being copied"), std::string::npos) << out;
  EXPECT_FALSE(Exists(m_mount + "/disk.img"));
  EXPECT_FALSE(Exists(m_mount + "/disk.img.map"));
  // Nor its map.
  EXPECT_EQ(Run("image " + loop + " --to " + ShellQuote(m_dir.File("disk.img")) + " --map " +
                    ShellQuote(m_mount + "/disk.map"),
                &out),
            1)
      << out;
  // The image path was acceptable, so its absence shows that the map is checked before the image
  // is created.
  EXPECT_FALSE(Exists(m_dir.File("disk.img")));
  // Nor through a link, whether its file exists yet or not.
  ASSERT_TRUE(test::WriteFileBytes(m_mount + "/old.img", {1}));
  // One target exists and one does not. The second is harder: there is no file to ask for its
  // device, so the link has to be followed to the folder it points into.
  for (const std::string& target : {m_mount + "/old.img", m_mount + "/new.img"}) {
    SCOPED_TRACE(target);
    const std::string link = m_dir.File("link.img");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(Run("image " + loop + " --to " + ShellQuote(link) + " --force", &out), 1) << out;
    EXPECT_FALSE(Exists(m_mount + "/new.img"));
  }
  // Even with --force the old file must not have been emptied before the refusal.
  EXPECT_EQ(ReadFileBytes(m_mount + "/old.img"), (std::vector<std::uint8_t>{1}));
  ::unlink((m_mount + "/old.img").c_str());

  // Elsewhere the disk is copied whole, through the block device's own reads.
  ASSERT_EQ(::umount2(m_mount.c_str(), 0), 0);
  // The plain unmount has succeeded, so the file system has written out its data and the backing
  // file can be compared with the image. A lazy unmount would not promise that.
  m_mount.clear();
  EXPECT_EQ(Run("image " + loop + " --to " + ShellQuote(m_dir.File("disk.img")), &out), 0) << out;
  EXPECT_TRUE(ReadFileBytes(m_dir.File("disk.img")) == ReadFileBytes(backing));
}

// The image, its map and the source are one file by another name: refused before anything is
// written, --force or not, with the source and the files named left as they were.
TEST_F(ImageCliTest, NoNamingOfTheFilesLetsAnImageRunWriteOverItsSource) {
  const std::string source = m_dir.File("card.bin");
  ASSERT_EQ(RunCommand("head -c 1M /dev/urandom > " + ShellQuote(source)), 0);
  const std::vector<std::uint8_t> original = ReadFileBytes(source);
  const std::string image = m_dir.File("x.img");
  ASSERT_EQ(::symlink(source.c_str(), m_dir.File("link.bin").c_str()), 0);
  // One row per way of naming the files: a label for the trace, the arguments after the source,
  // and words the refusal must contain.
  struct Case {
    const char* what;
    std::string args;
    const char* says;
  };
  const Case cases[] = {
      {"the image as its own map", "--to " + ShellQuote(image) + " --map " + ShellQuote(image), "the same file"},
      {"the image as its own map, spelt another way",
       "--to " + ShellQuote(image) + " --map " + ShellQuote(m_dir.path() + "/./x.img") + " --force", "the same file"},
      {"the source as the map", "--to " + ShellQuote(image) + " --map " + ShellQuote(source) + " --force",
       "is the source itself"},
      {"a link to the source as the map", "--to " + ShellQuote(image) + " --map " + ShellQuote(m_dir.File("link.bin")),
       "is the source itself"},
      {"the source as the image", "--to " + ShellQuote(m_dir.File("link.bin")) + " --force", "is the source itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(Run("image " + ShellQuote(source) + " " + c.args, &out), 1) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    // No case may create the image, which also keeps the rows independent: each starts with the
    // same files as the first.
    EXPECT_FALSE(Exists(image));
    EXPECT_TRUE(ReadFileBytes(source) == original);
  }

  // A FIFO as the map is refused at once, not opened (which would wait for a writer).
  const std::string fifo = m_dir.File("map.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string out;
  // The command is spelt out because timeout must stand between the variable and the program. If
  // the program hung, timeout would end it after 20 seconds with exit code 124, and the check for
  // 1 would fail.
  EXPECT_EQ(RunCommand("XDG_DATA_HOME=" + ShellQuote(m_dir.File("data")) + " timeout 20 " + ShellQuote(PALISADE_CLI_PATH) +
                           " image " + ShellQuote(source) + " --to " + ShellQuote(image) + " --map " + ShellQuote(fifo) +
                           " 2>&1",
                       &out),
            1)
      << out;
  EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
  EXPECT_FALSE(Exists(image));

  // A loop device is not imaged into the file behind it, nor is its map put there.
  std::string loop;
  // losetup is looked for only here, so that the cases above run on machines without it.
  if (!test::HaveTool("losetup") ||
      RunCommand("losetup -f --show " + ShellQuote(source) + " 2>/dev/null", &loop) != 0 || loop.empty()) {
    GTEST_SKIP() << "no loop device can be attached here";
  }
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  m_loop = loop;
  // The source is the loop device now, so its path differs from the file behind it. The first
  // round names that file as the image, the second reaches it as the map through the link.
  for (const std::string& args : {"--to " + ShellQuote(source) + " --force",
                                  "--to " + ShellQuote(image) + " --map " + ShellQuote(m_dir.File("link.bin")) + " --force"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Run("image " + loop + " " + args, &out), 1) << out;
    EXPECT_NE(out.find("the file behind the source's loop device"), std::string::npos) << out;
    EXPECT_TRUE(ReadFileBytes(source) == original);
    EXPECT_FALSE(Exists(image));
  }
}

// An image file mounted through a loop device: the copier itself (whoever calls it, whatever the
// free space says) refuses to write into the file system that the image file carries.
TEST_F(ImageCliTest, TheCopierNeverWritesIntoAFileSystemMountedFromItsSource) {
  PALISADE_REQUIRE_TOOL("mkfs.ext4");
  const std::string source = m_dir.File("disk.bin");
  ASSERT_EQ(RunCommand("truncate -s 16M " + ShellQuote(source) + " && mkfs.ext4 -q " + ShellQuote(source)), 0);
  std::string loop;
  if (!test::HaveTool("losetup") ||
      RunCommand("losetup -f --show " + ShellQuote(source) + " 2>/dev/null", &loop) != 0 || loop.empty()) {
    GTEST_SKIP() << "no loop device can be attached here";
  }
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  m_loop = loop;
  m_mount = m_dir.File("mnt");
  ::mkdir(m_mount.c_str(), 0755);
  if (::mount(loop.c_str(), m_mount.c_str(), "ext4", 0, nullptr) != 0) {
    m_mount.clear();
    GTEST_SKIP() << "mounting ext4 is not allowed here";
  }
  // One round puts the image into the mount and the other the map, with the remaining file in the
  // plain test directory, so each path is checked on its own.
  for (const bool mapThere : {false, true}) {
    SCOPED_TRACE(mapThere ? "the map there" : "the image there");
    ImageCopier copier;
    // Replacing is allowed, so an existing file cannot be the reason for the refusal.
    copier.replaceExisting = true;
    if (mapThere) copier.mapPath = m_mount + "/disk.map";
    const std::string image = mapThere ? m_dir.File("disk.img") : m_mount + "/disk.img";
    // The source given is the image file and not the loop device, so the copier has to tie the
    // mount to the device and the device to the file behind it.
    EXPECT_EQ(CopyDeviceToImage(copier, source, 0, 0, image, nullptr), kErrorAccessDenied);
    EXPECT_NE(copier.report.problem.find("mounted from the source"), std::string::npos) << copier.report.problem;
    EXPECT_FALSE(Exists(image));
    EXPECT_FALSE(Exists(m_mount + "/disk.map"));
  }
}

// fusefat names only itself in the mount table: its daemon holding the image open is what ties the
// mount to the source. Neither the image nor its map may go there, --force or not.
TEST_F(ImageCliTest, TheCopierNeverWritesIntoAFuseMountServedFromItsSource) {
  PALISADE_REQUIRE_TOOL("fusefat");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string source = m_dir.File("card.bin");
  ASSERT_EQ(RunCommand("truncate -s 8M " + ShellQuote(source) + " && mkfs.vfat " + ShellQuote(source) + " >/dev/null"),
            0);
  // This mount is not recorded in the fixture and is undone at the end of the test. Checks made
  // while it is up should be EXPECT, since a failed ASSERT would return and leave it mounted.
  const std::string mountPoint = m_dir.File("fuse");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
  // With rw+ the mount is writable, so a refusal comes from the copier's own check and not from a
  // read-only file system.
  if (RunCommand("fusefat -o rw+ " + ShellQuote(source) + " " + ShellQuote(mountPoint) + " >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "FUSE cannot mount here";
  }
  // Read after mounting, so that a change made by the mount itself is not blamed on the copier.
  const std::vector<std::uint8_t> before = ReadFileBytes(source);
  for (const bool mapThere : {false, true}) {
    SCOPED_TRACE(mapThere ? "the map there" : "the image there");
    ImageCopier copier;
    copier.replaceExisting = true;
    if (mapThere) copier.mapPath = mountPoint + "/card.map";
    const std::string image = mapThere ? m_dir.File("card.img") : mountPoint + "/card.img";
    EXPECT_EQ(CopyDeviceToImage(copier, source, 0, 0, image, nullptr), kErrorAccessDenied);
    EXPECT_NE(copier.report.problem.find("served from the source"), std::string::npos) << copier.report.problem;
  }
  std::string out;
  EXPECT_NE(RunCommand(Cli("image " + ShellQuote(source) + " --force --to " + ShellQuote(mountPoint + "/cli.img")) +
                           " 2>&1",
                       &out),
            0)
      << out;
  (void)RunCommand("fusermount -u " + ShellQuote(mountPoint) + " 2>/dev/null || umount " + ShellQuote(mountPoint));
  // Compared after the unmount, when the daemon has let go of the file and anything it held back
  // would show.
  EXPECT_TRUE(ReadFileBytes(source) == before);
}

TEST_F(ImageCliTest, AVolumeOfADriveIsCopiedFromItsFirstSectorToItsLast) {
  PALISADE_REQUIRE_TOOL("sfdisk");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string disk = m_dir.File("disk.img");
  ASSERT_EQ(RunCommand("truncate -s 20M " + ShellQuote(disk) + " && echo 'start=2048, type=c' | sfdisk -q " +
                       ShellQuote(disk) + " && mkfs.vfat --offset 2048 -F 32 " + ShellQuote(disk) +
                       " 30000 >/dev/null 2>&1"),
            0);
  std::string out;
  // The drive list is taken from this variable, so drive 0 is the test's file and not a disk of
  // the machine.
  const std::string drives = "PALISADE_DRIVES=" + ShellQuote(disk) + " ";
  ASSERT_EQ(RunCommand(drives + Cli("image --drive 0 --volume 1 --json --to " + ShellQuote(m_dir.File("v.img"))) +
                           " 2>&1",
                       &out),
            0)
      << out;
  EXPECT_NE(out.find("\"first_sector\":2048"), std::string::npos) << out;
  const std::vector<std::uint8_t> whole = ReadFileBytes(disk);
  const std::vector<std::uint8_t> volume = ReadFileBytes(m_dir.File("v.img"));
  // The volume starts 2048 * 512 bytes, or 1 MiB, into the 20 MiB disk and runs to its end, so the
  // image must hold exactly 19 MiB.
  ASSERT_EQ(volume.size(), whole.size() - 2048 * 512);
  EXPECT_TRUE(std::equal(volume.begin(), volume.end(), whole.begin() + 2048 * 512));
  EXPECT_EQ(RunCommand(drives + Cli("image --drive 0 --volume 7 --to " + ShellQuote(m_dir.File("w.img"))) + " 2>&1",
                       &out),
            2)
      << out;
  EXPECT_NE(out.find("has no volume 7"), std::string::npos) << out;
}

// FAT's file-size limits, on mounted FAT16 and FAT32 file systems where this machine mounts vfat.
TEST_F(ImageCliTest, FatDestinationsRefuseImagesTheyCannotHold) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  struct Case {
    const char* name;
    const char* mkfs;
    const char* sourceSize;
    const char* message;  // "" when the FAT check passes and the free space is what refuses
  };
  const Case cases[] = {
      {"FAT16, 3 GiB", "-F 16", "3G", "FAT16 file system"},
      {"FAT32, 3 GiB", "-F 32", "3G", ""},
      {"FAT32, 4 GiB", "-F 32", "4G", "FAT32 file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own directory, so the file system and mount point of one row cannot get in
    // the way of the next.
    TempDir dir;
    const std::string fs = dir.File("fs.img");
    const std::string mnt = dir.File("mnt");
    ::mkdir(mnt.c_str(), 0755);
    // At 64 MiB the file system is too small for any of the sources. The rows that expect a FAT
    // message therefore also show that this check comes before the one for free space.
    ASSERT_EQ(RunCommand("truncate -s 64M " + ShellQuote(fs) + " && mkfs.vfat " + c.mkfs + " " + ShellQuote(fs) +
                         " >/dev/null"),
              0);
    if (RunCommand("mount -o loop " + ShellQuote(fs) + " " + ShellQuote(mnt) + " 2>/dev/null") != 0) {
      GTEST_SKIP() << "vfat cannot be mounted here; the FAT rules are covered by CheckDestination's table";
    }
    const std::string source = dir.File("big.bin");
    // truncate makes a sparse file, so gigabytes of source take next to no room. 4G is exactly 4
    // GiB, one byte more than the largest file FAT32 can hold.
    ASSERT_EQ(RunCommand(std::string("truncate -s ") + c.sourceSize + " " + ShellQuote(source)), 0);
    std::string out;
    EXPECT_EQ(Run("image " + ShellQuote(source) + " --to " + ShellQuote(mnt + "/big.img"), &out), 1) << out;
    // An empty message in the row stands for the free-space refusal: 3 GiB is within FAT32's limit
    // but not within 64 MiB.
    EXPECT_NE(out.find(*c.message != 0 ? c.message : "not enough free space"), std::string::npos) << out;
    (void)RunCommand("umount " + ShellQuote(mnt));
  }
}

// No disk is touched: the facts are filled in by hand. The rows pin the edges: 4 GiB is refused on
// FAT32 while one byte less passes, and exactly 2 GiB still passes on FAT12. FAT of unknown width
// is held to the FAT32 limit.
TEST(ImageDestinationTest, ChecksComeInOrderSameDiskFatSizesThenSpace) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  struct Case {
    const char* name;
    std::uint64_t bytes;
    // Empty when the source is on no disk of its own. Two empty names must not count as the same
    // disk, as the last row shows.
    std::string sourceDisk;
    std::string fileSystem;
    std::string destinationDisk;
    // When false, freeBytes is not to be used: the row with 8 GiB to copy and 0 free passes
    // because the figure is unknown.
    bool freeKnown;
    std::uint64_t freeBytes;
    DestinationProblem expected;
  };
  const Case cases[] = {
      {"another disk with room", 8 * kGiB, "sdb", "EXT4", "sda", true, 100 * kGiB, DestinationProblem::kNone},
      {"the disk being copied", 1 * kGiB, "sdb", "EXT4", "sdb", true, 100 * kGiB, DestinationProblem::kOnSourceDisk},
      {"8 GiB card to FAT32", 8 * kGiB, "sdb", "FAT32", "sdc", true, 100 * kGiB, DestinationProblem::kFat32TooLarge},
      {"exactly 4 GiB to FAT32", 4 * kGiB, "sdb", "FAT32", "sdc", true, 100 * kGiB, DestinationProblem::kFat32TooLarge},
      {"4 GiB less a byte to FAT32", 4 * kGiB - 1, "sdb", "FAT32", "sdc", true, 100 * kGiB, DestinationProblem::kNone},
      {"3 GiB to FAT16", 3 * kGiB, "sdb", "FAT16", "sdc", true, 100 * kGiB, DestinationProblem::kFatTooLarge},
      {"3 GiB to FAT32", 3 * kGiB, "sdb", "FAT32", "sdc", true, 100 * kGiB, DestinationProblem::kNone},
      {"2 GiB to FAT12", 2 * kGiB, "sdb", "FAT12", "sdc", true, 100 * kGiB, DestinationProblem::kNone},
      {"FAT of unknown width, 5 GiB", 5 * kGiB, "sdb", "FAT", "sdc", true, 100 * kGiB, DestinationProblem::kFat32TooLarge},
      {"exFAT has no such limit", 8 * kGiB, "sdb", "EXFAT", "sdc", true, 100 * kGiB, DestinationProblem::kNone},
      {"too little room", 8 * kGiB, "sdb", "EXT4", "sda", true, 1 * kGiB, DestinationProblem::kNotEnoughSpace},
      {"free space unknown passes", 8 * kGiB, "sdb", "EXT4", "sda", false, 0, DestinationProblem::kNone},
      {"a file source has no disk", 1 * kGiB, "", "EXT4", "", true, 100 * kGiB, DestinationProblem::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageSourceFacts source;
    source.bytes = c.bytes;
    source.wholeDisk = c.sourceDisk;
    DestinationFacts destination;
    destination.fileSystem = c.fileSystem;
    destination.wholeDisk = c.destinationDisk;
    destination.freeKnown = c.freeKnown;
    destination.freeBytes = c.freeBytes;
    EXPECT_EQ(CheckDestination(source, destination, c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace palisade
