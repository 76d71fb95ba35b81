// Every recogniser and every length finder of the carving table over arbitrary bytes, read as a
// small disk through an in-memory reader. The first input byte picks the unit size and the unit
// examined; the rest is the disk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/carving/file_type_recovery.h"
#include "engine/carving/length_finders.h"
#include "engine/carving/matches_extension.h"
#include "engine/carving/signature_table.h"
#include "tests/fuzz/fuzz_scan_folders.h"
#include "storage/disk_reader.h"

using namespace palisade;
using namespace palisade::carving;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t unit = (data[0] & 0x80) != 0 ? 4096 : 512;
  const std::vector<std::uint8_t> disk(data + 1, data + size);
  DiskReader reader;
  if (OpenSource(reader, std::make_unique<MemoryByteSource>(disk), unit) != 0) return 0;
  // Units past the disk's end read as zeros, as a short last unit would be padded.
  const std::uint64_t units = (disk.size() + unit - 1) / unit;
  const std::uint64_t start = units == 0 ? 0 : (data[0] & 0x7F) % units;
  std::vector<std::uint8_t> first(unit, 0);
  const std::size_t offset = static_cast<std::size_t>(start) * unit;
  if (offset < disk.size()) std::copy(disk.begin() + offset, disk.begin() + std::min(disk.size(), offset + unit), first.begin());

  std::vector<std::uint8_t> scratch(kScratchBytes);
  TsExtentList extents;
  CarveContext ctx;
  ctx.unitSize = unit;
  ctx.reader = &reader;
  ctx.scratch = scratch.data();
  ctx.tsExtents = &extents;
  for (const SignatureRow& row : SignatureTable()) {
    ctx.startUnit = ctx.cursor = start;
    ctx.tsFlag = (data[0] & 1) != 0;
    (void)row.format->recognise(ctx, first.data(), first.size());
    (void)MatchesExtension(first.data(), first.size(), row.extension, &reader, unit, start);
    if (row.format->findLength != nullptr) {
      ctx.startUnit = ctx.cursor = start;
      (void)row.format->findLength(ctx, first.data(), first.size());
    }
  }
  (void)IsFileSystemMetadataUnit(first.data(), unit);
  (void)EstimateOleLength(ctx, first.data(), first.size());

  // The carve step itself, as the sector pass calls it (no log open: nothing is stored).
  static CFileTypeRecovery engine{palisade::fuzz::ScanFolders()};
  std::uint64_t advance = 0;
  std::uint64_t found = 0;
  engine.ClearTsExtents();
  (void)engine.CarveUnit(unit, first.data(), unit, start, start, units, 0, reader, advance, found);
  return 0;
}
