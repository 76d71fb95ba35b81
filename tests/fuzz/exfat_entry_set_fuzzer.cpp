// exFAT entry sets from arbitrary bytes: every 32-byte slot parsed as the start of a set, as the
// bytes came and with their checksums made to hold.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/exfat/entry_set.h"
#include "tests/fuzz/exfat_fuzz_input.h"

namespace {

void ParseEverySlot(std::span<const std::uint8_t> bytes) {
  using namespace palisade::exfat;
  for (std::size_t at = 0; at + kEntryBytes <= bytes.size(); at += kEntryBytes) {
    EntrySet set;
    const SetResult result = ParseEntrySet(bytes.subspan(at), set);
    if (result != SetResult::kOk) {
      if (!set.name.empty() || set.entryCount != 0) __builtin_trap();
      continue;
    }
    // 255 UTF-16 units are at most 765 bytes of UTF-8.
    if (set.entryCount < 3 || set.entryCount > kMaxSetEntries || set.name.empty() || set.name.size() > 765) {
      __builtin_trap();
    }
    if (at + set.entryCount * kEntryBytes > bytes.size()) __builtin_trap();
    (void)VolumeLabelOf(bytes.subspan(at));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParseEverySlot(std::span(data, size));
  std::vector<std::uint8_t> fixed(data, data + size);
  palisade::exfat::fuzz::FixSetChecksums(fixed);
  ParseEverySlot(fixed);
  return 0;
}
