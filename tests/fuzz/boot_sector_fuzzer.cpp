// Detection and the found-file record decoder over arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/found_file_record.h"
#include "engine/fs_detection.h"

// Hands the raw input, even when empty, to three detectors whose answers are dropped, so only a
// crash counts there; the decoded name's length is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)palisade::DetectVolumeKind(bytes);
  (void)palisade::FatBitsOf(bytes);
  (void)palisade::IsBitLockerBootSector(bytes);
  // A fixed-size first() on a shorter span is undefined, so inputs under kRecordBytes skip the
  // decoder.
  if (size >= palisade::kRecordBytes) {
    const auto record = palisade::FoundFileRecord::DecodeFrom(bytes.first<palisade::kRecordBytes>());
    if (record.Name().size() >= palisade::kNameCapacity) __builtin_trap();
  }
  return 0;
}
