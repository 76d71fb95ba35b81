// The NTFS copy path from a run list to copied bytes: the input's run list (decoded as a record's
// would be), its recorded size, cluster size and resident value decide what Recover writes to a file
// and what Extract delivers to memory, over a small medium that is the rest of the input. Whatever
// they hold, a copy never holds more than the size, nor more than the medium, and the byte runs
// the report gives lie inside both.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "engine/ntfs/data_run.h"
#include "engine/ntfs/file_record.h"
#include "engine/ntfs/ntfs_extraction.h"
#include "storage/disk_reader.h"

using namespace palisade;
using namespace palisade::ntfs;

namespace {

constexpr std::size_t kHeaderBytes = 12;  // flags, size (u64), cluster shift, run-list length, folder
constexpr std::size_t kAttributeHeader = 0x40;
constexpr std::size_t kMaxRunList = 400;

struct Scratch {
  Scratch() {
    char name[] = "/tmp/palisade-ntfs-extract-fuzz-XXXXXX";
    if (::mkdtemp(name) != nullptr) path = name;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

std::uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  if (size < kHeaderBytes || scratch.path.empty()) return 0;
  const std::uint8_t flags = data[0];
  const bool resident = (flags & 1) != 0;
  const bool asFolder = (flags & 2) != 0;
  // Sizes up to 2^63 as a damaged record claims them; the copy must clip them, not write them.
  const std::uint64_t recordSize = LoadLe64(data + 1) >> ((flags >> 2) & 0x3F);
  const std::uint32_t bytesPerCluster = 512u << (data[9] % 9);  // 512 B to 128 KiB
  const std::size_t runListBytes = std::min<std::size_t>(data[10] * 2u, std::min(kMaxRunList, size - kHeaderBytes));
  const std::span<const std::uint8_t> runList(data + kHeaderBytes, runListBytes);
  const std::vector<std::uint8_t> medium(data + kHeaderBytes + runListBytes, data + size);

  // A non-resident attribute whose mapping pairs are the input's run list.
  std::vector<std::uint8_t> attribute(kAttributeHeader + runListBytes, 0);
  StoreLe32(attribute.data() + attribute_layout::kLength, static_cast<std::uint32_t>(attribute.size()));
  StoreLe16(attribute.data() + attribute_layout::kRunListOffset, static_cast<std::uint16_t>(kAttributeHeader));
  std::copy(runList.begin(), runList.end(), attribute.begin() + kAttributeHeader);

  DiskReader reader;
  if (OpenSource(reader, std::make_unique<MemoryByteSource>(medium)) != 0) return 0;
  const std::uint64_t mediumBytes = reader.totalSectors * kImageSectorBytes;

  FoundFileRecord file;
  file.SetName("found.bin");
  file.size = recordSize;
  file.bytesPerCluster = bytesPerCluster;
  file.ownKey = 40;
  FoundFileRecord folder = file;
  folder.SetName("folder");
  folder.folderFlag = 1;
  folder.ownKey = 41;

  NtfsDataLookups lookups;
  lookups.readResidentData = [&](const FoundFileRecord&, std::vector<std::uint8_t>& value) {
    if (!resident) return kDataNotResident;
    value.assign(runList.begin(), runList.end());
    return 0;
  };
  lookups.findDataStream = [&](const FoundFileRecord&, DataStream& stream) {
    NtfsGeometry geometry;
    if (MakeNtfsGeometry(512, 1, geometry) != 0) return kErrorInvalidParameter;
    DecodeRunList(attribute, geometry, stream.runs);
    // Some inputs are read as compressed streams: units of 16 clusters through the decoder.
    if (data[9] & 0x80) stream.clustersPerUnit = 16;
    stream.initializedSize = recordSize;
    stream.sizesKnown = true;
    return 0;
  };
  // The folder holds itself, two files of one name and nothing else, as a damaged volume might.
  lookups.listFolder = [&](const FoundFileRecord*, std::int32_t, std::vector<FoundFileRecord>& list) {
    list = {folder, file, file};
    return 0;
  };
  lookups.scanLogFolder = [&] { return scratch.path + "/logs"; };
  CNtfsExtractor extractor(lookups);
  extractor.SetVolume(&reader, kImageSectorBytes);

  const std::string out = scratch.path + "/out";
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  const std::uint64_t bound = std::min(recordSize, resident ? runListBytes : mediumBytes);
  if (asFolder) {
    (void)extractor.Recover(&folder, out, 0);
    for (const char* name : {"/found.bin", "/found(1).bin"}) {
      if (FileSize(out + name) > bound) std::abort();
    }
    if (std::filesystem::exists(out + "/folder/folder")) std::abort();
  } else {
    const std::int32_t rc = extractor.Recover(&file, out, 0);
    const std::uint64_t written = FileSize(out);
    // From runs, success means the whole size (a resident value is copied as it is).
    if (written > bound || (!resident && rc == 0 && written != recordSize)) std::abort();
  }

  std::vector<std::uint8_t> memory(4096, 0);
  std::uint32_t byteCount = static_cast<std::uint32_t>(memory.size());
  std::string path;
  (void)extractor.Extract(&file, path, memory.data(), byteCount, nullptr, nullptr);
  if (byteCount > memory.size() || byteCount > recordSize || !path.empty()) std::abort();

  // Where the report says the data lies: inside the medium, within the size, in file order.
  std::vector<ByteRun> runs;
  if (extractor.ByteRuns(file, runs) == 0) {
    std::uint64_t fileEnd = 0;
    for (const ByteRun& run : runs) {
      if (run.length == 0 || run.fileOffset < fileEnd || run.fileOffset + run.length > recordSize ||
          run.imageOffset > mediumBytes || run.length > mediumBytes - run.imageOffset) {
        std::abort();
      }
      fileEnd = run.fileOffset + run.length;
    }
  }
  return 0;
}
