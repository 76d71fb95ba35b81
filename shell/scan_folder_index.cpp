/*
 * Keeps a file of past scans, one record for each volume or disk image, so that a later run can
 * find the scan's folder and the position to go on from. Lookups and changes run inside a
 * Transaction, which holds a mutex and, at the outermost level, a lock file shared with other
 * processes. Most transactions first reread the file, then work on m_records, and SaveIndex
 * replaces the file as a whole. A record whose volume or image has changed since is dropped along
 * with its folder. Transactions nest, so the mutex must allow the same thread to lock it again.
 */
#include "shell/scan_folder_index.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "platform/byte_order.h"
#include "engine/log_names.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/user_folders.h"
#include "platform/utf16_text.h"
#include "storage/disk_reader.h"

namespace palisade {

namespace {

// The numbers take bytes 0 to 79. Each text field then has 260 UTF-16 units, or 520 bytes: 80 +
// 520 = 600 and 600 + 520 = 1120. Moving a field makes index files already on disk unreadable.
constexpr std::size_t kImagePathOffset = 80;
constexpr std::size_t kScanFolderOffset = 600;
static_assert(kImagePathOffset + 2 * kIndexTextUnits == kScanFolderOffset &&
                  kScanFolderOffset + 2 * kIndexTextUnits == kIndexRecordBytes,
              "an index record is 1120 bytes");

// Folders nest one level in practice; anything deeper than this is not ours.
constexpr int kMaxRemoveDepth = 32;

void StoreText(std::uint8_t* p, const std::string& text) {
  std::u16string units = Utf8ToUtf16(text);
  // Keeps at least one zero unit at the end of the field. The loop then writes the whole field, so
  // nothing of an earlier text remains behind a shorter one.
  units.resize(std::min(units.size(), kIndexTextUnits - 1));
  for (std::size_t i = 0; i < kIndexTextUnits; ++i) StoreLe16(p + 2 * i, i < units.size() ? units[i] : 0);
}

std::string LoadText(const std::uint8_t* p) {
  std::u16string units;
  // Bounded by the field as well as by the zero, so a damaged record without a terminator cannot
  // lead the read into the next field.
  for (std::size_t i = 0; i < kIndexTextUnits; ++i) {
    const std::uint16_t unit = LoadLe16(p + 2 * i);
    if (unit == 0) break;
    units += static_cast<char16_t>(unit);
  }
  return Utf16ToUtf8(units);
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because std::equal is given no end for the second range.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}


// Removes the entry `name` of the open folder parent: a folder with everything in it, anything
// else (a symbolic link included) as the entry itself. Links are never followed.
std::int32_t RemoveEntryAt(const FolderHandle& parent, const std::string& name, int depth) {
  FileInfo info;
  if (const std::int32_t rc = StatIn(parent, name, info); rc != kErrorSuccess) {
    // An entry that is already gone counts as removed, so a removal that was interrupted can
    // simply be repeated.
    return rc == kErrorFileNotFound ? kErrorSuccess : rc;
  }
  if (info.kind != FileKind::kFolder) return RemoveIn(parent, name, false);
  // The scan folder itself has depth 0, so a folder at depth 33 is refused. The folders above it
  // then stay as well, since they are not empty.
  if (depth > kMaxRemoveDepth) return kErrorFilenameTooLong;

  std::int32_t result = kErrorSuccess;
  {
    // Lives in its own block so that the handle is closed before the folder itself is removed;
    // Windows does not fully remove a folder while a handle to it is open.
    FolderHandle folder;
    if (const std::int32_t rc = OpenFolderIn(parent, name, false, 0, folder); rc != kErrorSuccess) return rc;
    // Names first, removal after: removing while reading a folder may skip entries.
    std::vector<std::string> names;
    if (const std::int32_t rc = ListFolderIn(folder, names); rc != kErrorSuccess) return rc;
    for (const std::string& child : names) {
      const std::int32_t rc = RemoveEntryAt(folder, child, depth + 1);
      // Keeps the first error but goes on with the other children, so one stubborn entry does not
      // leave the rest behind.
      if (result == 0) result = rc;
    }
  }
  // When a child could not be removed this fails too, and the child's code is the more useful one
  // to return.
  if (const std::int32_t rc = RemoveIn(parent, name, true); rc != kErrorSuccess && result == 0) result = rc;
  return result;
}

// The components of path below base ("base/12" -> {"12"}); empty when path is not strictly inside
// base or names "." or "..".
std::vector<std::string> ComponentsBelow(const std::string& base, const std::string& path) {
  // The slash test keeps "base2/12" from passing as a path below "base", and the length test
  // refuses "base/" itself.
  if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/') return {};
  std::vector<std::string> parts;
  std::size_t at = base.size() + 1;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    // One such part voids the whole path, because the text alone no longer tells where it leads.
    if (part == "." || part == "..") return {};
    // Doubled slashes leave empty parts, which are skipped: "base//12" gives {"12"}.
    if (!part.empty()) parts.push_back(std::move(part));
    at = end + 1;
  }
  return parts;
}

// Callers must hold InstanceMutex while they read or fill the slot. As a function static it exists
// from the first call on, whatever the order in which other statics are set up.
std::unique_ptr<ScanFolderIndex>& InstanceSlot() {
  static std::unique_ptr<ScanFolderIndex> slot;
  return slot;
}

std::mutex& InstanceMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void IndexRecord::EncodeTo(std::span<std::uint8_t, kIndexRecordBytes> out) const {
  std::uint8_t* p = out.data();
  // Bytes 4 to 7, between the drive number and the first 64-bit field, belong to no field;
  // clearing them gives equal records equal bytes.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  StoreLe32(p + 0, driveNumber);
  StoreLe64(p + 8, volumeStart);
  StoreLe64(p + 16, sectorCount);
  StoreLe64(p + 24, position.extentStart);
  StoreLe64(p + 32, position.extentLength);
  StoreLe64(p + 40, position.extentDone);
  StoreLe64(p + 48, position.sectorsDone);
  StoreLe64(p + 56, position.filesFound);
  StoreLe64(p + 64, freeBytes);
  StoreLe64(p + 72, imageWriteTime);
  StoreText(p + kImagePathOffset, imagePath);
  StoreText(p + kScanFolderOffset, scanFolder);
}

// Mirrors EncodeTo offset by offset, so a change to one needs the same change in the other.
IndexRecord IndexRecord::DecodeFrom(std::span<const std::uint8_t, kIndexRecordBytes> in) {
  const std::uint8_t* p = in.data();
  IndexRecord record;
  record.driveNumber = LoadLe32(p + 0);
  record.volumeStart = LoadLe64(p + 8);
  record.sectorCount = LoadLe64(p + 16);
  record.position.extentStart = LoadLe64(p + 24);
  record.position.extentLength = LoadLe64(p + 32);
  record.position.extentDone = LoadLe64(p + 40);
  record.position.sectorsDone = LoadLe64(p + 48);
  record.position.filesFound = LoadLe64(p + 56);
  record.freeBytes = LoadLe64(p + 64);
  record.imageWriteTime = LoadLe64(p + 72);
  record.imagePath = LoadText(p + kImagePathOffset);
  record.scanFolder = LoadText(p + kScanFolderOffset);
  return record;
}

bool IndexRecord::Fits() const {
  // Counted in UTF-16 units, as the field stores them, so a character outside the basic plane
  // counts twice. The strict comparison leaves room for the zero: 259 units fit, 260 do not.
  return Utf8ToUtf16(imagePath).size() < kIndexTextUnits && Utf8ToUtf16(scanFolder).size() < kIndexTextUnits;
}

bool ParseIndexBytes(std::span<const std::uint8_t> bytes, std::uint64_t& counter, std::vector<IndexRecord>& records) {
  if (bytes.size() < kIndexHeaderBytes) return false;
  counter = LoadLe64(bytes.data());
  // The subtraction cannot wrap, since at starts within the checked size and moves only past
  // records that were wholly there. A partial record at the end is ignored. Records are appended,
  // so the caller passes an empty list.
  for (std::size_t at = kIndexHeaderBytes; bytes.size() - at >= kIndexRecordBytes; at += kIndexRecordBytes) {
    records.push_back(IndexRecord::DecodeFrom(bytes.subspan(at).first<kIndexRecordBytes>()));
  }
  return true;
}

std::vector<std::uint8_t> EncodeIndexBytes(std::uint64_t counter, const std::vector<IndexRecord>& records) {
  std::vector<std::uint8_t> bytes(kIndexHeaderBytes + records.size() * kIndexRecordBytes);
  StoreLe64(bytes.data(), counter);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].EncodeTo(std::span<std::uint8_t>(bytes).subspan(kIndexHeaderBytes + i * kIndexRecordBytes).first<kIndexRecordBytes>());
  }
  return bytes;
}

// Gives the time as Windows file times do, in units of 100 ns since 1601. A file changed 1 s and
// 500 ns after the start of 1970 gives 11644473601 * 10000000 + 5. The result 0 stands for a file
// that could not be examined.
std::uint64_t FileWriteTime(const std::string& path) {
  FileInfo info;
  if (path.empty() || StatFollow(path, info) != kErrorSuccess) return 0;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  const std::int64_t seconds = info.modified.seconds + kSecondsFrom1601To1970;
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 10000000u + info.modified.nanoseconds / 100u;
}

// Also 0 for a volume that is not mounted. LookUpDisk compares this number with the recorded one,
// so a volume that was unmounted then and is unmounted now counts as unchanged.
std::uint64_t MountedFreeBytes(const std::string& mountPoint) {
  std::uint64_t bytes = 0;
  if (mountPoint.empty() || QueryVolumeFreeBytes(mountPoint, bytes) != 0) return 0;
  return bytes;
}

ScanFolderIndex::ScanFolderIndex(std::string baseFolder) { Rebase(std::move(baseFolder)); }

void ScanFolderIndex::Rebase(std::string baseFolder) {
  // Held until the new index is loaded, so no other thread's transaction sees the new base with
  // the old records. LoadIndex locks the same mutex again from this thread.
  std::lock_guard lock(m_mutex);
  m_base = std::move(baseFolder);
  while (m_base.size() > 1 && m_base.back() == '/') m_base.pop_back();
  m_counter = 0;
  m_savedCounter = 0;
  m_ignored.clear();
  m_records.clear();
  // Without this reset GetScanFolder could still return a folder below the old base.
  m_resuming = false;
  m_currentFolder.clear();
  LoadIndex();
}

ScanFolderIndex& ScanFolderIndex::Instance() {
  std::lock_guard lock(InstanceMutex());
  auto& slot = InstanceSlot();
  if (!slot) slot = std::make_unique<ScanFolderIndex>(DefaultBaseFolder());
  // The reference stays valid when the base folder changes, because UseBaseFolder refills this
  // object and does not replace it.
  return *slot;
}

void ScanFolderIndex::UseBaseFolder(const std::string& baseFolder) {
  std::lock_guard lock(InstanceMutex());
  // In place: engines hold the index by reference.
  auto& slot = InstanceSlot();
  if (slot) {
    slot->Rebase(baseFolder);
  } else {
    // Called before the first use of Instance, this keeps the default folder from being loaded at
    // all.
    slot = std::make_unique<ScanFolderIndex>(baseFolder);
  }
}

std::string ScanFolderIndex::DefaultBaseFolder() { return ApplicationDataFolder() + "ScanLog"; }

std::string ScanFolderIndex::ScanFolderOf(std::uint64_t counter) const {
  // The closing slash matters: IsInsideBaseFolder refuses a recorded folder without one.
  return m_base + "/" + std::to_string(counter) + "/";
}

ScanFolderIndex::Transaction::Transaction(ScanFolderIndex& index, bool reload) : m_index(index) {
  // Comes first, because the depth counter and the lock handle are themselves guarded by it.
  m_index.m_mutex.lock();
  // A nested transaction relies on the outer one's file lock and records. Were it to reload, it
  // would throw away changes not yet saved and make positions in m_records that the caller still
  // holds meaningless.
  if (m_index.m_transactionDepth++ != 0) return;
  // Without a lock (a data folder that cannot be written) the index still reads; its saves fail.
  if (CreateFolderTree(m_index.m_base) == 0) {
    const OpenOptions lockFile{.access = FileAccess::kReadWrite, .create = true, .noFollow = true, .mode = 0600};
    if (OpenFile(m_index.LockPath(), lockFile, m_index.m_lock) == kErrorSuccess) {
      (void)LockExclusive(m_index.m_lock.Get(), true);
    }
  }
  // Read only after the attempt to lock the file, so that another process's save is not met
  // halfway.
  if (reload) m_index.ReloadShared();
}

ScanFolderIndex::Transaction::~Transaction() {
  // The file lock goes before the mutex, so another thread cannot start an outermost transaction
  // while this one still holds the handle.
  if (--m_index.m_transactionDepth == 0) m_index.m_lock.Reset();  // closing releases the flock
  m_index.m_mutex.unlock();
}

bool ScanFolderIndex::IsInsideBaseFolder(const std::string& folder) const {
  if (folder.size() < 2 || folder.back() != '/') return false;
  const std::vector<std::string> parts = ComponentsBelow(m_base, folder.substr(0, folder.size() - 1));
  if (parts.empty()) return false;
  std::string path = m_base;
  // Looks at every level in turn without following links, so a link anywhere below the base makes
  // the folder count as outside.
  for (const std::string& part : parts) {
    path += "/" + part;
    FileInfo info;
    if (const std::int32_t rc = StatNoFollow(path, info); rc != kErrorSuccess) {
      return rc == kErrorFileNotFound;  // not made yet: still inside
    }
    if (info.kind != FileKind::kFolder) return false;
  }
  return true;
}

void ScanFolderIndex::ReloadShared() {
  // Emptied first, so that each early return below leaves an empty index and not a stale one.
  // m_counter is left alone, as it belongs to the scan of this process.
  m_savedCounter = 0;
  m_records.clear();
  // A save that stopped after writing its new file but before the rename.
  if (!PathExists(IndexPath()) && PathExists(TempIndexPath())) {
    (void)RenameReplacing(TempIndexPath(), IndexPath());
  }
  FileHandle fd;
  if (OpenForReading(IndexPath(), fd) != kErrorSuccess) return;
  FileInfo info;
  // Asks the open handle and not the path, so the size is that of the very file being read.
  if (StatHandle(fd.Get(), info) != kErrorSuccess || info.kind != FileKind::kRegular || info.size < kIndexHeaderBytes) {
    return;
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(info.size));
  } catch (const std::bad_alloc&) {
    return;
  }
  std::size_t got = 0;
  // One read may bring fewer bytes than asked for, so this goes on until the buffer is full.
  while (got < bytes.size()) {
    std::size_t n = 0;
    // A read that fails or brings nothing leaves the index empty.
    if (ReadSome(fd.Get(), bytes.data() + got, bytes.size() - got, n) != kErrorSuccess || n == 0) return;
    got += n;
  }
  std::vector<IndexRecord> records;
  (void)ParseIndexBytes(bytes, m_savedCounter, records);
  for (IndexRecord& record : records) {
    // Records pointing elsewhere are left out of m_records, so the next save drops them from the
    // file too.
    if (IsInsideBaseFolder(record.scanFolder)) {
      m_records.push_back(std::move(record));
      continue;
    }
    const std::string source = record.imagePath.empty() ? "drive " + std::to_string(record.driveNumber) : record.imagePath;
    std::string line = "the saved scan of " + source + " names the folder \"" + record.scanFolder +
                       "\", which is not a scan folder of " + m_base + ": ignored";
    // Each outermost reload meets the same bad record again; without this check its message would
    // pile up.
    if (std::find(m_ignored.begin(), m_ignored.end(), line) == m_ignored.end()) m_ignored.push_back(std::move(line));
  }
}

void ScanFolderIndex::LoadIndex() {
  Transaction transaction(*this, true);
  // Only here is the file's counter taken over directly. Later reloads update m_savedCounter
  // alone, so GetScanFolder keeps naming this process's folder after another process has moved on.
  m_counter = m_savedCounter;
  m_resuming = false;
  m_currentFolder.clear();
}

std::int32_t ScanFolderIndex::SaveIndex() {
  // No reload here: it would replace the very changes that are about to be saved.
  Transaction transaction(*this, false);
  if (std::int32_t rc = CreateFolderTree(m_base); rc != 0) return rc;
  // Another process may have gone further, and writing a lower number would hand out its folders
  // again. With 4 here and 7 in the file, 7 is written.
  const std::uint64_t counter = std::max(m_counter, m_savedCounter);
  const std::vector<std::uint8_t> bytes = EncodeIndexBytes(counter, m_records);
  const std::string temp = TempIndexPath();
  FileHandle fd;
  if (std::int32_t rc = OpenFile(temp, {.access = FileAccess::kWrite, .create = true, .truncate = true, .mode = 0600}, fd);
      rc != kErrorSuccess) {
    return rc;
  }
  std::int32_t rc = WriteAll(fd.Get(), bytes.data(), bytes.size());
  if (rc == 0) rc = FlushAll(fd.Get());
  // Closing can report a write error that came late, so its code counts before the rename.
  if (rc == 0) rc = fd.Close();
  // The old "config" stays in place until the complete new one replaces it in one rename.
  if (rc == 0) rc = RenameReplacing(temp, IndexPath());
  if (rc != 0) {
    fd.Reset();
    (void)RemoveFile(temp);
    return rc;
  }
  // The rename is a change to the folder, so the folder is flushed as well as the file.
  FlushFolder(m_base);
  m_savedCounter = counter;
  return kErrorSuccess;
}

ScanFolderIndex::Lookup ScanFolderIndex::LookUpDisk(std::uint32_t driveNumber, std::uint64_t volumeStart,
                                                    std::uint64_t sectorCount, std::uint64_t freeBytes,
                                                    std::size_t& at) {
  const auto it = std::find_if(m_records.begin(), m_records.end(), [&](const IndexRecord& r) {
    return r.driveNumber == driveNumber && r.volumeStart == volumeStart && r.sectorCount == sectorCount;
  });
  // Drive number, start and size say which volume it is; the free space says whether it was
  // written to since. The end test must stay first, as it guards the access through the iterator.
  return Settle(it, it != m_records.end() && it->freeBytes == freeBytes, at);
}

ScanFolderIndex::Lookup ScanFolderIndex::LookUpImage(const std::string& imagePath, std::uint64_t volumeStart,
                                                     std::uint64_t writeTime, std::size_t& at) {
  const auto it = std::find_if(m_records.begin(), m_records.end(), [&](const IndexRecord& r) {
    return r.imagePath == imagePath && r.volumeStart == volumeStart;
  });
  return Settle(it, it != m_records.end() && it->imageWriteTime == writeTime, at);
}

// Needs the caller's transaction around it: both the iterator and at are positions in m_records,
// and a reload would invalidate them. at is set only for kFound. The folder name is copied before
// the deletion, because DeleteScanFolder erases the record that holds it.
ScanFolderIndex::Lookup ScanFolderIndex::Settle(std::vector<IndexRecord>::iterator it, bool unchanged,
                                                std::size_t& at) {
  if (it == m_records.end()) return Lookup::kNotFound;
  if (unchanged) {
    at = static_cast<std::size_t>(it - m_records.begin());
    return Lookup::kFound;
  }
  // Written to since the scan: its logs no longer describe the volume.
  const std::string stale = it->scanFolder;
  (void)DeleteScanFolder(stale);
  return Lookup::kNotFound;
}

// Sets what GetScanFolder returns next. The record may be null when nothing was found, and out is
// a copy that stays usable after the transaction ends.
void ScanFolderIndex::Remember(bool found, const IndexRecord* record, IndexRecord& out) {
  m_resuming = found;
  if (found) {
    m_currentFolder = record->scanFolder;
    out = *record;
  } else {
    m_currentFolder.clear();
    out = IndexRecord{};
  }
}

bool ScanFolderIndex::FindDiskScan(std::uint32_t driveNumber, std::uint64_t volumeStart, std::uint64_t sectorCount,
                                   const std::string& mountPoint, IndexRecord& record) {
  // Spans the whole function, so that at still names the same record when Remember reads it.
  Transaction transaction(*this, true);
  std::size_t at = 0;
  const bool found =
      LookUpDisk(driveNumber, volumeStart, sectorCount, MountedFreeBytes(mountPoint), at) == Lookup::kFound;
  Remember(found, found ? &m_records[at] : nullptr, record);
  return found;
}

bool ScanFolderIndex::FindImageScan(const std::string& imagePath, IndexRecord& record, std::uint64_t volumeStart) {
  Transaction transaction(*this, true);
  std::size_t at = 0;
  const bool found =
      !imagePath.empty() && LookUpImage(imagePath, volumeStart, FileWriteTime(imagePath), at) == Lookup::kFound;
  Remember(found, found ? &m_records[at] : nullptr, record);
  return found;
}

std::string ScanFolderIndex::GetScanFolder() const {
  // After a successful find this is the recorded folder; otherwise it is the one numbered by the
  // counter.
  return m_resuming ? m_currentFolder : ScanFolderOf(m_counter);
}

void ScanFolderIndex::StartNewScanFolder() {
  Transaction transaction(*this, true);
  // Goes past both this process's number and the file's: with 4 here and 7 saved by another
  // process the new folder is 8. Leftovers under that number are deleted before the counter is
  // saved.
  m_counter = std::max(m_counter, m_savedCounter) + 1;
  m_resuming = false;
  m_currentFolder.clear();
  (void)DeleteScanFolder(ScanFolderOf(m_counter));
  (void)SaveIndex();
}

std::int32_t ScanFolderIndex::DeleteScanFolder(const std::string& folder) {
  Transaction transaction(*this, true);
  const auto it = std::find_if(m_records.begin(), m_records.end(),
                               [&](const IndexRecord& r) { return EqualsIgnoreAsciiCase(r.scanFolder, folder); });
  if (it != m_records.end()) {
    // The record goes first and the files after it, so a removal that stops halfway leaves no
    // record pointing to incomplete logs.
    m_records.erase(it);
    (void)SaveIndex();
  }

  std::string path = folder;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || !PathExists(path)) return kErrorSuccess;

  // Only scan folders below the ScanLog folder are ever removed: a folder named in a damaged or
  // planted "config" must not take the user's other files with it.
  const std::vector<std::string> parts = ComponentsBelow(m_base, path);
  // An empty list covers the base folder itself too, so this can never delete the whole tree.
  if (parts.empty()) return kErrorAccessDenied;
  FolderHandle parent;
  if (const std::int32_t rc = OpenFolder(m_base, parent); rc != kErrorSuccess) return rc;
  // Goes down through open handles and stops at the parent of the last part. For "base/12" there
  // is nothing to descend and parent stays the base folder.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    FolderHandle next;
    if (const std::int32_t rc = OpenFolderIn(parent, parts[i], false, 0, next); rc != kErrorSuccess) {
      return rc == kErrorStoppedOnSymlink || rc == kErrorAlreadyExists ? kErrorAccessDenied : rc;
    }
    parent = std::move(next);
  }
  return RemoveEntryAt(parent, parts.back(), 0);
}

std::int32_t ScanFolderIndex::FindLogInScanFolder(const std::string& prefix, std::string& name,
                                                  const std::string& folder) const {
  std::vector<std::string> names;
  if (const std::int32_t rc = ListFolder(folder, names); rc != kErrorSuccess) return rc;
  std::vector<std::string> matches;
  for (const std::string& candidate : names) {
    if (candidate.empty() || candidate.front() == '.' || IsCompanionFileName(candidate)) continue;
    // The text may stand anywhere in the name, not only at its start. Without a match name keeps
    // its old value and the call still succeeds, so the caller has to look at name.
    if (candidate.find(prefix) != std::string::npos) matches.push_back(candidate);
  }
  // Directory order is arbitrary here; sorted, the answer is the same on every file system.
  if (!matches.empty()) name = *std::min_element(matches.begin(), matches.end());
  return kErrorSuccess;
}

bool ScanFolderIndex::FindSavedScan(const ScannedVolume& volume, SavedScan& scan) {
  IndexRecord record;
  // The image path alone decides the kind of lookup; the drive fields are not used for an image.
  const bool found = volume.imagePath.empty()
                         ? FindDiskScan(volume.driveNumber, volume.volumeStart, volume.sectorCount, volume.mountPoint,
                                        record)
                         : FindImageScan(volume.imagePath, record, volume.volumeStart);
  scan = found ? SavedScan{record.scanFolder, record.position} : SavedScan{};
  return found;
}

std::int32_t ScanFolderIndex::SaveScanPosition(const ScannedVolume& volume, const ResumePosition& position,
                                               const std::string& scanFolder) {
  return SaveScanPosition(volume.mountPoint, volume.driveNumber, volume.volumeStart, volume.sectorCount, position,
                          scanFolder, volume.imagePath);
}

std::int32_t ScanFolderIndex::SaveScanPosition(const std::string& mountPoint, std::uint32_t driveNumber,
                                               std::uint64_t volumeStart, std::uint64_t sectorCount,
                                               const ResumePosition& position, const std::string& scanFolder,
                                               const std::string& imagePath) {
  Transaction transaction(*this, true);
  std::size_t at = 0;
  // Only one of these two is filled, the free space for a disk or the write time for an image; the
  // other is recorded as 0.
  std::uint64_t freeBytes = 0;
  std::uint64_t writeTime = 0;
  Lookup lookup = Lookup::kNotFound;
  if (!imagePath.empty()) {
    writeTime = FileWriteTime(imagePath);
    lookup = LookUpImage(imagePath, volumeStart, writeTime, at);
  } else {
    freeBytes = MountedFreeBytes(mountPoint);
    lookup = LookUpDisk(driveNumber, volumeStart, sectorCount, freeBytes, at);
  }
  bool fits = true;
  if (lookup == Lookup::kFound) {
    // An existing record keeps its own folder and only its position moves; the scanFolder argument
    // serves new records.
    m_records[at].position = position;
  } else {
    IndexRecord record;
    record.driveNumber = driveNumber;
    record.volumeStart = volumeStart;
    record.sectorCount = sectorCount;
    record.position = position;
    record.freeBytes = freeBytes;
    record.imageWriteTime = writeTime;
    record.imagePath = imagePath;
    record.scanFolder = scanFolder;
    // A path the record cannot hold whole would match the wrong image later: not recorded.
    fits = record.Fits();
    if (fits) m_records.push_back(std::move(record));
  }
  const std::int32_t rc = SaveIndex();
  // The index is saved even when the record was left out, but the caller then gets the length
  // error in place of the save's code.
  return fits ? rc : kErrorFilenameTooLong;
}

}  // namespace palisade
