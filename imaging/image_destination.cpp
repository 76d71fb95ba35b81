/*
 * Judges a folder as the place for an image from two sets of facts, one about the source and one
 * about the destination. The describing functions ask the system (stat, realpath, statvfs, the
 * mount table) and fill the facts. CheckDestination then only compares them, and
 * DestinationProblemText turns its verdict and the same facts into a sentence for the user. The
 * describing half is compiled only outside Windows, the check and the text everywhere.
 */
#include "imaging/image_destination.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#endif

#include <climits>
#include <cstdlib>

#include "platform/error_codes.h"
#include "shell/display_text.h"
#if !defined(_WIN32)
#include "storage/block_sysfs.h"
#include "storage/disk_reader.h"
#include "storage/mount_table.h"
#endif

namespace palisade {

#if !defined(_WIN32)
namespace {

// Major 8 and minor 17 give "8:17", the form in which mount table entries are compared below.
std::string DevNumber(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

// Works on the text alone: "card.img" gives ".", "/card.img" gives "/" and "/mnt/a/card.img" gives
// "/mnt/a".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace
#endif

DestinationProblem CheckDestination(const ImageSourceFacts& source, const DestinationFacts& destination,
                                    std::uint64_t bytesNeeded) {
  // Two empty names must not count as a match, or copying an image file to a folder with no known
  // disk would be refused.
  if (!source.wholeDisk.empty() && source.wholeDisk == destination.wholeDisk) return DestinationProblem::kOnSourceDisk;
  const std::string& fs = destination.fileSystem;
  if (fs.find("FAT32") != std::string::npos) {
    // The size limits are held against the whole image even when bytesNeeded is smaller, because
    // the finished file has that size. 4294967296 bytes are refused here, 4294967295 pass.
    if (source.bytes > kFat32LargestFile) return DestinationProblem::kFat32TooLarge;
  } else if (fs.find("FAT") != std::string::npos && fs.find("EXFAT") == std::string::npos) {
    // FAT of a width we could not read still holds no file of 4 GiB.
    if (fs == "FAT" && source.bytes > kFat32LargestFile) return DestinationProblem::kFat32TooLarge;
    if (fs != "FAT" && source.bytes > kFat16LargestImage) return DestinationProblem::kFatTooLarge;
  }
  if (destination.freeKnown && destination.freeBytes < bytesNeeded) return DestinationProblem::kNotEnoughSpace;
  return DestinationProblem::kNone;
}

#if !defined(_WIN32)
std::int32_t DescribeImageSource(const std::string& sourcePath, std::uint64_t bytes, ImageSourceFacts& facts) {
  facts = ImageSourceFacts{};
  facts.bytes = bytes;
  struct stat st {};
  if (::stat(sourcePath.c_str(), &st) != 0) return LastErrorCode();
  // st_rdev is the device the node stands for; st_dev would be the file system the node itself
  // lies on.
  if (S_ISBLK(st.st_mode)) facts.wholeDisk = WholeDiskNameOf("/sys", major(st.st_rdev), minor(st.st_rdev));
  return kErrorSuccess;
}

std::int32_t DescribeDestination(const std::string& imagePath, DestinationFacts& facts) {
  facts = DestinationFacts{};
  char resolved[PATH_MAX];
  // An existing path may be a link to a file elsewhere: what counts is where the bytes would go.
  std::string target = imagePath;
  struct stat link {};
  if (::lstat(imagePath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (::realpath(imagePath.c_str(), resolved) == nullptr) return kErrorPathNotFound;  // a link to nowhere
    target = resolved;
  }
  // The folder is resolved and not the image, since a new image does not exist yet and realpath
  // fails on a missing path.
  const std::string folder = FolderOf(target);
  if (::realpath(folder.c_str(), resolved) == nullptr) return LastErrorCode();
  facts.folder = resolved;
  struct stat st {};
  if (::stat(facts.folder.c_str(), &st) != 0) return LastErrorCode();
  if (!S_ISDIR(st.st_mode)) return kErrorPathNotFound;

  struct statvfs vfs {};
  // A failure here does not end the description: freeKnown stays false and CheckDestination skips
  // the space test.
  if (::statvfs(facts.folder.c_str(), &vfs) == 0) {
    facts.freeKnown = true;
    // f_bavail counts the blocks open to unprivileged users in units of f_frsize, so 1000 blocks
    // of 4096 bytes give 4096000.
    facts.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }

  // The mount the folder lies on, by its device number; FUSE and btrfs mounts carry anonymous
  // numbers, and their source names the block device.
  const std::string devNumber = DevNumber(st.st_dev);
  const MountEntry* mount = nullptr;
  const std::vector<MountEntry> table = ReadMountTable();
  for (const MountEntry& entry : table) {
    if (entry.devNumber == devNumber) mount = &entry;  // the last one is the one on top
  }
  dev_t blockDevice = st.st_dev;
  std::string sourcePath;
  if (mount != nullptr) {
    struct stat sourceStat {};
    // A source such as "tmpfs" is no path to a block device, so st_dev stays in use for it.
    if (!mount->source.empty() && mount->source[0] == '/' && ::stat(mount->source.c_str(), &sourceStat) == 0 &&
        S_ISBLK(sourceStat.st_mode)) {
      blockDevice = sourceStat.st_rdev;
      sourcePath = mount->source;
    }
    // Both names cover FAT12, FAT16 and FAT32, so the width is read from the volume itself. When
    // that fails "FAT" stays, and CheckDestination applies only the 4 GiB limit.
    if (mount->fileSystem == "vfat" || mount->fileSystem == "msdos") {
      facts.fileSystem = "FAT";
      std::string width;
      if (!sourcePath.empty() && QueryFileSystemName(sourcePath, width) == kErrorSuccess &&
          width.rfind("FAT", 0) == 0) {
        facts.fileSystem = width;
      }
    } else {
      for (char c : mount->fileSystem) facts.fileSystem += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
  }
  facts.wholeDisk = WholeDiskNameOf("/sys", major(blockDevice), minor(blockDevice));
  return kErrorSuccess;
}

#endif  // the Windows descriptions are in image_destination_win32.cpp

std::string DestinationProblemText(DestinationProblem problem, const ImageSourceFacts& source,
                                   const DestinationFacts& destination) {
  switch (problem) {
    case DestinationProblem::kNone: return {};
    case DestinationProblem::kOnSourceDisk:
      return destination.folder + " lies on " + source.wholeDisk +
             ", the disk being copied: writing there would overwrite what is to be recovered. Choose a folder on "
             "another disk.";
    case DestinationProblem::kFat32TooLarge:
      return "the image (" + SizeText(source.bytes) + ") is too large for the FAT32 file system of " +
             destination.folder + ", which holds files below 4 GB. Choose a folder on another file system.";
    case DestinationProblem::kFatTooLarge:
      return "the image (" + SizeText(source.bytes) + ") is too large for the " + destination.fileSystem +
             " file system of " + destination.folder + " (2 GB at most). Choose a folder on another file system.";
    case DestinationProblem::kNotEnoughSpace:
      return "there is not enough free space in " + destination.folder + " (" + SizeText(destination.freeBytes) +
             " free) for the image (" + SizeText(source.bytes) + ").";
  }
  // Reached only by a value that is none of the enumerators, as each case above returns.
  return {};
}

}  // namespace palisade
