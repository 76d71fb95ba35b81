#pragma once
// The scan log of one engine: the found records, the folder each record is filed under, and the
// folders' names, kept in three files of a scan folder, and the queries the result views
// ask over them.
//
//   <scan folder>/<log name>            FoundFileRecords, 346 bytes each; record id k at (k - 1) x 346
//   <scan folder>/<log name>_Relation   folder key -> record ids (text, see scan_log_files.h)
//   <scan folder>/<log name>_DirInfo    folder names (268-byte entries)
//
// Records are handed out as slots and written 200 at a time. A flush writes only what changed since
// the last one: pending records, new folder-name entries at the end of their file, and the relation
// text when a record was filed since (it is rewritten whole: its keys stand in ascending order).
// Queries flush only the pending records they read; browsing writes nothing else. A store is used
// by one thread at a time.
//
// Reopened logs are input from outside: relation ids and folder-name entries that name no record of
// the main file, or a record already filed, are dropped, and the side files are read no further
// than a log of that many records can reach, so memory follows the records the main file holds.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "engine/found_file_record.h"
#include "engine/scanlog/scan_log_files.h"
#include "platform/file.h"

namespace palisade::scanlog {

inline constexpr std::uint32_t kRecordsPerBatch = 200;
inline constexpr std::uint32_t kRecordBufferBytes = kRecordsPerBatch * kRecordBytes;  // 69200
// Above this main-file size a type search leaves out the "others" category.
inline constexpr std::uint64_t kOthersSearchLimitBytes = 0x7FFFFFF;

class ScanLogStore {
 public:
  ScanLogStore() = default;
  ~ScanLogStore();
  ScanLogStore(const ScanLogStore&) = delete;
  ScanLogStore& operator=(const ScanLogStore&) = delete;

  // Opens (or creates) the log `name` in folder (ending in "/" or not; an engine's present scan
  // folder), creating the folder with its parents. Existing side files are read back, so a
  // reopened log lists what it held. 0, 8 when the record buffer cannot be had, 87 for a name that
  // is not a plain file name or no folder, or the system error; after an error the store stays
  // unusable (queries find nothing).
  [[nodiscard]] std::int32_t OpenLogIn(const std::string& folder, const std::string& name);
  [[nodiscard]] bool IsOpen() const { return m_main.Valid(); }

  // A fresh, zeroed slot whose recordId is already set to the new id: keep that id (the record's
  // place in the main file; in a reopened log ids go on after the records already there). The
  // caller fills the slot before the next call. Full batches of 200 are written to the main file.
  // Null when the store is not open (or its buffer could not be had).
  FoundFileRecord* NewRecord();
  // Files record `recordId` under (parentKey, depth); a name makes it a folder with a folder-name
  // entry (ownKey, recordId, name).
  void AddRelation(std::uint32_t parentKey, std::uint32_t depth, std::uint32_t recordId, std::uint32_t ownKey,
                   std::optional<std::string_view> name = std::nullopt);
  // Writes pending records, then rewrites the relation and folder-name files. 0 or the first
  // write error met since the last flush.
  [[nodiscard]] std::int32_t FlushLog();
  // Flushes, closes the three files and forgets everything held in memory.
  void CloseLog();

  // The records filed under key (key 0 at depth 0: the lowest key, the root's), without hidden
  // pictures, appended to list; the whole list is then sorted (SortRecords). 0 or a read error.
  [[nodiscard]] std::int32_t ListChildren(FolderKey key, std::vector<FoundFileRecord>& list);
  // Files below key, in every folder beneath it (hidden pictures counted too). 0 or the first
  // read error (counting goes on past it).
  [[nodiscard]] std::int32_t CountBelow(FolderKey key, std::uint32_t& count);
  // The first folder record with this own key: 0, or 87 when there is none.
  [[nodiscard]] std::int32_t FindFolderRecord(std::uint32_t ownKey, FoundFileRecord& record);
  // The folders above record, nearest first; each carries at least its record id and name. 87 for
  // no record; 0 with nothing added when the record is filed nowhere.
  [[nodiscard]] std::int32_t AncestorChain(const FoundFileRecord* record, std::vector<FoundFileRecord>& list);
  // The folders above record as a path from the root, each followed by "/" ("" at the root);
  // AncestorChain's code.
  [[nodiscard]] std::int32_t FolderPath(const FoundFileRecord* record, std::string& path);
  // Every file whose extension filter names ("*.jpg|*.png"), or, when the filter holds ".other",
  // every file of no known type; sorted. 1 after reading the main file, 0 when it cannot be opened.
  [[nodiscard]] std::int32_t SearchByType(const std::string& filter, std::vector<FoundFileRecord>& list);

  // Streaming reads: nothing is gathered, so memory stays flat however much the log holds. Pending
  // records are included without being written.
  //
  enum class RecordSet {
    kListedFiles,  // file records without hidden pictures: what a type search over every type lists
    kAll,          // every record, folders and hidden pictures too
  };
  // The records of the set in id order, unsorted. 0, a read error, or the visitor's stop value.
  [[nodiscard]] std::int32_t ForEachRecord(const RecordVisitor& visit, RecordSet set = RecordSet::kListedFiles);
  // The records filed under key (key 0 at depth 0: the root's), in filing order, hidden pictures
  // left out: ListChildren without the copy and the sort, for views that page through a large folder.
  [[nodiscard]] std::int32_t ForEachChild(FolderKey key, const RecordVisitor& visit);
  // How many record ids are filed directly under key (hidden pictures included: no record is read).
  [[nodiscard]] std::size_t FiledCount(FolderKey key) const;
  // One record by id: 0, 87 for an id the log does not hold, or the read error.
  [[nodiscard]] std::int32_t ReadRecordById(std::uint32_t recordId, FoundFileRecord& record);
  // Changes one record's intact flag, pending or written (an engine learns some of what it knows
  // of a file only once its whole volume has been walked). 0, 87 for an id the log does not hold,
  // or the write error.
  [[nodiscard]] std::int32_t SetIntactFlag(std::uint32_t recordId, std::uint32_t intactFlag);

  // Cuts the log back to its first keep records: the main file is shortened and every relation id
  // and folder-name entry of a later record dropped, on disk at once. Used when a scan resumes from
  // a saved position that an interrupted run had gone past. 0 or the write error.
  [[nodiscard]] std::int32_t TruncateRecords(std::uint32_t keep);

  void SetListCallback(ListProgressCallback callback, void* user) {
    m_listCallback = callback;
    m_listUser = user;
  }
  // Slots handed out through this object (a reopened log starts again from 0).
  [[nodiscard]] std::uint32_t RecordCount() const { return m_count; }
  // Records the main file holds, flushed or not.
  [[nodiscard]] std::uint32_t StoredRecordCount() const { return m_baseId + m_count; }
  [[nodiscard]] const std::string& MainPath() const { return m_mainPath; }
  [[nodiscard]] const RelationMap& Relations() const { return m_relations; }
  [[nodiscard]] const std::vector<DirInfoEntry>& DirInfo() const { return m_dirInfo; }

  // The result views' order: files before folders, then by name without regard to ASCII case.
  static void SortRecords(std::vector<FoundFileRecord>& list);
  // A file whose intact flag is 0 and whose extension is a picture's is left out of listings.
  [[nodiscard]] static bool IsHiddenPicture(const FoundFileRecord& record);

  // Every record is about to be read, some more than once: a saved log not written to since it
  // was opened, up to 16 MiB, is read into memory now and read from there from now on.
  void HoldMainFile() { CopyMainOnce(); }

 private:
  using RawVisitor = std::function<std::int32_t(const std::uint8_t*)>;
  using PieceVisitor = std::function<std::int32_t(std::uint64_t done, std::uint64_t size)>;
  [[nodiscard]] std::int32_t WritePending();
  // Every record's 346 bytes in id order, the flushed ones from the main file, then the pending
  // ones; afterPiece after each piece read. A nonzero return of either stops the walk with it.
  [[nodiscard]] std::int32_t WalkRecordBytes(const RawVisitor& take, const PieceVisitor& afterPiece);
  [[nodiscard]] std::int32_t ReadRecord(std::uint32_t recordId, FoundFileRecord& record) const;
  // Where the record lies in m_pending while it is not yet written.
  [[nodiscard]] std::optional<std::size_t> PendingIndex(std::uint32_t recordId) const;
  // The records of ids (in any order, repeats allowed) into out[i] for ids[i]: ids that follow
  // each other in the main file are read together, up to 64 KiB at once, and nothing between them
  // is read. The first index (in ids' order) whose record could not be read, with its code, or
  // ids.size() and 0.
  [[nodiscard]] std::pair<std::size_t, std::int32_t> ReadRecordsOf(const std::vector<std::uint32_t>& ids,
                                                                   std::span<FoundFileRecord> out) const;
  [[nodiscard]] const std::vector<std::uint32_t>* ListOf(std::uint64_t key) const;
  [[nodiscard]] std::optional<std::uint64_t> KeyHolding(std::uint32_t recordId);
  void LatchWriteError(std::int32_t code);
  // Makes the main file's copy in memory, once, when the rule of m_mainCopy allows.
  void CopyMainOnce() const;
  // Reads the main file through its copy in memory where there is one.
  [[nodiscard]] std::int32_t ReadMain(void* data, std::size_t size, std::uint64_t offset, std::size_t& got) const;
  // The main file is written to: its copy no longer holds, and none is made again.
  void DropMainCopy();

  FileHandle m_main;
  FileHandle m_relation;
  FileHandle m_dirInfoFile;
  std::string m_mainPath;
  std::string m_relationPath;
  std::string m_dirInfoPath;

  // Records not yet written; the first is record id m_baseId + m_count - size + 1.
  std::vector<FoundFileRecord> m_pending;
  std::vector<std::uint8_t> m_writeBuffer;
  // The main file as it was when first walked whole, of a log opened and read without being
  // written to, up to kMainCopyBytes (larger logs are read where asked, each time).
  static constexpr std::uint64_t kMainCopyBytes = 16u << 20;
  mutable std::vector<std::uint8_t> m_mainCopy;
  mutable bool m_mainCopyTried = false;
  std::uint32_t m_baseId = 0;  // whole records the main file held when opened
  std::uint32_t m_count = 0;
  std::int32_t m_writeError = 0;
  bool m_relationsDirty = false;       // a record was filed since the relation file was written
  std::size_t m_dirInfoWritten = 0;    // folder-name entries of m_dirInfo the file holds
  bool m_dirInfoStale = false;         // the file also holds entries dropped at open

  RelationMap m_relations;
  std::vector<DirInfoEntry> m_dirInfo;
  // Built on demand for AncestorChain, dropped when relations change.
  std::unordered_map<std::uint32_t, std::uint64_t> m_keyOfRecord;
  std::unordered_map<std::uint32_t, std::size_t> m_dirInfoOfKey;
  bool m_lookupsValid = false;

  ListProgressCallback m_listCallback = nullptr;
  void* m_listUser = nullptr;
};

}  // namespace palisade::scanlog
