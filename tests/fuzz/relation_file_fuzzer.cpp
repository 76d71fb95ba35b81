// The two side files of a scan log, read back from whatever a damaged disk left: the relation text
// and the folder-name entries. What parses must survive a rewrite unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "engine/scanlog/scan_log_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade;
  scanlog::RelationMap relations;
  scanlog::ParseRelationText(std::string_view(reinterpret_cast<const char*>(data), size), relations);
  scanlog::RelationMap again;
  scanlog::ParseRelationText(scanlog::FormatRelationText(relations), again);
  if (again != relations) std::abort();

  std::vector<scanlog::DirInfoEntry> entries;
  scanlog::ParseDirInfo(std::span<const std::uint8_t>(data, size), entries);
  if (entries.size() != size / scanlog::kDirInfoEntryBytes) std::abort();
  std::vector<scanlog::DirInfoEntry> back;
  scanlog::ParseDirInfo(scanlog::EncodeDirInfoList(entries), back);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Names are cut to 259 bytes on the way out; keys and ids never change.
    if (back[i].ownKey != entries[i].ownKey || back[i].recordId != entries[i].recordId ||
        !entries[i].name.starts_with(back[i].name)) {
      std::abort();
    }
  }
  return 0;
}
