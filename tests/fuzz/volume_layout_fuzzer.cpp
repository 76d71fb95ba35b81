// The disk list over an arbitrary drive image: hostile partition tables (overlapping entries,
// entries past the end, nested extended tables) through libblkid into the gap and numbering rules.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/drive_table.h"
#include "storage/volume_enumerator.h"

namespace {

int DriveFile() {
  static const int fd = [] {
    const int made = ::memfd_create("palisade-fuzz-drive", MFD_CLOEXEC);
    if (made < 0) std::abort();
    ::setenv(palisade::kDrivesVariable, ("/proc/self/fd/" + std::to_string(made)).c_str(), 1);
    return made;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = DriveFile();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  palisade::VolumeEnumerator enumerator;
  if (enumerator.EnumerateVolumes() != 1) __builtin_trap();
  std::vector<palisade::VolumeInfo> list;
  enumerator.ListAllVolumes(list);
  const std::uint64_t sectors = size / 512;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const palisade::VolumeInfo& info = list[i];
    // Every item is numbered in list order; records of one drive come by first sector.
    if (info.letter != i + 1) __builtin_trap();
    if (i > 0 && list[i - 1].firstSector > info.firstSector) __builtin_trap();
    // Nothing reaches past the drive; a gap is larger than one cylinder.
    if (info.firstSector + info.sectorCount > sectors || info.sectorCount == 0) __builtin_trap();
    if (info.kind == palisade::VolumeItemKind::kGap && info.sectorCount <= 255u * 63u) __builtin_trap();
    if (info.kind == palisade::VolumeItemKind::kVolume && info.FsCode == 0) __builtin_trap();
  }
  std::vector<palisade::VolumeInfo> none;
  enumerator.FindRemovedVolumes(list, none);
  if (!none.empty()) __builtin_trap();  // the same bytes again: nothing went
  return 0;
}
