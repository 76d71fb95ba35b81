// The NTFS search as a member of the sector pass: what it takes and what it files, the record
// that runs past a piece read again whole.

#include "engine/ntfs/ntfs_sector_search.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/pass/sector_dispatch.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/ntfs/record_builder.h"
#include "tests/support/test_support.h"

namespace palisade::ntfs {
namespace {

TEST(NtfsSectorSearch, FilesTheRecordsItTakesButNoFolderAndNothingTheFastEngineListed) {
  palisade::test::TempDir dir;
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  constexpr std::size_t kSectors = 64;
  std::vector<std::uint8_t> bytes(kSectors * 512, 0);
  const auto record = [&](std::uint64_t sector, std::uint16_t flags, std::uint32_t number) {
    const std::vector<std::uint8_t> r = test::RecordBuilder(1024, number, flags).FileName(5, u"f.txt").Bytes();
    std::copy(r.begin(), r.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512));
  };
  record(2, 1, 40);   // a file
  record(6, 3, 41);   // a folder: taken, not filed
  record(15, 1, 42);  // its second half lies in the next piece: read again whole
  record(20, 1, 43);  // listed by the fast engine: taken, not filed
  const std::string image = dir.File("volume.img");
  ASSERT_TRUE(palisade::test::WriteFileBytes(image, bytes));

  NtfsSectorSearch search(ScanFolderIndex::Instance());
  ScanFolderIndex::Instance().StartNewScanFolder();
  search.Open(pass::PassMedium{image, 0, 0, kSectors, 1, 512});
  ASSERT_EQ(search.Begin("", pass::ResumePoint{}), 0);
  DiskReader medium;
  ASSERT_EQ(OpenImageFile(image, medium), 0);
  const pass::ListedSectors listed({20});
  pass::PassReading reading;
  reading.medium = &medium;
  reading.listed = &listed;
  pass::SectorDispatcher dispatcher({&search}, 512);
  std::vector<std::uint64_t> taken;
  for (std::uint64_t first = 0; first < kSectors; first += 16) {
    std::vector<std::uint8_t> piece(bytes.begin() + static_cast<std::ptrdiff_t>(first * 512),
                                    bytes.begin() + static_cast<std::ptrdiff_t>((first + 16) * 512));
    std::int64_t extra = 0;
    (void)dispatcher.DispatchChunk(piece, first, reading, extra);
    EXPECT_EQ(extra, 0);
  }
  (void)search.Finish();
  std::set<std::uint64_t> files;
  (void)search.Found().ForEachFile([&](const FoundFileRecord& found) {
    files.insert(found.entrySector);
    return 0;
  });
  EXPECT_EQ(files, (std::set<std::uint64_t>{2, 15}));
  EXPECT_EQ(search.RecordCount(ScanFolderIndex::Instance(), ScanFolderIndex::Instance().GetScanFolder()),
            search.Found().GetFoundCount());
  CloseReader(medium);
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

}  // namespace
}  // namespace palisade::ntfs
