// A scan log read back from whatever a damaged or planted folder holds: the input is split into the
// main file, the relation text and the folder-name file, the log is opened, browsed, streamed and
// cut back. What it lists must name records of its main file, each once.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/file_category.h"
#include "engine/scanlog/scan_log_store.h"

namespace {

const std::string& LogFolder() {
  static const std::string* folder = [] {
    auto* path =
        new std::string(std::filesystem::temp_directory_path() / ("scanlog-fuzz-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(LogFolder(), ignored);
    });
    return path;
  }();
  return *folder;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade;
  if (size < 4) return 0;
  // Two bytes each give the main file's and the relation text's share of the rest.
  const std::size_t rest = size - 4;
  const std::size_t mainBytes = std::min<std::size_t>(rest, (data[0] | (data[1] << 8)) * 7u);
  const std::size_t relationBytes = std::min<std::size_t>(rest - mainBytes, data[2] | (data[3] << 8));
  const std::uint8_t* p = data + 4;
  const std::string folder = LogFolder() + "/";
  WriteFile(folder + "Pro_Fat_1", p, mainBytes);
  WriteFile(folder + "Pro_Fat_1_Relation", p + mainBytes, relationBytes);
  WriteFile(folder + "Pro_Fat_1_DirInfo", p + mainBytes + relationBytes, rest - mainBytes - relationBytes);

  scanlog::ScanLogStore store;
  if (store.OpenLogIn(folder, "Pro_Fat_1") != 0) return 0;
  const std::uint32_t records = store.StoredRecordCount();
  if (records != mainBytes / kRecordBytes) std::abort();
  std::set<std::uint32_t> filed;
  for (const auto& [key, ids] : store.Relations()) {
    if (ids.empty()) std::abort();
    for (std::uint32_t id : ids) {
      if (id == 0 || id > records || !filed.insert(id).second) std::abort();
    }
  }
  if (store.DirInfo().size() > records) std::abort();

  std::vector<FoundFileRecord> list;
  (void)store.ListChildren(FolderKey{0, 0}, list);
  for (const FoundFileRecord& record : list) {
    std::vector<FoundFileRecord> chain;
    (void)store.AncestorChain(&record, chain);
    if (chain.size() > records) std::abort();
  }
  std::uint32_t count = 0;
  (void)store.CountBelow(FolderKey{0, 0}, count);
  if (count > records) std::abort();
  std::size_t streamed = 0;
  (void)store.ForEachRecord([&](const FoundFileRecord&) { return ++streamed, 0; });
  std::vector<FoundFileRecord> typed;
  (void)store.SearchByType(AllTypesFilter() + "|.other", typed);
  if (typed.size() != streamed) std::abort();
  (void)store.TruncateRecords(records / 2);
  if (store.StoredRecordCount() != std::min(records, records / 2)) std::abort();
  for (const auto& [key, ids] : store.Relations()) {
    for (std::uint32_t id : ids) {
      if (id > records / 2) std::abort();
    }
  }
  return 0;
}
