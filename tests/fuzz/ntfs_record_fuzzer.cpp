// NTFS FILE records over arbitrary bytes: the attribute walks, $FILE_NAME and $DATA decoding, run
// lists, and the single-record lookups with the input as a small volume whose $MFT starts at
// sector 0 (so attribute lists point back into the input).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/ntfs/data_run.h"
#include "engine/ntfs/file_record.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "engine/ntfs/record_lookup.h"
#include "storage/disk_reader.h"

using namespace palisade;
using namespace palisade::ntfs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NtfsGeometry geometry;
  if (MakeNtfsGeometry(512, 1, geometry) != 0) return 0;
  std::vector<std::uint8_t> record(data, data + std::min<std::size_t>(size, 1024));
  ApplyFixup(record, geometry);
  WalkRecordAttributes(record, [&](const AttributeHeader& a) {
    (void)ReadFileName(record, a);
    (void)DataAttributeSize(record, a);
    if (a.nonResident) {
      std::vector<DataRun> runs;
      DecodeRunList(AttributeBytes(record, a), geometry, runs);
      (void)MapRecordToSector(7, runs, 0, geometry);
    }
    return true;
  });

  // The whole input as a volume: 64 KiB, its $MFT the first 64 clusters.
  std::vector<std::uint8_t> image(65536, 0);
  std::memcpy(image.data(), data, std::min(size, image.size()));
  DiskReader reader;
  if (OpenSource(reader, std::make_unique<MemoryByteSource>(image)) != 0) return 0;
  const std::vector<DataRun> mftRuns = {{64, 0}};
  const NtfsVolumeView view{&reader, geometry, 0, mftRuns};
  std::vector<DataRun> runs;
  (void)FindAttributeRuns(view, 0, kData, runs);
  std::vector<std::uint8_t> value;
  (void)ReadResidentData(view, 0, value);
  if (value.size() >= 1024) __builtin_trap();
  return 0;
}
