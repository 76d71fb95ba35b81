#include "imaging/image_paths.h"

// The Windows checks are in image_paths_win32.cpp.
#if !defined(_WIN32)

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <optional>

#include "imaging/image_destination.h"
#include "platform/fuse_daemons.h"
#include "storage/block_sysfs.h"

namespace palisade {

namespace {

// What a path names: the file, when it exists, and the folder it is (or would be) in.
struct Identity {
  bool exists = false;
  struct stat file {};
  bool folderKnown = false;
  std::string name;  // the folder resolved, then the last part of the path
};

Identity IdentityOf(const std::string& path) {
  Identity id;
  id.exists = ::stat(path.c_str(), &id.file) == 0;
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char resolved[PATH_MAX];
  id.folderKnown = ::realpath(folder.c_str(), resolved) != nullptr;
  id.name = (id.folderKnown ? std::string(resolved) : folder) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
  return id;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Two paths name one file: the same inode, or (while neither exists) the same resolved name.
bool SamePath(const Identity& a, const Identity& b) {
  if (a.exists && b.exists) return SameFile(a.file, b.file);
  return !a.exists && !b.exists && a.name == b.name;
}

// The file behind a loop device (by its sysfs name).
std::optional<struct stat> LoopBackingFile(const std::string& disk, const std::string& sysRoot) {
  if (disk.empty()) return std::nullopt;
  std::ifstream in(sysRoot + "/block/" + disk + "/loop/backing_file");
  std::string path;
  if (!std::getline(in, path) || path.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

}  // namespace

std::string CheckImagingPaths(NativeHandle sourceFd, const ImagingPaths& paths, const std::string& sysRoot) {
  const Identity image = IdentityOf(paths.image);
  const Identity map = IdentityOf(paths.map);
  const Identity digest = IdentityOf(paths.digest);
  // A FIFO or a device as the map would block the run or be written over; it is refused before
  // anything is opened.
  if (map.exists && !S_ISREG(map.file.st_mode))
    return paths.map + " is not a regular file; a map is read and written only as a file of its own";
  if (SamePath(image, map)) return "--to and --map name the same file (" + paths.map + "); the map goes beside the image";
  if (SamePath(image, digest) || SamePath(map, digest)) return paths.digest + " is needed for the image's digest";

  struct stat source {};
  if (sourceFd < 0 || ::fstat(sourceFd, &source) != 0) return {};
  const bool device = S_ISBLK(source.st_mode);
  const std::optional<struct stat> backing =
      device ? LoopBackingFile(WholeDiskNameOf(sysRoot, major(source.st_rdev), minor(source.st_rdev)), sysRoot)
             : std::nullopt;
  const std::pair<const Identity*, const std::string*> written[] = {
      {&image, &paths.image}, {&map, &paths.map}, {&digest, &paths.digest}};
  for (const auto& [id, path] : written) {
    if (id->exists && !device && SameFile(id->file, source)) return *path + " is the source itself";
    if (id->exists && device && S_ISBLK(id->file.st_mode) && id->file.st_rdev == source.st_rdev)
      return *path + " is the source itself";
    if (id->exists && backing && SameFile(id->file, *backing))
      return *path + " is the file behind the source's loop device: writing it would destroy the source";
    // A folder on the file system the source itself carries, or one whose disk is a loop device
    // over the source file (also through a FUSE mount, whose mount names that disk).
    DestinationFacts facts;
    if (DescribeDestination(*path, facts) != 0) continue;
    // A FUSE file system whose daemon reads the source (fusefat over the image) writes into it,
    // whatever its mount names.
    if (facts.fileSystem.rfind("FUSE", 0) == 0 && FuseDaemonHolds(source))
      return *path + " lies on a file system served from the source: writing there would change the source";
    if (facts.wholeDisk.empty()) continue;
    if (device && facts.wholeDisk == WholeDiskNameOf(sysRoot, major(source.st_rdev), minor(source.st_rdev)))
      return *path + " lies on the source: an image is never written to the medium being copied";
    const std::optional<struct stat> mountedFrom = LoopBackingFile(facts.wholeDisk, sysRoot);
    if (!device && mountedFrom && SameFile(*mountedFrom, source))
      return *path + " lies on a file system mounted from the source: writing there would change the source";
  }
  return {};
}

}  // namespace palisade

#endif
