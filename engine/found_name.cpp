#include "engine/found_name.h"

#include "engine/found_file_record.h"

namespace palisade {

namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 in any case: Windows opens the device, whatever follows
// the first dot, and also with spaces before that dot.
bool IsWindowsDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  std::string key;
  for (char c : stem) key += upper(c);
  if (key == "CON" || key == "PRN" || key == "AUX" || key == "NUL") return true;
  return key.size() == 4 && (key.starts_with("COM") || key.starts_with("LPT")) && key[3] >= '1' && key[3] <= '9';
}

}  // namespace

NameRules NativeNameRules() {
#if defined(_WIN32)
  return NameRules::kWindows;
#else
  return NameRules::kPosix;
#endif
}

std::string SafeFileName(std::string_view name, NameRules rules) {
  const bool windows = rules == NameRules::kWindows;
  std::string safe(name);
  // Control characters (ESC, BEL, CR, LF ...) would act on the terminal that lists the folder.
  for (char& c : safe) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    // "\" would leave the folder, ":" would write into a stream of the file before it.
    if (windows && std::string_view("\\:<>\"|?*").find(c) != std::string_view::npos) c = '_';
  }
  if (safe.empty() || safe == ".") return "_";
  if (safe == "..") return "__";
  if (windows && IsWindowsDeviceName(safe)) safe = std::string("_") + safe;
  if (safe.size() > kMaxComponentBytes) {
    const std::size_t dot = safe.find_last_of('.');
    std::string extension = dot != std::string::npos && dot > 0 && safe.size() - dot <= 16 ? safe.substr(dot) : "";
    const std::string_view base = CutAtCharacterBoundary(std::string_view(safe).substr(0, safe.size() - extension.size()),
                                                         kMaxComponentBytes - extension.size());
    safe = std::string(base) + extension;
  }
  if (windows) {
    // After the cut, which may end the name in one.
    for (std::size_t i = safe.size(); i > 0 && (safe[i - 1] == '.' || safe[i - 1] == ' '); --i) safe[i - 1] = '_';
  }
  return safe;
}

std::string SafeFolderPath(std::string_view folderPath, NameRules rules) {
  std::string out;
  std::size_t start = 0;
  while (start <= folderPath.size()) {
    std::size_t end = folderPath.find('/', start);
    if (end == std::string_view::npos) end = folderPath.size();
    const std::string_view part = folderPath.substr(start, end - start);
    if (!part.empty()) out += SafeFileName(part, rules) + "/";
    start = end + 1;
  }
  return out;
}

}  // namespace palisade
