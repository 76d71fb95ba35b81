/*
 * Checks reading by sectors from image files and in-memory sources, and the table that maps drive
 * numbers to paths. Most reader tests build a source of known size, open it, and compare the
 * result code, the count of units read and sometimes the bytes. The bound on a read comes from
 * totalSectors, fixed at open, so a request beyond it is refused before any reading, while a
 * source that ends early is noticed only during the read. The drive tests replace the machine's
 * own disks with image files and a made-up folder of device names, so they need no real drive.
 */
#include "storage/disk_reader.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/drive_table.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

// Counts the pieces a read is made of.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
    // Notes the size asked for, not the size delivered, so a short read would still show how the
    // request was cut.
    pieces.push_back(count);
    return MemoryByteSource(m_bytes).ReadAt(offset, buffer, count, got);
  }
  std::int32_t Size(std::uint64_t& bytes) override {
    bytes = m_bytes.size();
    return 0;
  }
  // Public so that a test can look at it through a raw pointer after the reader has taken
  // ownership of the source.
  std::vector<std::size_t> pieces;

 private:
  std::vector<std::uint8_t> m_bytes;
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The product alone repeats every 256 bytes, which would make all sectors alike; adding the
  // sector number sets neighbours apart. Sector 8 starts at i = 4096, where the product is 0
  // modulo 256, so its first byte is 8.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  return bytes;
}

TEST(DiskReaderTest, BoundAllowsLastSectorAndRefusesOneFurtherWithoutTouchingCount) {
  test::TempDir dir;
  const std::string path = dir.File("ten.img");
  ASSERT_TRUE(test::WriteFileBytes(path, Pattern(10 * 512)));
  DiskReader reader;
  ASSERT_EQ(OpenImageFile(path, reader), 0);
  EXPECT_EQ(reader.totalSectors, 10u);
  std::vector<std::uint8_t> buffer(2 * 512);
  // 77 is a count no read here could give, so finding it unchanged later proves that the refused
  // call did not write it.
  std::uint32_t read = 77;
  // Sectors 8 and 9 end exactly at the bound, 8 + 2 = 10. Starting at 9 gives 11, one too many.
  EXPECT_EQ(ReadSectors(reader, 8, 2, 512, buffer.data(), read), 0);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(buffer[0], Pattern(10 * 512)[8 * 512]);
  read = 77;
  EXPECT_EQ(ReadSectors(reader, 9, 2, 512, buffer.data(), read), kErrorInvalidParameter);
  EXPECT_EQ(read, 77u);
}

TEST(DiskReaderTest, PartialTrailingSectorIsNotCounted) {
  test::TempDir dir;
  const std::string path = dir.File("short.img");
  ASSERT_TRUE(test::WriteFileBytes(path, Pattern(1000)));
  DiskReader reader;
  ASSERT_EQ(OpenImageFile(path, reader), 0);
  // 1000 bytes hold one whole sector, and the 488 bytes left over are not counted. The request for
  // two sectors below is therefore refused outright instead of being served in part.
  EXPECT_EQ(reader.totalSectors, 1u);
  std::vector<std::uint8_t> buffer(1024);
  std::uint32_t read = 5;
  EXPECT_EQ(ReadSectors(reader, 0, 2, 512, buffer.data(), read), kErrorInvalidParameter);
  EXPECT_EQ(read, 5u);
}

TEST(DiskReaderTest, LargeSectorReadPastFileEndReturnsReadFaultWithWholeSectors) {
  test::TempDir dir;
  const std::string path = dir.File("odd.img");
  // 3 units of 4096 bytes and a half: the bound (in 512-byte units) lets 4 units through.
  ASSERT_TRUE(test::WriteFileBytes(path, Pattern(3 * 4096 + 2048)));
  DiskReader reader;
  ASSERT_EQ(OpenImageFile(path, reader), 0);
  std::vector<std::uint8_t> buffer(4 * 4096);
  std::uint32_t read = 0;
  // The file has 14336 bytes, or 28 sectors of 512, and 4 is within 28, so the bound passes the
  // request. The read then wants 16384 bytes and meets the end; 14336 / 4096 is 3.5, and only the
  // 3 whole units are reported along with the error.
  EXPECT_EQ(ReadSectors(reader, 0, 4, 4096, buffer.data(), read), kErrorReadFault);
  EXPECT_EQ(read, 3u);
}

TEST(DiskReaderTest, ReadsAreMadeOf64KiBPieces) {
  auto source = std::make_unique<CountingSource>(Pattern(400000));
  // Taken before the move, since the unique_ptr is empty afterwards. The pointer stays good only
  // as long as the reader keeps the source.
  CountingSource* counter = source.get();
  DiskReader reader;
  ASSERT_EQ(OpenSource(reader, std::move(source), 8), 0);
  // 200,000 bytes as 25,000 units of 8 bytes.
  std::vector<std::uint8_t> buffer(200000);
  std::uint32_t read = 0;
  ASSERT_EQ(ReadSectors(reader, 0, 25000, 8, buffer.data(), read), 0);
  EXPECT_EQ(read, 25000u);
  // Three full pieces make 196608 bytes, and 200000 - 196608 leaves 3392 for the last. The exact
  // list also shows that opening the source read nothing from it.
  EXPECT_EQ(counter->pieces, (std::vector<std::size_t>{65536, 65536, 65536, 3392}));
  const std::vector<std::uint8_t> expected = Pattern(400000);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), expected.begin()));
}

TEST(DiskReaderTest, ClosedReaderAndMissingFile) {
  DiskReader reader;
  std::uint8_t buffer[512];
  std::uint32_t read = 0;
  // A reader that was never opened gives an error code instead of a crash.
  EXPECT_NE(ReadSectors(reader, 0, 1, 512, buffer, read), 0);
  EXPECT_EQ(OpenImageFile("/nonexistent/palisade.img", reader), kErrorFileNotFound);
  CloseReader(reader);
  // Closing again, on a reader whose only open failed, must do no harm, so callers may close
  // without keeping track.
  CloseReader(reader);
}

// Only image files and block devices are sources: a FIFO (here with a writer, so even a plain
// open would return), a character device or a folder is refused with its own code, never read.
TEST(DiskReaderTest, SourcesAreRegularFilesOrBlockDevices) {
  test::TempDir dir;
  ASSERT_EQ(MakeFolder(dir.File("folder"), 0700), kErrorSuccess);
#if defined(_WIN32)
  // The console device stands for the character devices; Windows has no FIFO in a folder.
  const std::pair<std::string, std::int32_t> cases[] = {{"NUL", kErrorBadFileType},
                                                        {dir.File("folder"), kErrorAccessDenied}};
#else
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening for both reading and writing makes this process the FIFO's writer as well as its
  // reader. It must stay open until the loop is done, or a plain open for reading would wait for a
  // writer and hang the test.
  const int bothEnds = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(bothEnds, 0);
  const std::pair<std::string, std::int32_t> cases[] = {
      {fifo, kErrorBadFileType}, {"/dev/null", kErrorBadFileType}, {dir.File("folder"), kErrorAccessDenied}};
#endif
  for (const auto& [path, code] : cases) {
    // A fresh reader for each case, so that IsOpen tells of this open alone.
    DiskReader reader;
    EXPECT_EQ(OpenImageFile(path, reader), code) << path;
    EXPECT_FALSE(reader.IsOpen()) << path;
  }
#if !defined(_WIN32)
  ::close(bothEnds);
#endif
  // An image stays readable: the open's no-wait flag is gone before the first read.
  ASSERT_TRUE(test::WriteFileBytes(dir.File("card.img"), std::vector<std::uint8_t>(1024, 7)));
  DiskReader reader;
  ASSERT_EQ(OpenImageFile(dir.File("card.img"), reader), 0);
  EXPECT_EQ(reader.totalSectors, 2u);
}

TEST(DriveTableTest, EnvironmentReplacesTheTable) {
  test::TempDir dir;
  const std::string a = dir.File("a.img");
  const std::string b = dir.File("b.img");
  ASSERT_TRUE(test::WriteFileBytes(a, Pattern(4096)));
  ASSERT_TRUE(test::WriteFileBytes(b, Pattern(8192)));
  // The position in the list is the drive number, counted from 0: a.img is drive 0, b.img is drive
  // 1, and 2 is past the end.
  test::ScopedEnv env(kDrivesVariable, a + kDrivesSeparator + b);
  std::string path;
  ASSERT_EQ(ResolveDrive(1, path), 0);
  EXPECT_EQ(path, b);
  EXPECT_EQ(ResolveDrive(2, path), kErrorFileNotFound);
  DiskReader reader;
  ASSERT_EQ(OpenPhysicalDrive(reader, 1), 0);
  // The reader counts sectors, 8192 / 512 = 16, while QueryDiskLength below answers in bytes.
  EXPECT_EQ(reader.totalSectors, 16u);
  std::uint64_t length = 0;
  ASSERT_EQ(QueryDiskLength(0, length), 0);
  EXPECT_EQ(length, 4096u);
  EXPECT_FALSE(IsRemovableDisk(0));
}

TEST(DriveTableTest, WholeDisksOfSysBlockInNameOrder) {
  test::TempDir dir;
  for (const char* name : {"sdb", "loop0", "mmcblk0", "mmcblk0boot0", "mmcblk0rpmb", "nvme0n1", "sda", "dm-0", "zram0"}) {
    ASSERT_EQ(MakeFolder(dir.File(name), 0755), kErrorSuccess);
  }
  // Of the nine names four remain: loop, device-mapper and zram devices are not physical disks,
  // and boot0 and rpmb are areas of the mmcblk0 card. A digit at the end does not rule a name out,
  // as mmcblk0 and nvme0n1 show. The folders were made in another order, so the sorting is tested
  // too.
  EXPECT_EQ(WholeDiskNames(dir.path()), (std::vector<std::string>{"mmcblk0", "nvme0n1", "sda", "sdb"}));
}

}  // namespace
}  // namespace palisade
