#pragma once
// Where an NTFS found file's bytes are, shared by both NTFS engines: its resident value, or its
// unnamed $DATA on the medium: plain runs (sparse ones as zeros), or compression units the LZNT1
// decoder turns into the file's bytes. Each engine hands in its own lookups (how it reads a
// record's resident data and its data stream).

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/file_runs/file_runs.h"
#include "engine/found_file_record.h"
#include "engine/ntfs/data_run.h"
#include "engine/ntfs/record_lookup.h"
#include "storage/disk_reader.h"

namespace palisade::ntfs {

// A cluster larger than this is a damaged record, not a volume: the copy answers 29.
inline constexpr std::uint64_t kMaxClusterBytes = 100ull * 1024 * 1024;

struct NtfsDataLookups {
  DiskReader* reader = nullptr;
  std::uint32_t bytesPerSector = 512;
  // The entry's data (its stream's, for a "file:stream" entry) when resident: 0 with the value, -101
  // when it is not resident (use the runs), or another code.
  std::function<std::int32_t(const FoundFileRecord& entry, std::vector<std::uint8_t>& value)> readResidentData;
  // The entry's $DATA, unnamed or its stream's (its runs across any attribute list, its
  // compression): 0, -1, -100 or a read code.
  std::function<std::int32_t(const FoundFileRecord& entry, DataStream& stream)> findDataStream;
};

class CNtfsExtractor {
 public:
  explicit CNtfsExtractor(NtfsDataLookups lookups) : m_lookups(std::move(lookups)) {}

  // The volume the engine opened (its reader and sector size).
  void SetVolume(DiskReader* reader, std::uint32_t bytesPerSector) {
    m_lookups.reader = reader;
    m_lookups.bytesPerSector = bytesPerSector;
  }

  // The file's runs: its resident value as bytes kept in the record, or its data runs in file
  // order, sparse ones as zeros, a compressed stream's units (stored, sparse, or to be decoded by
  // LZNT1), no further than the size nor than the medium goes; past the initialized length zeros.
  // Runs that end before the size, a run that starts past the medium's end or before the volume,
  // cut the file short with a read code. 0, 87 for a folder, -100 for data no run holds, 29 for a
  // cluster size no volume has, or the lookups' code.
  [[nodiscard]] std::int32_t FileRunsOf(const FoundFileRecord& entry, FileRuns& out);

 private:
  // The units of a compressed stream as runs, with the decoder that reads the compressed ones.
  static void CompressedRunsOf(const DataStream& stream, std::uint64_t bytesPerCluster, std::uint64_t volumeByte,
                               std::uint64_t mediumBytes, std::uint64_t limit, FileRuns& out);

  // A unit larger than this is a damaged run list.
  static constexpr std::uint64_t kMaxUnitBytes = 1u << 20;

  NtfsDataLookups m_lookups;
};

}  // namespace palisade::ntfs
