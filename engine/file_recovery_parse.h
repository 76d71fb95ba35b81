#pragma once
// The interface every recovery engine implements, and the callbacks through which engines report.
// The user interface never knows which engine it holds; records carry the volume id and engine
// kind that route later requests back to the engine that made them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/found_file_record.h"
#include "platform/error_codes.h"
#include "storage/medium.h"

namespace palisade {

struct FileRuns;
class RunSink;

// (own key of a folder, depth): the key under which a folder's children are filed. Depth counts the
// folders between the root and this folder, the folder itself included; root entries have depth 0.
struct FolderKey {
  std::uint32_t ownKey = 0;
  std::int32_t depth = 0;
  friend auto operator<=>(const FolderKey&, const FolderKey&) = default;
};

// All callbacks take the user value first; 0 means go on, anything else stops the operation, which
// returns that value (ScanCancelled when the user stops).
using ScanProgressCallback = std::int32_t (*)(void* user, std::int32_t progress, std::int32_t scale,
                                              std::uint32_t secondsLeft, std::uint64_t position,
                                              std::uint64_t total, std::uint64_t filesFound,
                                              std::int32_t reserved);
using ExtractCallback = std::int32_t (*)(void* user, std::int32_t percent, std::int32_t error);
using ListProgressCallback = std::int32_t (*)(void* user, std::int32_t percent);

// Called once per record by the streaming reads (ForEachFile, ScanLogStore::ForEachRecord); 0 goes
// on, anything else stops the walk, which then returns that value. The record is a copy.
using RecordVisitor = std::function<std::int32_t(const FoundFileRecord&)>;

// One stretch of a found file's data on the medium read: length bytes at byte imageOffset of the
// image or drive (the volume's own start included), holding the file's bytes from fileOffset.
struct ByteRun {
  std::uint64_t fileOffset = 0;
  std::uint64_t imageOffset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const ByteRun&, const ByteRun&) = default;
};

// Appends a stretch to runs, joining it to the last one when it continues it both in the file and
// on the medium.
void AppendByteRun(std::vector<ByteRun>& runs, std::uint64_t fileOffset, std::uint64_t imageOffset,
                   std::uint64_t length);

inline constexpr std::uint32_t kNoTimeEstimate = 0xFFFFFFFFu;

class IFileRecoveryParse {
 public:
  IFileRecoveryParse() = default;
  IFileRecoveryParse(const IFileRecoveryParse&) = delete;
  IFileRecoveryParse& operator=(const IFileRecoveryParse&) = delete;

  // Opens the volume in `window` of a medium the caller opened. The engine shares the medium with
  // the session's other engines (it never opens one of its own, nor writes to it).
  [[nodiscard]] virtual std::int32_t Open(const MediumWindow& window, std::uint16_t volumeId) = 0;
  // Opens an image file (the medium this process holds for it, if any) and the volume that starts
  // at its sector 0.
  [[nodiscard]] std::int32_t OpenImage(const std::string& path, std::uint16_t volumeId);
  // Opens drive `drive` in the same way; the volume is the window of sectorCount sectors from firstSector.
  [[nodiscard]] std::int32_t OpenDisk(std::int32_t drive, std::uint64_t firstSector, std::uint64_t sectorCount,
                                      std::uint16_t volumeId);
  virtual std::int32_t SetCallbacks(ScanProgressCallback scanProgress, void* user, std::int32_t scale) = 0;
  // logName: nullptr for a new scan, or the name of a saved log to open without scanning.
  [[nodiscard]] virtual std::int32_t Scan(const char* logName) = 0;
  // folder: nullptr for the root (depth must then be 0).
  [[nodiscard]] virtual std::int32_t ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                                                std::vector<FoundFileRecord>& list) = 0;
  [[nodiscard]] virtual std::int32_t CountFiles(const FoundFileRecord* folder, std::int32_t depth,
                                                std::uint32_t& count) = 0;
  [[nodiscard]] virtual std::uint64_t GetFoundCount() = 0;
  // The record's ancestor folders from the root down, each followed by "/".
  [[nodiscard]] virtual std::int32_t GetFolderPath(const FoundFileRecord* record, std::string& path) = 0;
  // Returns 1 when the engine keeps an allocation map, else 0.
  virtual std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) = 0;
  virtual std::int32_t SetListCallback(ListProgressCallback listProgress, void* user) = 0;
  [[nodiscard]] virtual std::int32_t ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) = 0;
  virtual std::int32_t BuildAllocationMap() = 0;
  // Every file of the result once, in no set order, read from the scan logs as it goes: folders are
  // not visited and hidden pictures are left out, so the files are those a type search over every
  // type lists (ListByType with every category and ".other"; only a type search over a log past
  // 128 MiB leaves out the "others", this walk never does). For counts by type and walks over the
  // whole result that must not hold it in memory. 0, a read error, or the visitor's nonzero return.
  // The default walks ListFolder level by level; engines with a scan log stream its main file.
  [[nodiscard]] virtual std::int32_t ForEachFile(const RecordVisitor& visit);
  // Every record the scan logs hold, folders and hidden pictures too, in no set order. The default
  // walks ListFolder level by level (and so misses hidden pictures).
  [[nodiscard]] virtual std::int32_t ForEachRecord(const RecordVisitor& visit);
  // Where a found file's bytes are: its runs on the medium, in file order (see FileRuns). 0 with the
  // runs, kErrorInvalidParameter for no record or a folder, kErrorInvalidHandle before the volume
  // is open, another code for a record whose data cannot be told, or kErrorNotSupported when the
  // engine keeps no files (the default).
  [[nodiscard]] virtual std::int32_t GetFileRuns(const FoundFileRecord* record, FileRuns& runs);
  // The first `limit` bytes of a found file read through its runs (as GetFileRuns gave them) into
  // sink, by the run copier over the medium of the engine that found the record: 0 or CopyRuns'
  // code (the default: kErrorNotSupported).
  [[nodiscard]] virtual std::int32_t ReadFile(const FoundFileRecord* record, const FileRuns& runs, std::uint64_t limit,
                                              RunSink& sink);
  // A found file for a preview: documents, pictures, audio and video go to a temporary file whose
  // path is written into `path`; everything else into memory[0 .. byteCount), and byteCount then
  // holds the bytes delivered. The default: kErrorNotSupported.
  [[nodiscard]] virtual std::int32_t Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory,
                                             std::uint32_t& byteCount, ExtractCallback progress, void* user);
  // The data runs of GetFileRuns as stretches on the medium, no longer than the record's size
  // (none for an empty file or data kept inside its record): 0 with them, kErrorNotSupported for
  // a file stored compressed, or GetFileRuns' code.
  [[nodiscard]] std::int32_t GetByteRuns(const FoundFileRecord* record, std::vector<ByteRun>& runs);
  // The key its log files the root's entries under, as the open volume's layout gives it: what a
  // saved scan keeps (KnownVolume) so that its logs are listed later without reading the layout. 0
  // for an engine whose root key is the lowest its log holds.
  [[nodiscard]] virtual std::uint32_t LogRootKey() { return 0; }
  // Until its volume is open, the root is listed under this key (a saved scan's LogRootKey).
  virtual void AssumeLogRootKey(std::uint32_t /*key*/) {}
  // A walk over every record of the result follows (a recovery of everything, a listing by type):
  // logs small enough are read into memory once now, so that each is read once however often
  // the walk comes back to it.
  virtual void ExpectWholeWalk() {}
  virtual ~IFileRecoveryParse() = default;
};

}  // namespace palisade
