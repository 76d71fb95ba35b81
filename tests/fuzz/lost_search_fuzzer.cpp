// The lost-volume search over arbitrary bytes taken as a disk: boot sectors, their backups, the
// MBR and either GPT header with whatever they claim, deep pass and fast pass.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/lost/volume_search.h"
#include "storage/disk_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade;
  const std::size_t sectors = size / kImageSectorBytes;
  if (sectors == 0) return 0;
  const std::vector<std::uint8_t> disk(data, data + sectors * kImageSectorBytes);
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
