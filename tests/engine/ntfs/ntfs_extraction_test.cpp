// From run lists to a file's runs and through the run copier, over lookups the test hands in: a
// damaged record's size and runs decide how much is copied, never more than the medium holds.
#include "engine/ntfs/ntfs_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/file_runs/run_copier.h"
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

  // The file's runs read as a recovery reads them; the bytes that arrived in `bytes`.
  std::int32_t Copy(const FoundFileRecord& file, std::vector<std::uint8_t>& bytes) {
    struct Collect final : RunSink {
      std::vector<std::uint8_t>& out;
      explicit Collect(std::vector<std::uint8_t>& o) : out(o) {}
      std::int32_t Take(std::span<const std::uint8_t> b, std::span<const ByteRun>) override {
        out.insert(out.end(), b.begin(), b.end());
        return 0;
      }
    } sink(bytes);
    bytes.clear();
    FileRuns runs;
    if (std::int32_t rc = m_extractor->FileRunsOf(file, runs); rc != kErrorSuccess) return rc;
    return CopyRuns(*m_reader.handle, runs, file.size, sink);
  }

  std::vector<std::uint8_t> m_medium;
  DiskReader m_reader;
  std::vector<DataRun> m_runs;
  DataStream m_stream;  // besides the runs: compression and sizes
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
  std::vector<std::uint8_t> bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_runs = c.runs;
    EXPECT_EQ(Copy(File("x.bin", c.size), bytes), c.result);
    EXPECT_EQ(bytes.size(), c.written);
  }
  // Past the initialized length the file reads as zeros, and those clusters are not read.
  m_stream.sizesKnown = true;
  m_stream.initializedSize = 600;
  m_runs = {{2, 3, false}};
  ASSERT_EQ(Copy(File("x.bin", 1024), bytes), 0);
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes[599], 5);
  EXPECT_EQ(std::count(bytes.begin() + 600, bytes.end(), 0), 1024 - 600);
  // A compressed unit (two stored clusters, two sparse) whose bytes are no LZNT1: the file is
  // still given whole, that unit as zeros, and the copy says it did not decode.
  m_stream.clustersPerUnit = 4;
  m_stream.initializedSize = 4096;
  m_runs = {{2, 1, false}, {2, 0, true}};
  EXPECT_EQ(Copy(File("x.bin", 2048), bytes), kErrorFileCorrupt);
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 2048);
  m_stream = DataStream{};
  // The bytes are the clusters the runs name: cluster 3 first.
  m_runs = {{2, 3, false}};
  ASSERT_EQ(Copy(File("x.bin", 700), bytes), 0);
  ASSERT_EQ(bytes.size(), 700u);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[699], 5);
}

}  // namespace
}  // namespace palisade::ntfs
