// The volume fingerprint over arbitrary first sectors and an arbitrary saved fingerprint file: the
// hash is the same for the same bytes and always 16 hex digits, a saved one matches itself, and a
// damaged saved file is read without fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/volume_fingerprint.h"
#include "storage/disk_reader.h"

using namespace palisade;

namespace {

struct Scratch {
  Scratch() {
    char name[] = "/tmp/palisade-fingerprint-fuzz-XXXXXX";
    if (::mkdtemp(name) != nullptr) path = std::string(name) + "/";
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  if (size < 1 || scratch.path.empty()) return 0;
  const std::uint32_t sectorBytes = (data[0] & 0x80) != 0 ? 4096 : 512;
  const std::uint64_t firstSector = data[0] & 0x0F;
  const std::vector<std::uint8_t> disk(data + 1, data + size);
  DiskReader reader;
  if (OpenSource(reader, std::make_unique<MemoryByteSource>(disk), sectorBytes) != 0) return 0;
  const std::string print = VolumeFingerprint(reader, firstSector, sectorBytes);
  if (print != VolumeFingerprint(reader, firstSector, sectorBytes)) std::abort();
  if (!print.empty() && (print.size() != 16 || print.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    std::abort();
  }

  // The input itself as a saved fingerprint file, then the fingerprint saved over it.
  const std::string file = scratch.path + kFingerprintFileName;
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  (void)FingerprintMatches(scratch.path, print);
  if (!print.empty() && SaveFingerprint(scratch.path, print) == 0 && !FingerprintMatches(scratch.path, print)) {
    std::abort();
  }
  return 0;
}
