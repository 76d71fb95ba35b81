// The lost-volume search over arbitrary bytes taken as a disk: boot sectors, their backups, the
// MBR, its extended chain and either GPT header with whatever they claim, deep pass and fast
// pass; and the label readers over the same bytes taken as a volume of each file system.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/lost/volume_label.h"
#include "engine/lost/volume_search.h"
#include "storage/disk_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade;
  const std::size_t sectors = size / kImageSectorBytes;
  if (sectors == 0) return 0;
  const std::vector<std::uint8_t> disk(data, data + sectors * kImageSectorBytes);
  {
    DiskReader reader;
    if (OpenSource(reader, std::make_unique<MemoryByteSource>(disk)) != 0) return 0;
    for (const lost::LostFileSystem fs : {lost::LostFileSystem::kFat16, lost::LostFileSystem::kFat32,
                                          lost::LostFileSystem::kExFat, lost::LostFileSystem::kNtfs}) {
      lost::LostVolume v;
      v.fileSystem = fs;
      v.sectorCount = sectors;
      (void)lost::ReadVolumeLabel(reader, kImageSectorBytes, v);
    }
  }
  for (const bool deep : {false, true}) {
    DiskReader reader;
    if (OpenSource(reader, std::make_unique<MemoryByteSource>(disk)) != 0) return 0;
    lost::SearchOptions options;
    options.deep = deep;
    lost::SearchReport report;
    (void)lost::SearchLostVolumes(reader, kImageSectorBytes, options, nullptr, nullptr, report);
    for (const lost::LostVolume& v : report.volumes) {
      if (v.firstSector + v.sectorCount > sectors) __builtin_trap();
    }
  }
  return 0;
}
