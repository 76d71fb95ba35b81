// The copy from run lists to files, over lookups the test hands in: a damaged record's size and runs
// and a damaged folder tree decide how much is written, never more than the medium holds.
#include "engine/ntfs/ntfs_extraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/error_codes.h"
#include "storage/disk_reader.h"
#include "tests/support/test_support.h"

namespace palisade::ntfs {
namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kMediumSectors = 8;

class NtfsExtractionTest : public ::testing::Test {
 protected:
  NtfsExtractionTest() : m_medium(kMediumSectors * kSector) {
    for (std::size_t i = 0; i < m_medium.size(); ++i) m_medium[i] = static_cast<std::uint8_t>(i / kSector + 1);
    EXPECT_EQ(OpenSource(m_reader, std::make_unique<MemoryByteSource>(m_medium)), 0);
    NtfsDataLookups lookups;
    lookups.readResidentData = [](const FoundFileRecord&, std::vector<std::uint8_t>&) { return kDataNotResident; };
    lookups.findDataStream = [this](const FoundFileRecord&, DataStream& stream) {
      stream = m_stream;
      stream.runs = m_runs;
      return kErrorSuccess;
    };
    lookups.listFolder = [this](const FoundFileRecord*, std::int32_t, std::vector<FoundFileRecord>& list) {
      list = m_children;
      return kErrorSuccess;
    };
    lookups.scanLogFolder = [this] { return m_dir.File("logs"); };
    m_extractor = std::make_unique<CNtfsExtractor>(lookups);
    m_extractor->SetVolume(&m_reader, kSector);
  }
  static FoundFileRecord File(const char* name, std::uint64_t size, std::uint32_t key = 30) {
    FoundFileRecord r;
    r.SetName(name);
    r.size = size;
    r.bytesPerCluster = kSector;
    r.ownKey = key;
    return r;
  }

  test::TempDir m_dir;
  std::vector<std::uint8_t> m_medium;
  DiskReader m_reader;
  std::vector<DataRun> m_runs;
  DataStream m_stream;  // besides the runs: compression and sizes
  std::vector<FoundFileRecord> m_children;
  std::unique_ptr<CNtfsExtractor> m_extractor;
};

TEST_F(NtfsExtractionTest, WhatIsCopiedFollowsTheRunsAndStopsAtTheMediumsEnd) {
  struct Case {
    const char* what;
    std::vector<DataRun> runs;
    std::uint64_t size;
    std::int32_t result;
    std::uint64_t written;
  };
  const Case cases[] = {
      {"two clusters from cluster 3, the second cut to the size", {{2, 3, false}}, 700, 0, 700},
      {"a sparse run, then one back at cluster 1", {{1, 0, true}, {1, 1, false}}, 1024, 0, 1024},
      {"runs ending before the size", {{1, 2, false}}, 2000, kErrorReadFault, 512},
      // 2 MiB of a sparse run (a damaged record may claim 2^63): nothing past the 4 KiB medium.
      {"a size no medium holds", {{4096, 0, true}}, 4096 * kSector, kErrorReadFault, kMediumSectors * kSector},
      {"a run past the medium", {{4, 6, false}}, 2048, kErrorReadFault, 1024},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_runs = c.runs;
    const std::string target = m_dir.File("out" + std::to_string(n++));
    const FoundFileRecord file = File("x.bin", c.size);
    EXPECT_EQ(m_extractor->Recover(&file, target, 0), c.result);
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), c.written);
  }
  // The bytes are the clusters the runs name: cluster 3 first.
  m_runs = {{2, 3, false}};
  const FoundFileRecord file = File("x.bin", 700);
  ASSERT_EQ(m_extractor->Recover(&file, m_dir.File("check"), 0), 0);
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(m_dir.File("check"));
  ASSERT_EQ(bytes.size(), 700u);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[699], 5);
}

// A folder filed inside itself is copied once, not nested until the path is too long.
TEST_F(NtfsExtractionTest, AFolderInsideItselfIsCopiedOnce) {
  m_runs = {{1, 1, false}};
  FoundFileRecord folder = File("loop", 0, 40);
  folder.folderFlag = 1;
  m_children = {folder, File("a.bin", 100)};
  ASSERT_EQ(m_extractor->Recover(&folder, m_dir.File("out/loop"), 0), 0);
  EXPECT_EQ(std::filesystem::file_size(m_dir.File("out/loop/a.bin")), 100u);
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("out/loop/loop/loop")));
}

}  // namespace
}  // namespace palisade::ntfs
