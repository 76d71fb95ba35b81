#pragma once
// A small reader and writer of profile (INI) files with the semantics the program relies on:
// section and key names compare without regard to case, the first section or key of a name wins,
// a line splits at its first "=", and every read is cut to the caller's buffer size, counted in
// characters (code points) with room for the terminators a fixed buffer would hold.
// Files are UTF-8 (a BOM is skipped); UTF-16LE files with a BOM, as Windows editors save them,
// are read as well. Writing rewrites the whole file through a temporary file and a rename.

#include <cstddef>
#include <string>
#include <vector>

namespace palisade::shell {

// The value of key in section, with blanks around it and one pair of enclosing quotes removed;
// fallback when the file, the section or the key is missing. At most bufferChars - 1 characters.
[[nodiscard]] std::string ReadIniString(const std::string& path, const std::string& section,
                                        const std::string& key, const std::string& fallback,
                                        std::size_t bufferChars);

// The lines of a section in file order, leading blanks removed, comments (";") and empty lines left out.
// The block holds every line with its terminator plus a final one within bufferChars characters;
// a line that does not fit is cut and ends the block.
[[nodiscard]] std::vector<std::string> ReadIniSection(const std::string& path, const std::string& section,
                                                      std::size_t bufferChars);

// Section names in file order, under the same block rule.
[[nodiscard]] std::vector<std::string> ReadIniSectionNames(const std::string& path, std::size_t bufferChars);

// Sets key=value in section: replaces the first line of that key, or adds the key at the end of
// the section, or adds the section at the end of the file. 0 or a code (the file is left as it
// was on failure).
[[nodiscard]] int WriteIniString(const std::string& path, const std::string& section, const std::string& key,
                                 const std::string& value);

// Text cut to at most maxChars code points (never inside a UTF-8 sequence).
[[nodiscard]] std::string CutToChars(const std::string& text, std::size_t maxChars);

// Splits a "key=text" line at its first "="; a line without one gives itself as both parts.
struct IniPair {
  std::string key;
  std::string text;
};
[[nodiscard]] IniPair SplitIniLine(const std::string& line);

}  // namespace palisade::shell
