/*
 * Builds a plain file name for an image from the device name, an optional volume label and a date.
 * ImageNameOn depends on its arguments alone, and ProposedImageName calls it with the current
 * local date.
 */
#include "imaging/image_name.h"

#include <ctime>

namespace palisade {

namespace {

// Goes byte by byte, so a letter that takes two bytes in UTF-8 becomes two underscores.
std::string Plain(const std::string& text) {
  std::string plain;
  for (char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.';
    plain += kept ? c : '_';
  }
  return plain;
}

// "card.img" -> "card": an image's own extension does not go into the new image's name.
std::string Stem(std::string name) {
  for (const char* extension : {".img", ".IMG", ".iso", ".ISO", ".raw", ".dd"}) {
    const std::string e = extension;
    // The size test keeps a name that is nothing but ".img" from becoming empty.
    if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
      return name.substr(0, name.size() - e.size());
    }
  }
  return name;
}

}  // namespace

std::string ImageNameOn(const std::string& deviceName, const std::string& label, const std::string& date) {
  std::string device = deviceName.empty() ? std::string("disk") : deviceName;
  // A volume inside an image file is "card.img:p1".
  const std::size_t colon = device.find(':');
  // "card.img:p1" is cut at the colon, loses ".img" and becomes "card-p1".
  device = colon == std::string::npos ? Stem(device) : Stem(device.substr(0, colon)) + "-" + device.substr(colon + 1);
  std::string name = Plain(device);
  if (!label.empty()) name += "-" + Plain(label);
  name += "-" + date + ".img";
  // The name is never empty here, since the date part was just added.
  if (name[0] == '.' || name[0] == '-') name = "_" + name;
  return name;
}

std::string ProposedImageName(const std::string& deviceName, const std::string& label, std::uint64_t /*bytes*/) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return ImageNameOn(deviceName, label, date);
}

}  // namespace palisade
