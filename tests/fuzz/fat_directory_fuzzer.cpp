// The FAT directory tests and the directory walk with long-name assembly over arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/fat/dir_plausibility.h"
#include "engine/fat/dir_walker.h"
#include "engine/found_file_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade::fat;
  (void)IsFatDirectoryUnit(data, size);
  const std::span<const std::uint8_t> block(data, size);
  LongNameBuffer names;
  // The same buffer over two passes: long names may run across the blocks of one folder.
  for (int pass = 0; pass < 2; ++pass) {
    (void)WalkDirectoryBlock(block, names, [](const WalkedEntry& walked) {
      if (walked.offset % kDirEntryBytes != 0) __builtin_trap();
      palisade::FoundFileRecord record;
      record.SetName(walked.name);
      if (record.Name().size() >= palisade::kNameCapacity) __builtin_trap();
      (void)DecodeCreationTime(walked.entry);
      return true;
    });
  }
  return 0;
}
