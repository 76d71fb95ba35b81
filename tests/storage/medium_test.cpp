// One medium per file while it is held: every open of the same image, under any spelling of its
// path and through every way in (readers, size queries), shares one descriptor; a file written anew
// under the name or grown in place, or one opened after the last holder let go, is opened afresh.
#include "storage/medium.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/drive_table.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

TEST(MediumTest, EveryOpenOfAHeldImageSharesItsDescriptor) {
  test::TempDir dir;
  const std::string path = dir.File("card.img");
  ASSERT_TRUE(test::WriteFileBytes(path, std::vector<std::uint8_t>(8 * 512, 1)));
  const std::uint64_t before = MediumOpenCount();
  std::shared_ptr<const Medium> held;
  ASSERT_EQ(OpenMediumFile(path, held), kErrorSuccess);
  EXPECT_EQ(held->LengthBytes(), 8u * 512);
  EXPECT_EQ(held->SectorBytes(), 512u);

  std::shared_ptr<const Medium> again;
  ASSERT_EQ(OpenMediumFile(dir.path() + "/./card.img", again), kErrorSuccess);
  EXPECT_EQ(again, held);
  DiskReader reader;
  ASSERT_EQ(OpenImageFile(path, reader), kErrorSuccess);
  EXPECT_EQ(reader.handle, held->Source());
  EXPECT_EQ(reader.totalSectors, 8u);
  std::uint64_t size = 0;
  ASSERT_EQ(QueryFileSize(path, size), kErrorSuccess);
  EXPECT_EQ(size, 8u * 512);
  // The image as drive 0 of its own table: the same medium, counted in the drive's sectors.
  std::shared_ptr<const Medium> asDrive;
  {
    const test::ScopedEnv drives(kDrivesVariable, path);
    EXPECT_EQ(OpenDriveMedium(0, asDrive), kErrorSuccess);
    EXPECT_EQ(DriveSectorBytes(0), 512u);
  }
  EXPECT_EQ(asDrive, held);
  EXPECT_EQ(MediumOpenCount() - before, 1u);

  // An open reader alone keeps it shared; once nobody holds it, the next open is a new one.
  held.reset();
  again.reset();
  asDrive.reset();
  ASSERT_EQ(OpenMediumFile(path, held), kErrorSuccess);
  EXPECT_EQ(held, reader.medium);
  EXPECT_EQ(MediumOpenCount() - before, 1u);
  held.reset();
  CloseReader(reader);
  ASSERT_EQ(OpenMediumFile(path, held), kErrorSuccess);
  EXPECT_EQ(MediumOpenCount() - before, 2u);
}

TEST(MediumTest, AnImageWrittenAnewUnderItsNameIsOpenedAfresh) {
  test::TempDir dir;
  const std::string path = dir.File("card.img");
  ASSERT_TRUE(test::WriteFileBytes(path, std::vector<std::uint8_t>(4 * 512, 1)));
  std::shared_ptr<const Medium> old;
  ASSERT_EQ(OpenMediumFile(path, old), kErrorSuccess);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("new.img"), std::vector<std::uint8_t>(6 * 512, 2)));
  ASSERT_EQ(RenameReplacing(dir.File("new.img"), path), kErrorSuccess);
  std::shared_ptr<const Medium> fresh;
  ASSERT_EQ(OpenMediumFile(path, fresh), kErrorSuccess);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(fresh->LengthBytes(), 6u * 512);
  EXPECT_EQ(old->LengthBytes(), 4u * 512);
  // Written to in place (the same file, longer now): opened afresh too.
  {
    FileHandle file;
    ASSERT_EQ(OpenFile(path, {.access = FileAccess::kWrite}, file), kErrorSuccess);
    ASSERT_EQ(SetFileSize(file.Get(), 9 * 512), kErrorSuccess);
  }
  std::shared_ptr<const Medium> longer;
  ASSERT_EQ(OpenMediumFile(path, longer), kErrorSuccess);
  EXPECT_NE(longer, fresh);
  EXPECT_EQ(longer->LengthBytes(), 9u * 512);
  // A new session opens its own, which later opens share.
  std::shared_ptr<const Medium> session;
  ASSERT_EQ(OpenMediumFile(path, session, UdisksPrompt::kNever, MediumOpen::kFresh), kErrorSuccess);
  EXPECT_NE(session, longer);
  std::shared_ptr<const Medium> later;
  ASSERT_EQ(OpenMediumFile(path, later), kErrorSuccess);
  EXPECT_EQ(later, session);
}

// A window is read in its own sectors: an image's 512-byte ones from its start, a drive's own.
TEST(MediumTest, ReadersOfAWindowCountItsSectorsAndFailWithoutAMedium) {
  std::vector<std::uint8_t> bytes(16 * 4096, 3);
  std::shared_ptr<const Medium> medium;
  ASSERT_EQ(MediumOfSource(std::make_unique<MemoryByteSource>(bytes), medium, 4096), kErrorSuccess);
  DiskReader reader;
  ASSERT_EQ(AttachReader(reader, ImageWindow(medium)), kErrorSuccess);
  EXPECT_EQ(reader.totalSectors, 128u);
  const MediumWindow drive = DriveWindow(medium, 3, 2, 10);
  EXPECT_EQ(drive.sectorBytes, 4096u);
  ASSERT_EQ(AttachReader(reader, drive), kErrorSuccess);
  EXPECT_EQ(reader.totalSectors, 16u);
  EXPECT_EQ(AttachReader(reader, MediumWindow{}), kErrorInvalidParameter);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(MediumOfSource(nullptr, medium), kErrorInvalidParameter);
}

// The head of a volume is read once per start; a read that failed is made again.
TEST(MediumTest, AVolumeHeadIsReadOncePerStartAndAgainAfterAFailure) {
  std::vector<std::uint8_t> bytes(4096, 5);
  std::shared_ptr<const Medium> medium;
  ASSERT_EQ(MediumOfSource(std::make_unique<MemoryByteSource>(bytes), medium), kErrorSuccess);
  int reads = 0;
  const auto read = [&](std::vector<std::uint8_t>& head) {
    head.assign(2, static_cast<std::uint8_t>(++reads));
    return reads == 1 ? kErrorReadFault : kErrorSuccess;
  };
  std::vector<std::uint8_t> head;
  EXPECT_EQ(medium->HeadAt(0, read, head), kErrorReadFault);
  EXPECT_EQ(medium->HeadAt(0, read, head), kErrorSuccess);
  EXPECT_EQ(medium->HeadAt(0, read, head), kErrorSuccess);
  EXPECT_EQ(head, std::vector<std::uint8_t>(2, 2));
  EXPECT_EQ(medium->HeadAt(512, read, head), kErrorSuccess);
  EXPECT_EQ(reads, 3);
}

}  // namespace
}  // namespace palisade
