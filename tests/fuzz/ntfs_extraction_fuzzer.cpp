// The NTFS copy path from a run list to copied bytes: the input's run list (decoded as a record's
// would be), its recorded size, cluster size, compression and resident value decide the file's
// runs and what the run copier gives, over a small medium that is the rest of the input. Whatever
// they hold, a copy never holds more than the size, nor more than the medium (sparse data aside),
// and the runs it reads lie inside the medium, in file order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/byte_order.h"
#include "engine/file_runs/run_copier.h"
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

// Counts what the copier gives and checks where it says each piece was read.
class CheckingSink final : public RunSink {
 public:
  explicit CheckingSink(std::uint64_t mediumBytes) : m_mediumBytes(mediumBytes) {}
  std::int32_t Take(std::span<const std::uint8_t> bytes, std::span<const ByteRun> from) override {
    for (const ByteRun& run : from) {
      if (run.length == 0 || run.fileOffset < m_lastOffset || run.imageOffset > m_mediumBytes ||
          run.length > m_mediumBytes - run.imageOffset) {
        std::abort();
      }
      m_lastOffset = run.fileOffset;
    }
    m_given += bytes.size();
    return 0;
  }
  [[nodiscard]] std::uint64_t Given() const { return m_given; }

 private:
  std::uint64_t m_mediumBytes;
  std::uint64_t m_lastOffset = 0;
  std::uint64_t m_given = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const std::uint8_t flags = data[0];
  const bool resident = (flags & 1) != 0;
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
  CNtfsExtractor extractor(lookups);
  extractor.SetVolume(&reader, kImageSectorBytes);

  FileRuns runs;
  if (extractor.FileRunsOf(file, runs) != 0) return 0;
  // A copy of the whole file, and one cut to 4 KiB as a preview into memory takes it.
  for (const std::uint64_t limit : {recordSize, std::min<std::uint64_t>(recordSize, 4096)}) {
    CheckingSink sink(mediumBytes);
    const std::int32_t rc = CopyRuns(*reader.handle, runs, limit, sink);
    if (sink.Given() > limit) std::abort();
    // From runs, success means every byte asked for (a resident value is given as it is).
    if (!resident && rc == 0 && sink.Given() != limit) std::abort();
  }
  // The runs a report would give without a copy: within the size, in file order.
  std::uint64_t fileEnd = 0;
  for (const ByteRun& run : runs.Plain() ? runs.OnMedium(recordSize) : std::vector<ByteRun>{}) {
    if (run.length == 0 || run.fileOffset < fileEnd || run.fileOffset + run.length > recordSize ||
        run.imageOffset > mediumBytes || run.length > mediumBytes - run.imageOffset) {
      std::abort();
    }
    fileEnd = run.fileOffset + run.length;
  }
  return 0;
}
