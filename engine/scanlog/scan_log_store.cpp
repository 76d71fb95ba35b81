#include "engine/scanlog/scan_log_store.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_set>

#include "platform/byte_order.h"
#include "engine/file_category.h"
#include "engine/log_names.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/user_folders.h"

namespace palisade::scanlog {

namespace {

// Reads the file from its start, at most limit bytes.
std::int32_t ReadUpTo(NativeHandle fd, std::uint64_t limit, std::vector<std::uint8_t>& bytes) {
  std::uint64_t onDisk = 0;
  if (const std::int32_t rc = FileSize(fd, onDisk); rc != kErrorSuccess) return rc;
  const std::uint64_t size = std::min<std::uint64_t>(onDisk, limit);
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return kErrorNotEnoughMemory;
  }
  std::size_t got = 0;
  const std::int32_t rc = ReadFullyAt(fd, bytes.data(), bytes.size(), 0, got);
  bytes.resize(got);
  return rc;
}

std::int32_t RewriteWhole(NativeHandle fd, const void* data, std::size_t size) {
  if (std::int32_t rc = WriteAllAt(fd, data, size, 0); rc != 0) return rc;
  // A damaged file read back at open can be longer than its rewrite: cut the old tail off.
  return SetFileSize(fd, size);
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::int32_t OpenReadWrite(const std::string& path, FileHandle& file) {
  return OpenFile(path, {.access = FileAccess::kReadWrite, .create = true, .mode = 0600}, file);
}

FoundFileRecord DecodeAt(const std::uint8_t* p) {
  return FoundFileRecord::DecodeFrom(std::span<const std::uint8_t, kRecordBytes>(p, kRecordBytes));
}

}  // namespace

ScanLogStore::~ScanLogStore() { CloseLog(); }

std::int32_t ScanLogStore::OpenLogIn(const std::string& folder, const std::string& name) {
  CloseLog();
  if (!IsPlainFileName(name) || folder.empty()) return kErrorInvalidParameter;
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (std::int32_t rc = CreateFolderTree(base); rc != 0 && rc != kErrorFileExists && rc != kErrorAlreadyExists) {
    return rc;
  }
  base += '/';

  FileHandle main;
  if (std::int32_t rc = OpenReadWrite(base + name, main); rc != kErrorSuccess) return rc;
  FileHandle relation;
  if (std::int32_t rc = OpenReadWrite(base + RelationFileName(name), relation); rc != kErrorSuccess) return rc;
  std::uint64_t mainBytes = 0;
  if (std::int32_t rc = FileSize(main.Get(), mainBytes); rc != kErrorSuccess) return rc;

  std::int32_t result = kErrorSuccess;
  try {
    m_pending.reserve(kRecordsPerBatch);
    m_writeBuffer.resize(kRecordBufferBytes);
  } catch (const std::bad_alloc&) {
    result = kErrorNotEnoughMemory;
  }

  // New records continue after the whole records already there, so that id k stays at
  // (k - 1) x 346 when a scan is resumed into an existing log.
  const std::uint64_t whole = mainBytes / kRecordBytes;
  m_baseId = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, UINT32_MAX));

  // The side files are read no further than a log of m_baseId records can reach: a damaged or
  // planted file repeating one id millions of times costs no more than the records themselves.
  std::vector<std::uint8_t> bytes;
  if (ReadUpTo(relation.Get(), MaxRelationTextBytes(m_baseId), bytes) == 0 && !bytes.empty()) {
    ParseRelationText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), m_relations,
                      m_baseId);
  }
  FileHandle dirInfo;
  (void)OpenReadWrite(base + DirInfoFileName(name), dirInfo);
  if (dirInfo && ReadUpTo(dirInfo.Get(), std::uint64_t{m_baseId} * kDirInfoEntryBytes, bytes) == 0) {
    std::vector<DirInfoEntry> entries;
    ParseDirInfo(bytes, entries);
    std::uint64_t dirBytes = 0;
    const bool whole = FileSize(dirInfo.Get(), dirBytes) == kErrorSuccess && dirBytes == entries.size() * kDirInfoEntryBytes;
    // One folder-name entry per folder record of the log, first one wins.
    std::vector<bool> named(m_baseId, false);
    for (DirInfoEntry& entry : entries) {
      if (entry.recordId == 0 || entry.recordId > m_baseId || named[entry.recordId - 1]) continue;
      named[entry.recordId - 1] = true;
      m_dirInfo.push_back(std::move(entry));
    }
    m_dirInfoWritten = m_dirInfo.size();
    // What the file holds beyond the kept entries goes when the file is next written.
    m_dirInfoStale = !whole || m_dirInfo.size() != entries.size();
  }

  m_main = std::move(main);
  m_relation = std::move(relation);
  m_dirInfoFile = std::move(dirInfo);
  m_mainPath = base + name;
  m_relationPath = base + RelationFileName(name);
  m_dirInfoPath = base + DirInfoFileName(name);
  m_lookupsValid = false;
  return result;
}

FoundFileRecord* ScanLogStore::NewRecord() {
  if (!IsOpen() || m_writeBuffer.empty()) return nullptr;
  if (m_pending.size() >= kRecordsPerBatch) LatchWriteError(WritePending());
  FoundFileRecord& slot = m_pending.emplace_back();
  ++m_count;
  slot.recordId = m_baseId + m_count;
  return &slot;
}

void ScanLogStore::AddRelation(std::uint32_t parentKey, std::uint32_t depth, std::uint32_t recordId,
                               std::uint32_t ownKey, std::optional<std::string_view> name) {
  m_relations[RelationKey(parentKey, depth)].push_back(recordId);
  if (name) m_dirInfo.push_back(DirInfoEntry{ownKey, recordId, std::string(*name)});
  m_relationsDirty = true;
  m_lookupsValid = false;
}

void ScanLogStore::LatchWriteError(std::int32_t code) {
  if (m_writeError == 0) m_writeError = code;
}

std::int32_t ScanLogStore::WritePending() {
  if (m_pending.empty()) return kErrorSuccess;
  const std::uint32_t firstId = m_baseId + m_count - static_cast<std::uint32_t>(m_pending.size()) + 1;
  for (std::size_t i = 0; i < m_pending.size(); ++i) {
    m_pending[i].EncodeTo(std::span<std::uint8_t, kRecordBytes>(m_writeBuffer.data() + i * kRecordBytes, kRecordBytes));
  }
  const std::size_t size = m_pending.size() * kRecordBytes;
  m_pending.clear();
  // Written at the place of its ids, so a failed batch leaves a hole instead of shifting the rest.
  DropMainCopy();
  return WriteAllAt(m_main.Get(), m_writeBuffer.data(), size, static_cast<std::uint64_t>(firstId - 1) * kRecordBytes);
}

std::int32_t ScanLogStore::FlushLog() {
  if (!IsOpen()) return kErrorSuccess;
  LatchWriteError(WritePending());
  if (m_relationsDirty) {
    const std::string text = FormatRelationText(m_relations);
    const std::int32_t rc = RewriteWhole(m_relation.Get(), text.data(), text.size());
    LatchWriteError(rc);
    if (rc == kErrorSuccess) m_relationsDirty = false;
  }
  if (m_dirInfoFile && m_dirInfo.size() > m_dirInfoWritten) {
    // Entries are only ever added: the new ones go at the end, unless the file still holds
    // entries that were dropped at open.
    const std::size_t from = m_dirInfoStale ? 0 : m_dirInfoWritten;
    const std::vector<DirInfoEntry> tail(m_dirInfo.begin() + static_cast<std::ptrdiff_t>(from), m_dirInfo.end());
    const std::vector<std::uint8_t> bytes = EncodeDirInfoList(tail);
    const std::int32_t rc = m_dirInfoStale ? RewriteWhole(m_dirInfoFile.Get(), bytes.data(), bytes.size())
                                           : WriteAllAt(m_dirInfoFile.Get(), bytes.data(), bytes.size(),
                                                        std::uint64_t{from} * kDirInfoEntryBytes);
    LatchWriteError(rc);
    if (rc == kErrorSuccess) {
      m_dirInfoWritten = m_dirInfo.size();
      m_dirInfoStale = false;
    }
  }
  return std::exchange(m_writeError, 0);
}

std::int32_t ScanLogStore::TruncateRecords(std::uint32_t keep) {
  if (!IsOpen() || keep >= StoredRecordCount()) return kErrorSuccess;
  LatchWriteError(WritePending());
  DropMainCopy();
  if (std::int32_t rc = SetFileSize(m_main.Get(), std::uint64_t{keep} * kRecordBytes); rc != kErrorSuccess) return rc;
  m_baseId = keep;
  m_count = 0;
  for (auto it = m_relations.begin(); it != m_relations.end();) {
    std::erase_if(it->second, [keep](std::uint32_t id) { return id > keep; });
    it = it->second.empty() ? m_relations.erase(it) : std::next(it);
  }
  std::erase_if(m_dirInfo, [keep](const DirInfoEntry& entry) { return entry.recordId > keep; });
  m_relationsDirty = true;
  m_dirInfoWritten = 0;
  m_dirInfoStale = true;
  m_lookupsValid = false;
  // Nothing new to append: the folder-name file is rewritten whole here.
  if (m_dirInfoFile) {
    const std::vector<std::uint8_t> bytes = EncodeDirInfoList(m_dirInfo);
    LatchWriteError(RewriteWhole(m_dirInfoFile.Get(), bytes.data(), bytes.size()));
    m_dirInfoWritten = m_dirInfo.size();
    m_dirInfoStale = false;
  }
  return FlushLog();
}

void ScanLogStore::CloseLog() {
  if (IsOpen()) (void)FlushLog();
  m_main.Reset();
  m_relation.Reset();
  m_dirInfoFile.Reset();
  m_mainPath.clear();
  m_relationPath.clear();
  m_dirInfoPath.clear();
  m_pending = {};
  m_writeBuffer = {};
  m_mainCopy = {};
  m_mainCopyTried = false;
  m_baseId = 0;
  m_count = 0;
  m_writeError = 0;
  m_relationsDirty = false;
  m_dirInfoWritten = 0;
  m_dirInfoStale = false;
  m_relations.clear();
  m_dirInfo.clear();
  m_keyOfRecord.clear();
  m_dirInfoOfKey.clear();
  m_lookupsValid = false;
}

void ScanLogStore::CopyMainOnce() const {
  // A saved log read back without being written to (a recovery, a listing by type) is walked
  // whole once, when small enough, into memory, and every later read of it is served from there;
  // a listing of one folder that walks nothing reads only that folder's records.
  if (m_mainCopyTried || m_count != 0 || !m_pending.empty()) return;
  m_mainCopyTried = true;
  const std::uint64_t bytes = std::uint64_t{m_baseId} * kRecordBytes;
  if (bytes == 0 || bytes > kMainCopyBytes) return;
  m_mainCopy.resize(static_cast<std::size_t>(bytes));
  std::size_t copied = 0;
  if (ReadFullyAt(m_main.Get(), m_mainCopy.data(), m_mainCopy.size(), 0, copied) != kErrorSuccess) copied = 0;
  m_mainCopy.resize(copied);
}

std::int32_t ScanLogStore::ReadMain(void* data, std::size_t size, std::uint64_t offset, std::size_t& got) const {
  if (offset <= m_mainCopy.size() && size <= m_mainCopy.size() - offset && !m_mainCopy.empty()) {
    std::memcpy(data, m_mainCopy.data() + offset, size);
    got = size;
    return kErrorSuccess;
  }
  return ReadFullyAt(m_main.Get(), data, size, offset, got);
}

void ScanLogStore::DropMainCopy() {
  m_mainCopy = {};
  m_mainCopyTried = true;
}

std::optional<std::size_t> ScanLogStore::PendingIndex(std::uint32_t recordId) const {
  const std::uint32_t firstPending = m_baseId + m_count - static_cast<std::uint32_t>(m_pending.size()) + 1;
  if (m_pending.empty() || recordId < firstPending || recordId - firstPending >= m_pending.size()) return std::nullopt;
  return recordId - firstPending;
}

std::int32_t ScanLogStore::ReadRecord(std::uint32_t recordId, FoundFileRecord& record) const {
  if (recordId == 0) return kErrorInvalidParameter;
  if (const std::optional<std::size_t> pending = PendingIndex(recordId)) {
    record = m_pending[*pending];
    return kErrorSuccess;
  }
  std::uint8_t bytes[kRecordBytes];
  std::size_t got = 0;
  if (std::int32_t rc = ReadMain(bytes, sizeof bytes, std::uint64_t{recordId - 1} * kRecordBytes, got);
      rc != 0) {
    return rc;
  }
  if (got != kRecordBytes) return kErrorReadFault;
  record = DecodeAt(bytes);
  return kErrorSuccess;
}

std::pair<std::size_t, std::int32_t> ScanLogStore::ReadRecordsOf(const std::vector<std::uint32_t>& ids,
                                                                 std::span<FoundFileRecord> records) const {
  constexpr std::uint32_t kSpanRecords = 65536 / kRecordBytes;
  std::vector<std::pair<std::uint32_t, std::size_t>> order(ids.size());  // (id, index in ids)
  for (std::size_t i = 0; i < ids.size(); ++i) order[i] = {ids[i], i};
  std::sort(order.begin(), order.end());
  std::size_t failedAt = ids.size();
  std::int32_t failure = kErrorSuccess;
  const auto fail = [&](std::size_t index, std::int32_t rc) {
    if (index < failedAt) {
      failedAt = index;
      failure = rc;
    }
  };
  std::vector<std::uint8_t> span;
  for (std::size_t k = 0; k < order.size();) {
    const std::uint32_t first = order[k].first;
    if (first == 0) {
      fail(order[k++].second, kErrorInvalidParameter);
      continue;
    }
    if (const std::optional<std::size_t> pending = PendingIndex(first)) {
      records[order[k++].second] = m_pending[*pending];
      continue;
    }
    // The written records from `first` on whose ids follow each other without a gap.
    std::size_t end = k + 1;
    std::uint32_t last = first;
    while (end < order.size() && order[end].first - last <= 1 && order[end].first - first < kSpanRecords &&
           !PendingIndex(order[end].first)) {
      last = order[end++].first;
    }
    span.resize(std::size_t{last - first + 1} * kRecordBytes);
    std::size_t got = 0;
    const std::int32_t rc = ReadMain(span.data(), span.size(), std::uint64_t{first - 1} * kRecordBytes, got);
    for (; k < end; ++k) {
      const std::size_t at = std::size_t{order[k].first - first} * kRecordBytes;
      if (rc != kErrorSuccess) fail(order[k].second, rc);
      else if (at + kRecordBytes > got) fail(order[k].second, kErrorReadFault);
      else records[order[k].second] = DecodeAt(span.data() + at);
    }
  }
  return {failedAt, failure};
}

std::int32_t ScanLogStore::SetIntactFlag(std::uint32_t recordId, std::uint32_t intactFlag) {
  if (!IsOpen() || recordId == 0 || recordId > StoredRecordCount()) return kErrorInvalidParameter;
  if (const std::optional<std::size_t> pending = PendingIndex(recordId)) {
    m_pending[*pending].intactFlag = intactFlag;
    return kErrorSuccess;
  }
  std::uint8_t bytes[4];
  StoreLe32(bytes, intactFlag);
  DropMainCopy();
  const std::int32_t rc = WriteAllAt(m_main.Get(), bytes, sizeof bytes,
                                     std::uint64_t{recordId - 1} * kRecordBytes + record_layout::kIntactFlag);
  LatchWriteError(rc);
  return rc;
}

const std::vector<std::uint32_t>* ScanLogStore::ListOf(std::uint64_t key) const {
  if (key == 0) return m_relations.empty() ? nullptr : &m_relations.begin()->second;
  const auto it = m_relations.find(key);
  return it == m_relations.end() ? nullptr : &it->second;
}

bool ScanLogStore::IsHiddenPicture(const FoundFileRecord& record) {
  return !record.IsFolder() && record.intactFlag == 0 &&
         ListHasExtension(kPictureTypes, ExtensionOf(record.Name()));
}

void ScanLogStore::SortRecords(std::vector<FoundFileRecord>& list) {
  // Sorted by a compact key (kind, then the lower-cased name) and each 346-byte record moved once:
  // comparing records in place misses the cache on every comparison of a long list.
  std::vector<std::pair<std::string, std::uint32_t>> keys(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    keys[i].first = (list[i].IsFolder() ? '\1' : '\0') + LowerAscii(list[i].Name());
    keys[i].second = static_cast<std::uint32_t>(i);
  }
  std::sort(keys.begin(), keys.end());
  // Place k takes the record at keys[k].second: the records move along the permutation's cycles
  // in place, so a long list is not held twice.
  std::vector<std::uint32_t> from(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) from[k] = keys[k].second;
  keys.clear();
  keys.shrink_to_fit();
  for (std::size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    FoundFileRecord held = list[start];
    std::size_t at = start;
    while (from[at] != start) {
      const std::size_t next = from[at];
      list[at] = list[next];
      from[at] = static_cast<std::uint32_t>(at);
      at = next;
    }
    list[at] = held;
    from[at] = static_cast<std::uint32_t>(at);
  }
}

std::int32_t ScanLogStore::ListChildren(FolderKey key, std::vector<FoundFileRecord>& list) {
  if (!IsOpen()) return kErrorSuccess;
  const auto* ids = ListOf(RelationKey(key.ownKey, static_cast<std::uint32_t>(key.depth)));
  std::int32_t result = kErrorSuccess;
  if (ids != nullptr) {
    // Room for them at once: a large folder's list is not copied again and again as it grows.
    if (const std::size_t needed = list.size() + ids->size(); needed > list.capacity())
      list.reserve(std::max(needed, 2 * list.capacity()));
    // Read in place at the list's end: a large folder's records are held once.
    const std::size_t base = list.size();
    list.resize(base + ids->size());
    const auto [readable, rc] = ReadRecordsOf(*ids, std::span<FoundFileRecord>(list).subspan(base));
    result = rc;
    list.resize(base + readable);
    list.erase(std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(base), list.end(), IsHiddenPicture), list.end());
  }
  if (list.size() > 1) SortRecords(list);
  return result;
}

std::int32_t ScanLogStore::CountBelow(FolderKey key, std::uint32_t& count) {
  count = 0;
  if (!IsOpen()) return kErrorSuccess;
  std::int32_t result = kErrorSuccess;
  std::deque<std::uint64_t> queue{RelationKey(key.ownKey, static_cast<std::uint32_t>(key.depth))};
  // Each key is walked once: a damaged log whose folders name each other cannot make this loop
  // forever or count a folder's files twice.
  std::unordered_set<std::uint64_t> walked;
  while (!queue.empty()) {
    const std::uint64_t taken = queue.front();
    queue.pop_front();
    const auto* ids = ListOf(taken);
    if (ids == nullptr) continue;
    const std::uint64_t real = taken == 0 ? m_relations.begin()->first : taken;
    if (!walked.insert(real).second) continue;
    const std::uint32_t childDepth = static_cast<std::uint32_t>(real >> 32) + 1;
    for (std::uint32_t id : *ids) {
      FoundFileRecord record;
      if (std::int32_t rc = ReadRecord(id, record); rc != 0) {
        if (result == 0) result = rc;
        break;
      }
      if (record.IsFolder()) {
        const std::uint64_t child = RelationKey(record.ownKey, childDepth);
        if (child != 0) queue.push_back(child);
      } else {
        ++count;
      }
    }
  }
  return result;
}

std::int32_t ScanLogStore::WalkRecordBytes(const RawVisitor& take, const PieceVisitor& afterPiece) {
  if (!IsOpen()) return kErrorSuccess;
  const std::uint32_t flushed = m_baseId + m_count - static_cast<std::uint32_t>(m_pending.size());
  const std::uint64_t fileBytes = std::uint64_t{flushed} * kRecordBytes;
  CopyMainOnce();
  std::vector<std::uint8_t> piece(kRecordBufferBytes);
  for (std::uint64_t offset = 0; offset < fileBytes;) {
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), fileBytes - offset));
    if (std::int32_t rc = ReadMain(piece.data(), want, offset, got); rc != 0) return rc;
    if (got == 0) break;
    offset += got;
    for (std::size_t at = 0; got - at >= kRecordBytes; at += kRecordBytes) {
      if (std::int32_t rc = take(piece.data() + at); rc != 0) return rc;
    }
    if (afterPiece) {
      if (std::int32_t rc = afterPiece(offset, fileBytes); rc != 0) return rc;
    }
    if (got < want) break;
  }
  // Pending records are read where they are: a query writes nothing.
  std::uint8_t bytes[kRecordBytes];
  for (const FoundFileRecord& record : m_pending) {
    record.EncodeTo(std::span<std::uint8_t, kRecordBytes>(bytes, kRecordBytes));
    if (std::int32_t rc = take(bytes); rc != 0) return rc;
  }
  return kErrorSuccess;
}

std::int32_t ScanLogStore::FindFolderRecord(std::uint32_t ownKey, FoundFileRecord& record) {
  if (!IsOpen()) return kErrorInvalidParameter;
  constexpr std::int32_t kFound = 1;
  const std::int32_t rc = WalkRecordBytes(
      [&](const std::uint8_t* p) {
        if (LoadLe32(p + record_layout::kOwnKey) != ownKey) return 0;
        record = DecodeAt(p);
        return record.IsFolder() ? kFound : 0;
      },
      nullptr);
  return rc == kFound ? kErrorSuccess : kErrorInvalidParameter;
}

std::int32_t ScanLogStore::ForEachRecord(const RecordVisitor& visit, RecordSet set) {
  return WalkRecordBytes(
      [&](const std::uint8_t* p) {
        const FoundFileRecord record = DecodeAt(p);
        if (set == RecordSet::kListedFiles && (record.IsFolder() || IsHiddenPicture(record))) return 0;
        return visit(record);
      },
      nullptr);
}

std::int32_t ScanLogStore::ForEachChild(FolderKey key, const RecordVisitor& visit) {
  if (!IsOpen()) return kErrorSuccess;
  const auto* ids = ListOf(RelationKey(key.ownKey, static_cast<std::uint32_t>(key.depth)));
  if (ids == nullptr) return kErrorSuccess;
  for (std::uint32_t id : *ids) {
    FoundFileRecord record;
    if (std::int32_t rc = ReadRecord(id, record); rc != 0) return rc;
    if (IsHiddenPicture(record)) continue;
    if (std::int32_t rc = visit(record); rc != 0) return rc;
  }
  return kErrorSuccess;
}

std::size_t ScanLogStore::FiledCount(FolderKey key) const {
  const auto* ids = ListOf(RelationKey(key.ownKey, static_cast<std::uint32_t>(key.depth)));
  return ids == nullptr ? 0 : ids->size();
}

std::int32_t ScanLogStore::ReadRecordById(std::uint32_t recordId, FoundFileRecord& record) {
  if (!IsOpen() || recordId == 0 || recordId > StoredRecordCount()) return kErrorInvalidParameter;
  return ReadRecord(recordId, record);
}

std::optional<std::uint64_t> ScanLogStore::KeyHolding(std::uint32_t recordId) {
  if (!m_lookupsValid) {
    m_keyOfRecord.clear();
    m_dirInfoOfKey.clear();
    // Keys in ascending order, first one wins: the same answer as walking the map for each query.
    for (const auto& [key, ids] : m_relations) {
      for (std::uint32_t id : ids) m_keyOfRecord.emplace(id, key);
    }
    for (std::size_t i = 0; i < m_dirInfo.size(); ++i) m_dirInfoOfKey.emplace(m_dirInfo[i].ownKey, i);
    m_lookupsValid = true;
  }
  const auto it = m_keyOfRecord.find(recordId);
  if (it == m_keyOfRecord.end()) return std::nullopt;
  return it->second;
}

std::int32_t ScanLogStore::FolderPath(const FoundFileRecord* record, std::string& path) {
  path.clear();
  std::vector<FoundFileRecord> chain;
  const std::int32_t rc = AncestorChain(record, chain);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path.append(it->Name());
    path.push_back('/');
  }
  return rc;
}

std::int32_t ScanLogStore::AncestorChain(const FoundFileRecord* record, std::vector<FoundFileRecord>& list) {
  if (record == nullptr) return kErrorInvalidParameter;
  if (!IsOpen() || m_relations.empty()) return kErrorSuccess;
  const std::uint64_t rootKey = m_relations.begin()->first;
  // A damaged log can chain folders into a loop: every record is visited once.
  std::unordered_set<std::uint32_t> visited{record->recordId};
  std::uint32_t current = record->recordId;
  for (;;) {
    const std::optional<std::uint64_t> key = KeyHolding(current);
    if (!key || *key == rootKey) return kErrorSuccess;
    const auto parent = static_cast<std::uint32_t>(*key);
    FoundFileRecord ancestor;
    if (const auto named = m_dirInfoOfKey.find(parent); named != m_dirInfoOfKey.end()) {
      const DirInfoEntry& entry = m_dirInfo[named->second];
      ancestor.recordId = entry.recordId;
      ancestor.SetName(entry.name);
    } else if (std::int32_t rc = FindFolderRecord(parent, ancestor); rc != 0) {
      return rc;
    }
    if (!visited.insert(ancestor.recordId).second) return kErrorSuccess;
    list.push_back(ancestor);
    current = ancestor.recordId;
  }
}

std::int32_t ScanLogStore::SearchByType(const std::string& filter, std::vector<FoundFileRecord>& list) {
  if (!IsOpen()) return 0;
  bool othersWanted = filter.find(kOthersFilterText) != std::string::npos;
  const std::uint64_t fileSize = std::uint64_t{StoredRecordCount()} * kRecordBytes;
  std::uint64_t onDisk = 0;
  if (FileSize(m_main.Get(), onDisk) != kErrorSuccess) onDisk = 0;
  if (std::max(fileSize, onDisk) > kOthersSearchLimitBytes) othersWanted = false;

  const std::string& known = KnownTypesText();
  struct Verdict {
    bool picture = false;
    bool match = false;
  };
  std::unordered_map<std::string, Verdict> verdicts;
  const auto take = [&](const std::uint8_t* p) {
    if (LoadLe32(p + record_layout::kFolderFlag) != 0) return 0;
    // Tested on the raw bytes; only matches are decoded.
    const auto* name = reinterpret_cast<const char*>(p + record_layout::kName);
    // The name as a decoded record holds it: its last byte is always the terminator.
    const std::string_view extension = ExtensionOf(std::string_view(name, ::strnlen(name, kNameCapacity - 1)));
    // Few distinct extensions occur: each is tested against the lists once.
    auto [verdict, isNew] = verdicts.try_emplace(std::string(extension));
    if (isNew) {
      const std::string dotted = "." + LowerAscii(extension);
      verdict->second.picture = !extension.empty() && kPictureTypes.find(dotted) != std::string_view::npos;
      verdict->second.match = extension.empty() ? othersWanted
                                                : filter.find(dotted) != std::string::npos ||
                                                      (othersWanted && known.find(dotted) == std::string::npos);
    }
    if (verdict->second.picture && LoadLe32(p + record_layout::kIntactFlag) == 0) return 0;  // hidden picture
    if (verdict->second.match) list.push_back(DecodeAt(p));
    return 0;
  };
  const auto afterPiece = [&](std::uint64_t done, std::uint64_t) {
    if (m_listCallback == nullptr) return 0;
    return m_listCallback(m_listUser, static_cast<std::int32_t>(done * 100 / std::max<std::uint64_t>(fileSize, 1))) != 0
               ? 1
               : 0;
  };
  (void)WalkRecordBytes(take, afterPiece);
  SortRecords(list);
  return 1;
}

}  // namespace palisade::scanlog
