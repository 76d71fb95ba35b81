#pragma once
// The per-user index of scan folders. Every scan writes its logs into a numbered folder below
// "<XDG data>/Tervano Palisade/ScanLog"; the index remembers, per volume or image file scanned
// professionally, which folder holds its logs and how far the sector pass came, so an unchanged
// volume reopens or continues its earlier scan, and a changed one has its stale folder deleted.
//
// File "config" in the ScanLog folder, little-endian, no signature:
//   0 u64 scan counter (number of the newest scan folder handed out)
//   8 IndexRecord x n, 1120 bytes each:
//     0 u32 drive number (128: image file)   4 u32 0          8 u64 volume start sector
//    16 u64 volume sector count              24 u64 extent start (sectors from the volume start)
//    32 u64 extent length                    40 u64 sectors scanned inside the extent
//    48 u64 sectors done                     56 u64 files found
//    64 u64 free bytes of the mounted volume when written (0: image, or not mounted)
//    72 u64 last-write time of the image (FILETIME: 100 ns since 1601; 0 for disks)
//    80 UTF-16LE[260] image path, zero-terminated     600 UTF-16LE[260] scan folder, ends in "/"
// It is rewritten through "config.tmp" and an atomic rename, so a torn save never loses it.
//
// Several processes may scan at once (the desktop program and the CLI, or scans of different cards
// side by side): every read-modify-write of "config" holds an flock on "config.lock" beside it and
// starts from what the file holds then, so each scan takes a folder number of its own and keeps the
// records the others saved. A record whose scan folder does not lie inside the ScanLog folder (a
// damaged or planted "config") is ignored, listed in IgnoredRecords, and gone at the next save.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/scan_folders.h"
#include "platform/file.h"

namespace palisade {

inline constexpr std::size_t kIndexHeaderBytes = 8;
inline constexpr std::size_t kIndexRecordBytes = 1120;
inline constexpr std::size_t kIndexTextUnits = 260;
struct IndexRecord {
  std::uint32_t driveNumber = 0;
  std::uint64_t volumeStart = 0;
  std::uint64_t sectorCount = 0;
  ResumePosition position;
  std::uint64_t freeBytes = 0;
  std::uint64_t imageWriteTime = 0;
  std::string imagePath;   // UTF-8 here, UTF-16LE in the file; "" for disk volumes
  std::string scanFolder;  // ends in "/"

  void EncodeTo(std::span<std::uint8_t, kIndexRecordBytes> out) const;
  [[nodiscard]] static IndexRecord DecodeFrom(std::span<const std::uint8_t, kIndexRecordBytes> in);
  // True when both text fields fit their 259 units.
  [[nodiscard]] bool Fits() const;
  friend bool operator==(const IndexRecord&, const IndexRecord&) = default;
};

class ScanFolderIndex final : public IScanFolders {
 public:
  // Holds the data folder's lock for one read-modify-write, of the index or of another file of the
  // data folder (the CLI's scan pointers); the outermost one takes the flock and (with reload)
  // starts from what "config" holds now. Nested ones, and other threads, share it.
  class Transaction {
   public:
    explicit Transaction(ScanFolderIndex& index, bool reload = true);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

   private:
    ScanFolderIndex& m_index;
  };

  // An index over baseFolder (the ScanLog folder, no trailing "/"), loaded at once.
  explicit ScanFolderIndex(std::string baseFolder);
  ScanFolderIndex(const ScanFolderIndex&) = delete;
  ScanFolderIndex& operator=(const ScanFolderIndex&) = delete;

  // The process-wide index, over DefaultBaseFolder(), made and loaded on first use.
  static ScanFolderIndex& Instance();
  // Points the process-wide index at baseFolder and loads it from there (tests, and a front end's
  // data folder option); engines made over Instance() before go on using it. Not to be called while
  // another thread uses the index.
  static void UseBaseFolder(const std::string& baseFolder);
  // Forgets everything this object holds and loads the index over baseFolder instead; engines
  // made over it go on using it. Not to be called while another thread uses the index.
  void Rebase(std::string baseFolder);
  // "<XDG data>/Tervano Palisade/ScanLog".
  [[nodiscard]] static std::string DefaultBaseFolder();

  // Reads "config" (taking a "config.tmp" that a save left without its "config"). A missing, short
  // or unreadable file gives an empty index with counter 0.
  void LoadIndex();
  // Writes the index as this object holds it: "config.tmp" whole, synced, renamed over "config".
  // The counter written never goes below one already saved. 0 or the failing step's code; the
  // present "config" survives every failure.
  [[nodiscard]] std::int32_t SaveIndex();

  // The record of a disk volume by drive number, start and count; a record whose free bytes differ
  // from those of the file system mounted at mountPoint now ("" when not mounted: 0) is dropped
  // with its folder. Found: resuming is set and the record copied out.
  [[nodiscard]] bool FindDiskScan(std::uint32_t driveNumber, std::uint64_t volumeStart, std::uint64_t sectorCount,
                                  const std::string& mountPoint, IndexRecord& record);
  // The record of an image file by exact path, volume start (0 for an image of one volume, the
  // volume's first sector in an image of a whole disk) and last-write time (a rewritten image
  // drops it).
  [[nodiscard]] bool FindImageScan(const std::string& imagePath, IndexRecord& record, std::uint64_t volumeStart = 0);

  // The folder of the last found record when resuming, else the folder of the present counter.
  [[nodiscard]] std::string GetScanFolder() const override;
  // The next number no process has taken (above both this object's counter and the saved one),
  // resuming cleared, any left-over folder of that number deleted with its record, and the counter
  // saved at once so that a scan started beside this one takes another number.
  void StartNewScanFolder() override;
  // Drops the first record naming folder (ASCII case ignored; saved at once) and deletes the
  // folder tree. Symbolic links are removed, never followed; a folder outside the ScanLog folder
  // is not touched (5). 0 when the folder is gone or was never there, else the code of what could
  // not be removed.
  [[nodiscard]] std::int32_t DeleteScanFolder(const std::string& folder) override;
  // The first main log file in folder whose name contains prefix (names sorted; hidden files and
  // the "_Relation"/"_DirInfo" companions skipped). 0 (name untouched when nothing matched) or the
  // code of a folder that cannot be read.
  [[nodiscard]] std::int32_t FindLogInScanFolder(const std::string& prefix, std::string& name,
                                                 const std::string& folder) const override;
  // Updates or appends the record of the volume (imagePath "" for a disk volume) and saves.
  [[nodiscard]] std::int32_t SaveScanPosition(const std::string& mountPoint, std::uint32_t driveNumber,
                                              std::uint64_t volumeStart, std::uint64_t sectorCount,
                                              const ResumePosition& position, const std::string& scanFolder,
                                              const std::string& imagePath);
  // The interface's forms of the lookups and the save: by the image path when the volume names one
  // (FindImageScan), else by drive, start, count and mount point (FindDiskScan).
  [[nodiscard]] bool FindSavedScan(const ScannedVolume& volume, SavedScan& scan) override;
  [[nodiscard]] std::int32_t SaveScanPosition(const ScannedVolume& volume, const ResumePosition& position,
                                              const std::string& scanFolder) override;

  // The number of this object's present scan folder (what GetScanFolder builds when not resuming).
  [[nodiscard]] std::uint64_t ScanCounter() const override { return m_counter; }
  void SetScanCounter(std::uint64_t counter) override { m_counter = counter; }
  // One line per record of "config" that was ignored since this object was made, and why.
  [[nodiscard]] const std::vector<std::string>& IgnoredRecords() const { return m_ignored; }
  // True when folder (ending in "/") lies strictly below the ScanLog folder, names no "." or "..",
  // and none of its parts that exist is a symbolic link or a file.
  [[nodiscard]] bool IsInsideBaseFolder(const std::string& folder) const;
  [[nodiscard]] bool Resuming() const { return m_resuming; }
  [[nodiscard]] const std::string& BaseFolder() const override { return m_base; }
  [[nodiscard]] std::string ScanFolderOf(std::uint64_t counter) const;
  [[nodiscard]] const std::vector<IndexRecord>& Records() const { return m_records; }
  [[nodiscard]] std::string IndexPath() const { return m_base + "/config"; }
  [[nodiscard]] std::string TempIndexPath() const { return m_base + "/config.tmp"; }
  [[nodiscard]] std::string LockPath() const { return m_base + "/config.lock"; }

 private:
  // Counter and records as "config" holds them now; a record naming a folder outside the ScanLog
  // folder is left out and listed.
  void ReloadShared();
  enum class Lookup { kFound, kNotFound };
  Lookup LookUpDisk(std::uint32_t driveNumber, std::uint64_t volumeStart, std::uint64_t sectorCount,
                    std::uint64_t freeBytes, std::size_t& at);
  Lookup LookUpImage(const std::string& imagePath, std::uint64_t volumeStart, std::uint64_t writeTime,
                     std::size_t& at);
  // The lookup's answer for the first record matching the keys (end: none); a changed one is
  // dropped with its folder.
  Lookup Settle(std::vector<IndexRecord>::iterator it, bool unchanged, std::size_t& at);
  void Remember(bool found, const IndexRecord* record, IndexRecord& out);

  std::string m_base;
  std::uint64_t m_counter = 0;
  std::uint64_t m_savedCounter = 0;  // as "config" held it when last read or written
  std::vector<std::string> m_ignored;
  std::recursive_mutex m_mutex;
  int m_transactionDepth = 0;
  FileHandle m_lock;
  std::vector<IndexRecord> m_records;
  bool m_resuming = false;
  std::string m_currentFolder;
};

// The content of a "config" file: false (and nothing set) when it is shorter than its counter;
// trailing bytes that make no whole record are ignored.
[[nodiscard]] bool ParseIndexBytes(std::span<const std::uint8_t> bytes, std::uint64_t& counter,
                                   std::vector<IndexRecord>& records);
[[nodiscard]] std::vector<std::uint8_t> EncodeIndexBytes(std::uint64_t counter, const std::vector<IndexRecord>& records);

// Last-write time of a file as a FILETIME (100 ns units since 1601-01-01 UTC); 0 when it cannot be had.
[[nodiscard]] std::uint64_t FileWriteTime(const std::string& path);
// Free bytes of the file system mounted at mountPoint; 0 for "" or when the query fails.
[[nodiscard]] std::uint64_t MountedFreeBytes(const std::string& mountPoint);

}  // namespace palisade
