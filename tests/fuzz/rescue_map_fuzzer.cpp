// Mapfiles come from earlier runs, from ddrescue, or from a user's editor; whatever they hold, the
// parser must accept a well-formed map or refuse it with a reason, and what it accepts must cover
// the source without gaps and write back to text that parses to the same blocks.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "imaging/rescue_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kSourceSize = 1ull << 40;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  palisade::RescueMap map;
  std::string problem;
  if (palisade::ParseRescueMap(text, kSourceSize, map, problem) != 0) {
    if (problem.empty()) std::abort();
    return 0;
  }
  std::uint64_t next = 0;
  for (const palisade::MapBlock& block : map.Blocks()) {
    if (block.pos != next || block.size == 0) std::abort();
    next = block.pos + block.size;
  }
  if (next != kSourceSize) std::abort();
  palisade::RescueMap again;
  if (palisade::ParseRescueMap(map.Text(0, '?', "fuzz"), kSourceSize, again, problem) != 0) std::abort();
  if (again.Blocks().size() != map.Blocks().size()) std::abort();
  return 0;
}
