#pragma once
// Copying NTFS found files out, restoring whole folders and preparing previews, shared by both
// NTFS engines. Each engine hands in its own lookups (how it reads a record's resident data and
// data runs, how it lists a folder) and owns one CNtfsExtractor for its folder queue.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "engine/found_file_record.h"
#include "engine/ntfs/data_run.h"
#include "engine/ntfs/record_lookup.h"
#include "storage/disk_reader.h"

namespace palisade::ntfs {

inline constexpr std::uint32_t kCopyPieceBytes = 65536;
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
  // The engine's own ListFolder.
  std::function<std::int32_t(const FoundFileRecord* folder, std::int32_t depth, std::vector<FoundFileRecord>& list)>
      listFolder;
  // Where previews are written (the ScanLog folder), created on demand.
  std::function<std::string()> scanLogFolder;
};

class CNtfsExtractor {
 public:
  explicit CNtfsExtractor(NtfsDataLookups lookups) : m_lookups(std::move(lookups)) {}

  // The volume the engine opened (its reader and sector size).
  void SetVolume(DiskReader* reader, std::uint32_t bytesPerSector) {
    m_lookups.reader = reader;
    m_lookups.bytesPerSector = bytesPerSector;
  }
  void SetCopyProgress(CopyProgressCallback callback, void* user) {
    m_copyProgress = callback;
    m_user = user;
  }

  // One entry to destination. A folder is created (one level) and queued for Recover; a file's
  // data is written (the destination is truncated to what was copied). 0, a system code, 30, 29,
  // -1 / -100 from the lookups, or the callback's nonzero value.
  [[nodiscard]] std::int32_t CopyFoundFile(const FoundFileRecord& entry, const std::string& destination);
  // A file to destination (its folder made with parents); a folder recreated at destination with
  // everything below it, breadth first. baseDepth = the "/" count of the destination root chosen.
  [[nodiscard]] std::int32_t Recover(const FoundFileRecord* entry, const std::string& destination,
                                     std::int32_t baseDepth);
  // Where a file's data lies, as the copy reads it (none for resident data; sparse runs are
  // left out, so the file offsets tell where they were). 0, or the lookups' code.
  [[nodiscard]] std::int32_t ByteRuns(const FoundFileRecord& entry, std::vector<ByteRun>& runs);
  // Preview preparation: documents, pictures, audio and video to a temporary file in the ScanLog
  // folder (its path in `path`), everything else into memory[0 .. byteCount).
  [[nodiscard]] std::int32_t Extract(const FoundFileRecord* entry, std::string& path, std::uint8_t* memory,
                                     std::uint32_t& byteCount, ExtractCallback progress, void* user);

 private:
  struct FolderItem {
    FoundFileRecord record;
    std::string folder;  // where the folder's children go
  };
  // Receives each piece of data with the bytes delivered before it; nonzero stops.
  using DataSink = std::function<std::int32_t(std::span<const std::uint8_t> piece, std::uint64_t before)>;

  // Delivers up to `limit` bytes of the entry's data to sink. resident tells which path was taken.
  [[nodiscard]] std::int32_t ReadData(const FoundFileRecord& entry, std::uint64_t limit, const DataSink& sink,
                                      bool& resident);
  // ReadData for a compressed stream: unit by unit through the LZNT1 decoder. kErrorFileCorrupt
  // when a unit did not decode (the rest is still delivered).
  [[nodiscard]] std::int32_t ReadCompressed(const FoundFileRecord& entry, const DataStream& stream, std::uint64_t limit,
                                            std::uint64_t wanted, const DataSink& sink);
  std::int32_t ReportCopy(std::int32_t percent, std::int32_t error, const std::string& destination);

  NtfsDataLookups m_lookups;
  CopyProgressCallback m_copyProgress = nullptr;
  void* m_user = nullptr;
  std::deque<FolderItem> m_folderQueue;
  std::string m_currentFolder;
  std::vector<std::uint8_t> m_buffer;
};

}  // namespace palisade::ntfs
