// The image destination's facts on Windows: the volume a folder lies on (GetVolumePathNameW), its
// file system (GetVolumeInformationW), its free space, and the physical drive under it.

#include <string>

#include "imaging/image_destination.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/windows_devices.h"

namespace palisade {

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string Upper(const std::string& text) {
  std::string out;
  for (char c : text) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

}  // namespace

std::int32_t DescribeImageSource(const std::string& sourcePath, std::uint64_t bytes, ImageSourceFacts& facts) {
  facts = ImageSourceFacts{};
  facts.bytes = bytes;
  // A drive or a volume names the physical drive it is on; an image file is on none that matters.
  if (IsWindowsDevicePath(sourcePath)) facts.wholeDisk = WholeDiskOfPath(sourcePath);
  return kErrorSuccess;
}

std::int32_t DescribeDestination(const std::string& imagePath, DestinationFacts& facts) {
  facts = DestinationFacts{};
  // An existing link may point elsewhere: what counts is where the bytes would go.
  std::string target = imagePath;
  FileInfo info;
  if (StatNoFollow(imagePath, info) == kErrorSuccess && info.kind == FileKind::kLink) {
    if (ResolvePath(imagePath, target) != kErrorSuccess) return kErrorPathNotFound;
  }
  if (std::int32_t rc = ResolvePath(FolderOf(target), facts.folder); rc != kErrorSuccess) return rc;
  if (std::int32_t rc = StatFollow(facts.folder, info); rc != kErrorSuccess) return rc;
  if (info.kind != FileKind::kFolder) return kErrorPathNotFound;
  std::string fileSystem;
  if (VolumeOfFolder(facts.folder, fileSystem, facts.freeBytes)) {
    facts.freeKnown = true;
    facts.fileSystem = Upper(fileSystem);  // FAT32, FAT (12 or 16: Windows does not say), EXFAT, NTFS
  }
  facts.wholeDisk = WholeDiskOfPath(facts.folder);
  return kErrorSuccess;
}

}  // namespace palisade
