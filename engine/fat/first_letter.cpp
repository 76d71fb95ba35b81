#include "engine/fat/first_letter.h"

namespace palisade::fat {

namespace {

constexpr std::uint32_t kSiblingsNeeded = 2;

// Characters of the short name as shown: base and extension without their padding.
std::uint8_t ShortNameLength(const DirEntry& entry) {
  std::uint8_t base = 8;
  while (base > 0 && entry.name[base - 1] == ' ') --base;
  std::uint8_t extension = 3;
  while (extension > 0 && entry.name[8 + extension - 1] == ' ') --extension;
  if (entry.IsFolder()) extension = 0;
  return static_cast<std::uint8_t>(base + (extension != 0 ? extension + 1 : 0));
}

std::uint8_t Upper(std::uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 'a' + 'A') : b; }

}  // namespace

FirstLetterEvidence::Key FirstLetterEvidence::KeyOf(const DirEntry& entry) {
  return Key{ShortNameLength(entry), entry.name[1], entry.name[2], entry.name[3]};
}

void FirstLetterEvidence::Add(const DirEntry& entry, std::string_view longName) {
  if (entry.IsLongName() || entry.IsVolumeLabel() || entry.IsDotEntry() || entry.IsDotDotEntry()) return;
  std::uint8_t letter = entry.name[0];
  if (entry.IsDeleted()) {
    // Only a plain character of the long name stands for the short name's first byte.
    if (longName.empty() || static_cast<std::uint8_t>(longName[0]) >= 0x80) return;
    letter = Upper(static_cast<std::uint8_t>(longName[0]));
  } else if (letter == 0x05) {
    letter = kDeletedMark;
  }
  Seen& seen = m_seen[KeyOf(entry)];
  if (seen.count != 0 && seen.letter != letter) seen.mixed = true;
  seen.letter = letter;
  ++seen.count;
}

char FirstLetterEvidence::LetterFor(const DirEntry& deleted) const {
  const auto it = m_seen.find(KeyOf(deleted));
  if (it == m_seen.end() || it->second.mixed || it->second.count < kSiblingsNeeded) return kUnknownFirstLetter;
  // Only a letter or digit is told this way: a sibling's 0xE5 or punctuation proves nothing.
  const std::uint8_t letter = it->second.letter;
  const bool plain = (letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9');
  return plain ? static_cast<char>(letter) : kUnknownFirstLetter;
}

std::string ShortNameIn(const DirEntry& entry, const FirstLetterEvidence& folder) {
  return ShortName(entry, entry.IsDeleted() ? folder.LetterFor(entry) : kUnknownFirstLetter);
}

}  // namespace palisade::fat
