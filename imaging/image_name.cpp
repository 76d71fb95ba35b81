/*
 * Builds a file name from a device name, an optional label and a size, replacing characters that
 * would break it.
 */
#include "imaging/image_name.h"

#include "shell/display_text.h"

namespace palisade {

namespace {

std::string Safe(const std::string& text) {
  std::string safe;
  for (char c : text) {
    // Unsigned, because where char is signed, UTF-8 bytes from 0x80 up would count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    safe += (c == '/' || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  return safe;
}

}  // namespace

std::string ProposedImageName(const std::string& deviceName, const std::string& label, std::uint64_t bytes) {
  std::string name = Safe(deviceName.empty() ? std::string("disk") : deviceName) + " (";
  if (!label.empty()) name += Safe(label) + ", ";
  name += SizeText(bytes) + ").img";
  if (name[0] == '.') name = "_" + name;
  return name;
}

}  // namespace palisade
