#include "engine/found_name.h"

#include "engine/found_file_record.h"

namespace palisade {

std::string SafeFileName(std::string_view name) {
  std::string safe(name);
  // Control characters (ESC, BEL, CR, LF ...) would act on the terminal that lists the folder.
  for (char& c : safe) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
#if defined(_WIN32)
    // There ":" names a stream of the file before it: "photo.jpg:thumb" would not be a file.
    if (c == ':') c = '_';
#endif
  }
  if (safe.empty() || safe == ".") return "_";
  if (safe == "..") return "__";
  if (safe.size() > kMaxComponentBytes) {
    const std::size_t dot = safe.find_last_of('.');
    std::string extension = dot != std::string::npos && dot > 0 && safe.size() - dot <= 16 ? safe.substr(dot) : "";
    const std::string_view base = CutAtCharacterBoundary(std::string_view(safe).substr(0, safe.size() - extension.size()),
                                                         kMaxComponentBytes - extension.size());
    safe = std::string(base) + extension;
  }
  return safe;
}

std::string SafeFolderPath(std::string_view folderPath) {
  std::string out;
  std::size_t start = 0;
  while (start <= folderPath.size()) {
    std::size_t end = folderPath.find('/', start);
    if (end == std::string_view::npos) end = folderPath.size();
    const std::string_view part = folderPath.substr(start, end - start);
    if (!part.empty()) out += SafeFileName(part) + "/";
    start = end + 1;
  }
  return out;
}

}  // namespace palisade
