#pragma once
// The checks that keep an imaging run from destroying what it reads. The image, its map and its
// digest file are compared with the source by identity (device and inode, so that no spelling of
// a path gets past them), with the file behind a loop device when the source is one, and with the
// file system the source carries when it is mounted; and the image and the map must not be one
// file. They hold whatever the user confirmed: replacing an existing image never replaces these.

#include <string>

#include "platform/file.h"

namespace palisade {

struct ImagingPaths {
  std::string image;
  std::string map;
  std::string digest;
};

// "" when the run may open its files, else why not, in words. sourceFd is the open source;
// sysRoot is "/sys" (tests give a tree of their own).
[[nodiscard]] std::string CheckImagingPaths(NativeHandle sourceFd, const ImagingPaths& paths, const std::string& sysRoot = "/sys");

}  // namespace palisade
