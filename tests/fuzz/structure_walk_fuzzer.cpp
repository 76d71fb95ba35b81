// Every structure walk over arbitrary bytes, as a whole file in memory (the format check) and as
// a disk read through the carve context from a start unit (the carver), whole and start-only.
// The first byte picks the unit size and the start unit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/carving/format_check.h"
#include "engine/carving/signature_table.h"
#include "engine/carving/structure_walk.h"
#include "storage/disk_reader.h"

using namespace palisade;
using namespace palisade::carving;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t unit = (data[0] & 0x80) != 0 ? 4096 : 512;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  const std::vector<std::uint8_t> disk(file.begin(), file.end());
  DiskReader reader;
  if (OpenSource(reader, std::make_unique<MemoryByteSource>(disk), unit) != 0) return 0;
  const std::uint64_t units = (disk.size() + unit - 1) / unit;
  CarveContext ctx;
  ctx.unitSize = unit;
  ctx.reader = &reader;
  const std::uint64_t start = units == 0 ? 0 : (data[0] & 0x7F) % units;

  StructureWalker last = nullptr;
  for (const SignatureRow& row : SignatureTable()) {
    if (row.format->walk == nullptr) continue;
    (void)CheckFormat(row.extension, file);
    if (row.format->walk == last) continue;  // rows of one format share their walk
    last = row.format->walk;
    WalkSource memory(file);
    const Walk whole = row.format->walk(memory);
    if (whole.outcome == Walk::Outcome::kEnd && whole.length > file.size()) __builtin_trap();
    for (const bool startOnly : {false, true}) {
      WalkSource onDisk(ctx, start, row.format->walkLimit);
      onDisk.SetStartOnly(startOnly);
      const Walk walk = row.format->walk(onDisk);
      if (walk.outcome == Walk::Outcome::kEnd && walk.length > onDisk.Limit()) __builtin_trap();
    }
  }
  return 0;
}
