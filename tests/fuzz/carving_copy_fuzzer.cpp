// Copying a carved file out of arbitrary bytes: the record's first unit, size and name come from
// the input, the rest is the disk. The copy goes to memory (a name that no preview file is kept
// for), through the same piece-by-piece read as a recovery.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "engine/carving/file_type_recovery.h"
#include "tests/fuzz/fuzz_scan_folders.h"

using namespace palisade;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 13) return 0;
  const std::uint32_t unit = (data[0] & 0x80) != 0 ? 4096 : 512;
  FoundFileRecord record{};
  record.entrySector = LoadLe32(data + 1) & 0xFFFF;
  record.size = LoadLe64(data + 5) & 0x3FFFFFF;  // up to 64 MiB: more than any input holds
  record.engineKind = EngineKind::kFileType;
  record.SetName("1.ttf");
  const std::vector<std::uint8_t> disk(data + 13, data + size);
  CFileTypeRecovery engine{palisade::fuzz::ScanFolders()};
  if (engine.OpenBytes(std::make_unique<MemoryByteSource>(disk), unit, 0) != 0) return 0;
  std::vector<std::uint8_t> memory(static_cast<std::size_t>(data[0] & 0x7F) * 1024 + 1);
  std::uint32_t bytes = static_cast<std::uint32_t>(memory.size());
  std::string path;
  (void)engine.Extract(&record, path, memory.data(), bytes, nullptr, nullptr);
  if (bytes > memory.size() || !path.empty()) __builtin_trap();  // never past the caller's buffer
  return 0;
}
