/*
 * Treats a sectioned settings file as a list of lines in memory and looks up, lists or changes
 * entries in it. ReadText turns the bytes into UTF-8, SplitLines cuts them into lines, and
 * SectionHeader marks where a section begins and the one before it ends. The read functions cut
 * their result to the caller's size as the last step. WriteIniString takes the same path in,
 * changes the list and writes all of it to a new file that is renamed over the old one. Nothing is
 * kept between calls, so each one reads the file again.
 */
#include "shell/ini_file.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/error_codes.h"
#include "platform/file_io.h"
#include "platform/file.h"
#include "platform/utf16_text.h"

namespace palisade::shell {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Text made of blanks only leaves begin == end == size, a position where substr still gives an
// empty string instead of throwing.
std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Only A to Z are folded, whatever the locale; every other byte, those of accented letters
// included, must match exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A UTF-16LE file (after its BOM) as UTF-8.
std::string Utf16LeToUtf8(const std::string& bytes, std::size_t start) {
  std::u16string units;
  // The low byte comes first, so 41 00 gives U+0041. An odd byte at the end has no partner and is
  // dropped.
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return Utf16ToUtf8(units);
}

// Settings and language files are a few KiB; anything past this is not one of them.
constexpr std::size_t kMaxIniBytes = 16u << 20;

// utf8Bom, when given, tells whether a UTF-8 byte-order mark was taken off the front.
std::optional<std::string> ReadText(const std::string& path, bool* utf8Bom = nullptr) {
  // Set before the first return, so the caller has a defined value when the read fails or the text
  // was UTF-16.
  if (utf8Bom != nullptr) *utf8Bom = false;
  std::string bytes;
  if (ReadWholeFile(path, bytes, kMaxIniBytes) != kErrorSuccess) return std::nullopt;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return Utf16LeToUtf8(bytes, 2);
  // Left in place, the mark would stand before the "[" of a first-line header and SectionHeader
  // would not recognise it.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bytes.erase(0, 3);
    if (utf8Bom != nullptr) *utf8Bom = true;
  }
  return bytes;
}

// CR LF, a lone LF and a lone CR each end one line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A final line break adds no empty line: "a\n" gives {"a"} and "a\n\n" gives {"a", ""}.
  // WriteIniString ends each line it writes, so repeated rewrites do not make the file grow.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// "[name]" -> name; nullopt for any other line.
std::optional<std::string> SectionHeader(const std::string& rawLine) {
  const std::string line = Trim(rawLine);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  // The name starts at index 1, so its length is close - 1: in "[ab]" close is 3 and the length 2.
  // Text after the bracket is ignored, and without a closing bracket the rest of the line is the
  // name. "[]" gives an empty name, which still ends the section before it.
  return Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

bool IsContentLine(const std::string& trimmed) { return !trimmed.empty() && trimmed.front() != ';'; }

// Index of the header line of the first section of that name, or nullopt.
std::optional<std::size_t> FindSection(const std::vector<std::string>& lines, const std::string& section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionHeader(lines[i]); name && EqualNoCase(*name, section)) return i;
  }
  return std::nullopt;
}

std::size_t CountChars(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx; counting all others counts each code point
    // once, so the two bytes C3 A9 are one character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Fills a block of zero-terminated lines within bufferChars characters, as a fixed buffer would.
std::vector<std::string> FitBlock(const std::vector<std::string>& lines, std::size_t bufferChars) {
  std::vector<std::string> block;
  // Also keeps bufferChars - 2 below from wrapping around.
  if (bufferChars < 2) return block;
  std::size_t used = 0;
  for (const std::string& line : lines) {
    const std::size_t chars = CountChars(line);
    // One place is for the line's own terminator, one for the block's final one. With 10
    // characters, "abcd" needs 6 and leaves used at 5; "efghij" would need 13, so it is cut to 10
    // - 2 - 5 = 3 characters, "efg".
    if (used + chars + 1 + 1 > bufferChars) {
      const std::size_t room = bufferChars - 2 > used ? bufferChars - 2 - used : 0;
      if (room > 0) block.push_back(CutToChars(line, room));
      break;
    }
    block.push_back(line);
    used += chars + 1;
  }
  return block;
}

}  // namespace

std::string CutToChars(const std::string& text, std::size_t maxChars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the first byte of the character after the last one kept, so that one keeps all
      // its continuation bytes.
      if (chars == maxChars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

// Neither part is trimmed: "a = b = c" gives "a " and " b = c".
IniPair SplitIniLine(const std::string& line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, line};
  return {line.substr(0, eq), line.substr(eq + 1)};
}

std::string ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback, std::size_t bufferChars) {
  // The last place is for the terminator; a size of 0 must not wrap around to a huge limit.
  const std::size_t maxChars = bufferChars > 0 ? bufferChars - 1 : 0;
  const std::optional<std::string> text = ReadText(path);
  if (!text) return CutToChars(fallback, maxChars);
  const std::vector<std::string> lines = SplitLines(*text);
  const std::optional<std::size_t> header = FindSection(lines, section);
  if (!header) return CutToChars(fallback, maxChars);
  for (std::size_t i = *header + 1; i < lines.size() && !SectionHeader(lines[i]); ++i) {
    const std::string trimmed = Trim(lines[i]);
    // SplitIniLine would return a line without "=" as its own key, so it could match the key asked
    // for.
    if (!IsContentLine(trimmed) || trimmed.find('=') == std::string::npos) continue;
    const IniPair pair = SplitIniLine(trimmed);
    if (!EqualNoCase(Trim(pair.key), key)) continue;
    // The value ends at a NUL, as it would in the fixed buffer the caller names.
    std::string value = Trim(pair.text.substr(0, pair.text.find('\0')));
    // The length test keeps a lone quote from serving as both ends. Blanks inside the quotes
    // survive, since trimming came first, and the quotes do not count towards maxChars.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return CutToChars(value, maxChars);
  }
  return CutToChars(fallback, maxChars);
}

std::vector<std::string> ReadIniSection(const std::string& path, const std::string& section, std::size_t bufferChars) {
  const std::optional<std::string> text = ReadText(path);
  if (!text) return {};
  const std::vector<std::string> lines = SplitLines(*text);
  const std::optional<std::size_t> header = FindSection(lines, section);
  if (!header) return {};
  std::vector<std::string> content;
  for (std::size_t i = *header + 1; i < lines.size() && !SectionHeader(lines[i]); ++i) {
    // Leading blanks go; trailing ones stay, since a text may end in a space before what follows it.
    std::string line = lines[i];
    line.erase(0, line.find_first_not_of(" \t") == std::string::npos ? line.size() : line.find_first_not_of(" \t"));
    if (IsContentLine(line)) content.push_back(std::move(line));
  }
  return FitBlock(content, bufferChars);
}

std::vector<std::string> ReadIniSectionNames(const std::string& path, std::size_t bufferChars) {
  const std::optional<std::string> text = ReadText(path);
  if (!text) return {};
  std::vector<std::string> names;
  for (const std::string& line : SplitLines(*text)) {
    // A name that heads two sections is listed twice.
    if (auto name = SectionHeader(line)) names.push_back(*name);
  }
  return FitBlock(names, bufferChars);
}

int WriteIniString(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
  // An "=" in the key would move the split on the next read, a line break in the value would start
  // another line, and a "]" would end the section name early.
  if (section.empty() || key.empty() || key.find('=') != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos || section.find_first_of("[]\r\n") != std::string::npos)
    return kErrorInvalidParameter;
  bool utf8Bom = false;
  const std::optional<std::string> old = ReadText(path, &utf8Bom);
  std::vector<std::string> lines = old ? SplitLines(*old) : std::vector<std::string>{};
  // A single CR LF anywhere makes the whole rewritten file use CR LF.
  const std::string eol = old && old->find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const std::string entry = key + "=" + value;

  if (const std::optional<std::size_t> header = FindSection(lines, section)) {
    std::size_t insertAt = *header + 1;
    bool replaced = false;
    for (std::size_t i = *header + 1; i < lines.size() && !SectionHeader(lines[i]); ++i) {
      const std::string trimmed = Trim(lines[i]);
      if (!IsContentLine(trimmed)) continue;
      // Follows the last content line, so a new key goes in ahead of the blank lines and comments
      // that close the section. With the header at 0, "a=1" at 1 and an empty line at 2, it is
      // inserted at 2.
      insertAt = i + 1;
      if (trimmed.find('=') != std::string::npos && EqualNoCase(Trim(SplitIniLine(trimmed).key), key)) {
        lines[i] = Trim(SplitIniLine(trimmed).key) + "=" + value;  // the file's spelling of the key stays
        replaced = true;
        break;
      }
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
  } else {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  }

  // The mark goes back in front: dropping it would make whatever followed it the file's first bytes.
  std::string out = utf8Bom ? "\xEF\xBB\xBF" : "";
  for (const std::string& line : lines) out += line + eol;

  // Write beside the file and rename over it, so that a failed write never loses the old file.
  FileHandle fd;
  std::string temp;
  // The temporary name extends the path itself, which keeps both files in one folder, so the
  // rename need not cross file systems.
  if (std::int32_t rc = CreateUniqueFile(path + ".", fd, temp); rc != kErrorSuccess) return rc;
  int rc = WriteAll(fd.Get(), out.data(), out.size());
  // The flush comes before the rename, so the old file is not replaced until the new bytes have
  // been flushed. Each step runs only if those before it succeeded, and rc keeps the first error.
  if (rc == kErrorSuccess) rc = FlushAll(fd.Get());
  FileInfo existing;
  // The rename brings in a new file, so the old one's permissions have to be carried over.
  const std::uint32_t mode = StatFollow(path, existing) == kErrorSuccess ? existing.permissions : 0644;
  if (rc == kErrorSuccess) rc = SetPermissions(fd.Get(), mode);
  fd.Reset();
  if (rc == kErrorSuccess) rc = RenameReplacing(temp, path);
  if (rc != kErrorSuccess) (void)RemoveFile(temp);
  return rc;
}

}  // namespace palisade::shell
