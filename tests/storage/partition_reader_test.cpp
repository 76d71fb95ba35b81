#include "storage/partition_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/partition_probe.h"
#if !defined(_WIN32)
#include "tests/storage/volume_fixtures.h"
#endif
#include "tests/support/test_support.h"

namespace palisade {
namespace {

// What Windows gets from the core's own reader must be what Linux gets from libblkid: the same
// table type, partition numbers (logical ones too), starts, sizes and type bytes, and the same
// file-system names and labels at each partition. libblkid is the oracle, so this runs on Linux only.
TEST(PartitionReaderTest, AgreesWithLibblkid) {
#if defined(_WIN32)
  GTEST_SKIP() << "libblkid, the oracle, is Linux's";
#else
  PALISADE_REQUIRE_TOOL("sfdisk");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mkfs.ntfs");
  PALISADE_REQUIRE_TOOL("mkfs.exfat");
  const std::string images[] = {test::FatCardImage(),         test::GptNtfsImage(),   test::TwoPartitionImage(),
                                test::LogicalPartitionImage(), test::TruncatedImage(), test::ExfatImage(),
                                test::SuperfloppyImage(),      test::ExfatSuperfloppyImage(), test::BlankImage()};
  std::size_t compared = 0;  // partitions whose file system was compared
  for (const std::string& image : images) {
    ASSERT_FALSE(image.empty());
    SCOPED_TRACE(image);
    FileHandle drive;
    ASSERT_EQ(OpenForReading(image, drive), kErrorSuccess);
    std::uint64_t bytes = 0;
    ASSERT_EQ(FileSize(drive.Get(), bytes), kErrorSuccess);
    PartitionTable expected;
    PartitionTable got;
    ASSERT_EQ(ProbePartitionTable(drive.Get(), expected), kErrorSuccess);
    ASSERT_EQ(ReadPartitionTable(drive.Get(), bytes, 512, got), kErrorSuccess);
    // An empty DOS table and none at all are the same to the disk list.
    if (expected.partitions.empty() && got.partitions.empty()) continue;
    EXPECT_EQ(got.type, expected.type);
    // The extended container itself is libblkid's alone; its logical partitions are read by both.
    std::vector<ProbedPartition> primary;
    for (const ProbedPartition& p : expected.partitions) {
      if (!p.extended) primary.push_back(p);
    }
    ASSERT_EQ(got.partitions.size(), primary.size());
    for (std::size_t i = 0; i < primary.size(); ++i) {
      EXPECT_EQ(got.partitions[i].number, primary[i].number);
      EXPECT_EQ(got.partitions[i].start, primary[i].start);
      EXPECT_EQ(got.partitions[i].size, primary[i].size);
      EXPECT_EQ(got.partitions[i].typeByte, primary[i].typeByte);
      FileSystemFacts want;
      FileSystemFacts have;
      const std::uint64_t offset = primary[i].start * 512;
      if (offset >= bytes) continue;
      const std::int32_t wantRc = ProbeFileSystem(drive.Get(), offset, 0, want);
      EXPECT_EQ(ReadFileSystemFacts(drive.Get(), offset, primary[i].size * 512, have), wantRc) << want.name;
      EXPECT_EQ(have.name, want.name);
      EXPECT_EQ(have.label, want.label);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 8u);  // FAT32, NTFS, FAT16, Linux, primary and logical FAT16, truncated, exFAT
  // A file system on the whole image is no table, and is told by name and label.
  FileHandle floppy;
  ASSERT_EQ(OpenForReading(test::SuperfloppyImage(), floppy), kErrorSuccess);
  PartitionTable none;
  ASSERT_EQ(ReadPartitionTable(floppy.Get(), 32768ull * 1024, 512, none), kErrorSuccess);
  EXPECT_EQ(none.type, "");
  FileSystemFacts facts;
  ASSERT_EQ(ReadFileSystemFacts(floppy.Get(), 0, 0, facts), kErrorSuccess);
  EXPECT_EQ(facts.name, "FAT16");
  EXPECT_EQ(facts.label, "SUPER");
#endif
}

}  // namespace
}  // namespace palisade
