#include "engine/fat/dir_plausibility.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/fat/long_name.h"

namespace palisade::fat {

namespace {

// A long name's other parts (20 parts at most) and its short entry.
constexpr std::size_t kLongNameLookAhead = kMaxLongNameEntries;

// A time that cannot be decoded comes back as 0, which lies below the lower bound and so fails
// here too.
bool InLiveRange(std::uint64_t time) { return time >= kEarliestLiveTime && time <= kLatestLiveTime; }

std::optional<DirEntry> EntryAt(std::span<const std::uint8_t> block, std::size_t index) {
  DirEntry entry;
  // An index equal to the entry count passes the first comparison, but fewer than 32 bytes remain
  // there and decoding fails. Asking for the follower of the last entry therefore gives nullopt,
  // and subspan is never given an offset past the end.
  if (index > block.size() / kDirEntryBytes || !DecodeDirEntry(block.subspan(index * kDirEntryBytes), entry)) {
    return std::nullopt;
  }
  return entry;
}

// Rules for an ordinary (short) entry inside a block.
bool IsSoundShortEntry(const DirEntry& e) {
  if (!e.IsVolumeLabel() && DecodeCreationTime(e) == 0) return false;
  for (std::uint8_t b : e.name) {
    if (b < 0x20 || b == '.') return false;
  }
  // Names are padded at their end: nothing but spaces may follow a space, in the base and in the
  // extension alike.
  const auto paddedRight = [&e](std::size_t from, std::size_t to) {
    bool seenSpace = false;
    for (std::size_t i = from; i < to; ++i) {
      if (e.name[i] == ' ') seenSpace = true;
      else if (seenSpace) return false;
    }
    return true;
  };
  // The two fields are padded separately: "AB      TXT" passes although spaces precede the
  // extension, while "A B     TXT" fails on the B.
  if (!paddedRight(0, 8) || !paddedRight(8, 11)) return false;
  // Double-byte names: a byte of 0x80 or above that opens a pair needs a second one.
  for (std::size_t i = e.IsDeleted() ? 1 : 0; i < 10;) {
    if (e.name[i] >= 0x80) {
      if (e.name[i + 1] < 0x80) return false;
      i += 2;
    } else {
      i += 1;
    }
  }
  return true;
}

// The case byte holds only its two flags; creation hundredths run to 199 (two seconds).
bool SoundSmallFields(std::uint8_t caseByte, std::uint8_t hundredths) {
  return (caseByte & ~(kCaseLowerBase | kCaseLowerExtension) & 0xFF) == 0 && hundredths <= 199;
}

// What an entry without the archive or folder bit must show: the fields every writer fills hold
// values they can hold (write time always set, creation and access dates unset or real), and a
// file's clusters and size fit the volume.
bool SoundFieldsWithoutArchiveBit(const DirEntry& e, const VolumeBounds& volume) {
  if (!SoundSmallFields(e.caseFlags, e.creationHundredths) || DecodeWriteTime(e) == 0) return false;
  if ((e.creationDate != 0 || e.creationTime != 0) && DecodeCreationTime(e) == 0) return false;
  if (e.accessDate != 0 && DecodeAccessDate(e) == 0) return false;
  const std::uint32_t cluster = e.FullCluster();
  if (e.size != 0 && cluster < 2) return false;
  if (volume.lastCluster != 0 && cluster > volume.lastCluster) return false;
  return volume.dataBytes == 0 || e.size <= volume.dataBytes;
}

}  // namespace

bool IsDotPair(const DirEntry& first, const DirEntry& second) {
  // Times are compared after decoding, so two invalid ones, both 0, count as equal.
  return first.name[0] == '.' && first.IsFolder() && first.size == 0 && second.name[0] == '.' &&
         second.name[1] == '.' && second.IsFolder() && second.size == 0 &&
         DecodeCreationTime(first) == DecodeCreationTime(second) && DecodeAccessDate(first) == DecodeAccessDate(second) &&
         DecodeWriteTime(first) == DecodeWriteTime(second);
}

bool HasBadShortNameChar(const DirEntry& entry) {
  static constexpr char kForbidden[] = "\\/:*?\"<>|.";
  for (std::size_t i = entry.IsDeleted() ? 1 : 0; i < entry.name.size(); ++i) {
    const std::uint8_t b = entry.name[i];
    if (b < 0x20 || (b >= 'a' && b <= 'z') || std::memchr(kForbidden, b, sizeof kForbidden - 1) != nullptr) return true;
  }
  return false;
}

bool IsPlausibleDirEntry(const DirEntry& e, const DirEntry* next, const VolumeBounds& volume) {
  if (next != nullptr && IsDotPair(e, *next)) return true;
  const std::uint8_t a = e.attributes;
  const bool folder = e.IsFolder();
  const bool deleted = e.IsDeleted();
  if (!folder && e.size == 0 && (e.clusterHigh != 0 || e.clusterLow != 0)) return false;
  if (a == kAttrVolumeLabel) {
    if (e.size != 0 || e.clusterHigh != 0 || e.clusterLow != 0) return false;
  } else if ((a & kAttrVolumeLabel) != 0 && a != kAttrLongName) {
    return false;
  }
  if (folder && (a & kAttrReadOnly) != 0) return false;
  if (a > 0x3F) return false;
  if (a == kAttrLongName) {
    if (!deleted && (e.FirstByte() & ~0x40 & 0xFF) > kMaxLongNameEntries) return false;
  } else {
    if (!deleted && !folder &&
        (!InLiveRange(DecodeCreationTime(e)) || !InLiveRange(DecodeAccessDate(e)) || !InLiveRange(DecodeWriteTime(e)))) {
      return false;
    }
    if (a != kAttrVolumeLabel && HasBadShortNameChar(e)) return false;
  }
  if (!deleted && folder && e.size != 0) return false;
  if (a == kAttrLongName && e.clusterLow != 0) return false;
  if (a == kAttrVolumeLabel || a == kAttrLongName || (a & (kAttrFolder | kAttrArchive)) != 0) return true;
  return SoundFieldsWithoutArchiveBit(e, volume);
}

bool IsPlausibleDirEntryAt(std::span<const std::uint8_t> block, std::size_t index, const VolumeBounds& volume) {
  const std::optional<DirEntry> entry = EntryAt(block, index);
  if (!entry) return false;
  const std::optional<DirEntry> next = EntryAt(block, index + 1);
  return IsPlausibleDirEntry(*entry, next ? &*next : nullptr, volume);
}

bool MayOpenDirectoryUnit(std::span<const std::uint8_t> block) {
  if (block.size() < kDirEntryBytes) return true;
  const std::uint8_t* e = block.data();
  if (e[0] == 0) return false;
  // A "." and ".." pair (folders of size 0) is judged by the whole test: its names would fail the
  // rules below, and nothing else may begin with a full stop.
  if (e[0] == '.') {
    return block.size() >= 2 * kDirEntryBytes && (e[11] & kAttrFolder) != 0 && e[28] == 0 && e[29] == 0 &&
           e[30] == 0 && e[31] == 0 && e[32] == '.' && e[33] == '.';
  }
  const std::uint8_t a = e[11];
  if (a > 0x3F) return false;
  if (a == kAttrLongName) return e[26] == 0 && e[27] == 0;
  if (a == kAttrVolumeLabel) return true;
  if ((a & kAttrVolumeLabel) != 0) return false;
  if ((a & (kAttrFolder | kAttrArchive)) == 0 && !SoundSmallFields(e[12], e[13])) return false;
  static constexpr char kForbidden[] = "\\/:*?\"<>|.";
  for (std::size_t i = e[0] == kDeletedMark ? 1 : 0; i < 11; ++i) {
    const std::uint8_t b = e[i];
    if (b < 0x20 || (b >= 'a' && b <= 'z') || std::memchr(kForbidden, b, sizeof kForbidden - 1) != nullptr) return false;
  }
  return true;
}

bool IsFatDirectoryUnit(const std::uint8_t* buffer, std::size_t length, const VolumeBounds& volume) {
  if (length < kDirEntryBytes) return true;
  const std::span<const std::uint8_t> block(buffer, length);
  if (!MayOpenDirectoryUnit(block)) return false;
  const std::size_t count = length / kDirEntryBytes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::span<const std::uint8_t> raw = block.subspan(i * kDirEntryBytes, kDirEntryBytes);
    const std::optional<DirEntry> entry = EntryAt(block, i);
    const std::optional<DirEntry> next = EntryAt(block, i + 1);
    if (raw[0] == 0) {
      if (i == 0) return false;
      return std::all_of(block.begin() + static_cast<std::ptrdiff_t>(i * kDirEntryBytes), block.end(),
                         [](std::uint8_t b) { return b == 0; });
    }
    // A folder's first block opens with "." and ".."; their names would fail the short-name rules.
    if (next && IsDotPair(*entry, *next)) {
      ++i;
      continue;
    }
    if (!IsPlausibleDirEntry(*entry, next ? &*next : nullptr, volume)) return false;
    if (std::memcmp(raw.data() + 1, raw.data() + 17, 14) == 0) return false;  // a repeating fill pattern
    if (entry->IsLongName()) {
      const std::uint8_t checksum = raw[13];
      for (std::size_t j = i + 1; j <= i + kLongNameLookAhead && j < count; ++j) {
        if (!IsPlausibleDirEntryAt(block, j, volume)) return false;
        const std::optional<DirEntry> follower = EntryAt(block, j);
        if (follower->IsLongName()) {
          if (block[j * kDirEntryBytes + 13] != checksum) return false;
          continue;
        }
        if (!follower->IsDeleted() && LfnChecksum(std::span<const std::uint8_t, 11>(follower->name)) != checksum) {
          return false;
        }
        break;
      }
      continue;
    }
    if (!IsSoundShortEntry(*entry)) return false;
  }
  return true;
}

}  // namespace palisade::fat
