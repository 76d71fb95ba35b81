// The imaging checks on Windows: files compared by volume serial number and file index, and a
// destination refused when it lies on the physical drive being copied.

#include "imaging/image_destination.h"
#include "imaging/image_paths.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/windows_devices.h"

namespace palisade {

namespace {

struct Identity {
  bool exists = false;
  FileInfo file;
  std::string name;  // the folder resolved, then the last part of the path
};

Identity IdentityOf(const std::string& path) {
  Identity id;
  id.exists = StatFollow(path, id.file) == kErrorSuccess;
  const std::size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string resolved;
  if (ResolvePath(folder, resolved) != kErrorSuccess) resolved = folder;
  if (!resolved.empty() && resolved.back() != '/' && resolved.back() != '\\') resolved += '/';
  id.name = resolved + path.substr(slash == std::string::npos ? 0 : slash + 1);
  // Windows names are compared without case.
  for (char& c : id.name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return id;
}

bool SamePath(const Identity& a, const Identity& b) {
  if (a.exists && b.exists) return a.file.id == b.file.id;
  return !a.exists && !b.exists && a.name == b.name;
}

}  // namespace

std::string CheckImagingPaths(NativeHandle sourceFd, const ImagingPaths& paths, const std::string&) {
  const Identity image = IdentityOf(paths.image);
  const Identity map = IdentityOf(paths.map);
  const Identity digest = IdentityOf(paths.digest);
  if (map.exists && map.file.kind != FileKind::kRegular)
    return paths.map + " is not a regular file; a map is read and written only as a file of its own";
  if (SamePath(image, map)) return "--to and --map name the same file (" + paths.map + "); the map goes beside the image";
  if (SamePath(image, digest) || SamePath(map, digest)) return paths.digest + " is needed for the image's digest";

  if (sourceFd == kNoHandle) return {};
  // A device has no file identity; a file source does.
  FileInfo source;
  const bool file = StatHandle(sourceFd, source) == kErrorSuccess && source.kind == FileKind::kRegular;
  std::string sourceDisk;
  if (!file) {
    // The device path is not at hand here, only its handle: ask the volume or drive behind it.
    sourceDisk = WholeDiskOfHandle(sourceFd);
  }
  const std::pair<const Identity*, const std::string*> written[] = {
      {&image, &paths.image}, {&map, &paths.map}, {&digest, &paths.digest}};
  for (const auto& [id, path] : written) {
    if (id->exists && file && id->file.id == source.id) return *path + " is the source itself";
    if (sourceDisk.empty()) continue;
    DestinationFacts facts;
    if (DescribeDestination(*path, facts) != kErrorSuccess) continue;
    if (facts.wholeDisk == sourceDisk)
      return *path + " lies on the source: an image is never written to the medium being copied";
  }
  return {};
}

}  // namespace palisade
