// A dynamic virtual hard disk written by qemu-img, holding a FAT volume with a photo and a big
// file, carved whole from between other files: its volume's sectors and files are its own.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/file_type_recovery.h"
#include "engine/carving/format_check.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/carving/carve_fixture.h"

namespace palisade::carving::test {
namespace {

using palisade::test::RunCommand;
using palisade::test::ShellQuote;
using palisade::test::TempDir;

// Builds a FAT16 volume holding a photo, converts it to a dynamic VHD and puts that on a disk
// ahead of a second copy of the same photo. Only the VHD and the outer photo may be carved.
TEST(DiskImageCarve, DynamicVhdIsCarvedWholeWithTheVolumeItHolds) {
  for (const char* tool : {"qemu-img", "mkfs.vfat", "mcopy"})
    if (!palisade::test::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  TempDir temp;
  const std::string raw = temp.File("volume.img"), vhd = temp.File("disk.vhd"), big = temp.File("big.bin");
  // Random bytes, because a dynamic disk need not store blocks of zeros: they ensure that the VHD
  // holds at least this much real data, which the size check below relies on.
  ASSERT_TRUE(palisade::test::WriteFileBytes(big, RandomBytes(3'000'000, 5)));
  const std::string q = " 2>&1";
  ASSERT_EQ(RunCommand("truncate -s 24M " + ShellQuote(raw) + q), 0);
  // The order of the redirections counts: stdout goes to /dev/null first, then the 2>&1 in q sends
  // stderr after it.
  ASSERT_EQ(RunCommand("mkfs.vfat -F 16 " + ShellQuote(raw) + " >/dev/null" + q), 0);
  ASSERT_EQ(RunCommand("mcopy -i " + ShellQuote(raw) + " " + ShellQuote(big) + " " + ShellQuote(CorpusFile("exif.jpg")) +
                       " ::" + q),
            0);
  ASSERT_EQ(RunCommand("qemu-img convert -f raw -O vpc -o subformat=dynamic " + ShellQuote(raw) + " " + ShellQuote(vhd) + q),
            0);
  const auto disk = palisade::test::ReadFileBytes(vhd);
  ASSERT_GT(disk.size(), 3'000'000u);
  // Checks the VHD by itself first, so that a failure further down points to the carving and not
  // to the tool's output.
  EXPECT_EQ(CheckFormat("vhd", disk), FormatVerdict::kSound);

  ScanFolderIndex::UseBaseFolder(temp.File("ScanLog"));
  DiskBuilder b;
  b.Noise(3, 1);
  const std::uint64_t start = b.Place(disk);
  b.Noise(4, 2);
  const std::uint64_t jpeg = b.Place(ReadCorpus("exif.jpg"));
  b.Zeros(2);
  const auto image = b.Finish();
  const std::string path = temp.File("card.img");
  ASSERT_TRUE(palisade::test::WriteFileBytes(path, image));
  CFileTypeRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(path, 0), 0);
  DiskReader reader;
  ASSERT_EQ(OpenImageFile(path, reader), 0);
  const std::uint64_t units = image.size() / 512;
  std::uint64_t found = 0;
  // Once the VHD is carved, its advance takes u beyond its last unit, so the boot sector and photo
  // inside are not offered as starts.
  for (std::uint64_t u = 0; u < units;) {
    std::uint64_t advance = 1;
    (void)engine.CarveUnit(512, image.data() + u * 512, 512, u, u, units, 0, reader, advance, found);
    u += advance;
  }
  std::vector<FoundFileRecord> records;
  ASSERT_EQ(engine.ListFolder(nullptr, 0, records), 0);
  std::map<std::uint64_t, FoundFileRecord> byStart;
  for (const auto& r : records) byStart[r.entrySector] = r;
  ASSERT_EQ(byStart.count(start), 1u);
  EXPECT_EQ(byStart[start].Name(), std::to_string(start) + ".vhd");
  EXPECT_EQ(byStart[start].size, disk.size());
  EXPECT_EQ(byStart.count(jpeg), 1u);
  EXPECT_EQ(records.size(), 2u);  // the photo inside the disk is the disk's
}

}  // namespace
}  // namespace palisade::carving::test
