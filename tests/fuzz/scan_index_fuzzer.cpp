// The scan folder index file as a damaged or planted "config" may hold it: every record decodes,
// and what decoded is written back and read again unchanged. Seed corpus/scan_index_fuzzer/
// two_records: counter 3, an image record (path with an e-acute and a four-byte character) and a
// disk record, then 40 stray bytes, written field by field with Python's struct.pack_into.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "shell/scan_folder_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace palisade;
  std::uint64_t counter = 0;
  std::vector<IndexRecord> records;
  const bool parsed = ParseIndexBytes(std::span<const std::uint8_t>(data, size), counter, records);
  if (parsed != (size >= kIndexHeaderBytes)) std::abort();
  if (parsed && records.size() != (size - kIndexHeaderBytes) / kIndexRecordBytes) std::abort();
  for (IndexRecord& record : records) {
    if (!record.Fits()) continue;  // a text of 260 units without terminator is cut when written
    std::uint64_t again = 0;
    std::vector<IndexRecord> back;
    if (!ParseIndexBytes(EncodeIndexBytes(counter, {record}), again, back) || back.size() != 1 ||
        !(back[0] == record) || again != counter) {
      std::abort();
    }
  }
  return 0;
}
