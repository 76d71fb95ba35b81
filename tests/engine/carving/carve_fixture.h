#pragma once
// A disk in memory with a carve context over it, and the committed corpus of real files.

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/carve_types.h"
#include "engine/carving/file_type_recovery.h"
#include "shell/scan_folder_index.h"
#include "storage/disk_reader.h"
#include "tests/support/test_support.h"

namespace palisade::carving {
inline void PrintTo(FileTypeId type, std::ostream* os) { *os << static_cast<int>(type); }
}  // namespace palisade::carving

namespace palisade::carving::test {

inline std::string CorpusFile(const std::string& name) {
  return palisade::test::SourceDir() + "/tests/fixtures/carving/" + name;
}

inline std::vector<std::uint8_t> ReadCorpus(const std::string& name) {
  return palisade::test::ReadFileBytes(CorpusFile(name));
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

// Bytes laid out unit by unit; Place pads to the next unit boundary with zeros first.
class DiskBuilder {
 public:
  explicit DiskBuilder(std::uint32_t unit = 512) : m_unit(unit) {}
  // Appends bytes at the next unit boundary and returns the unit they start at.
  std::uint64_t Place(const std::vector<std::uint8_t>& bytes) {
    PadToUnit();
    const std::uint64_t at = m_bytes.size() / m_unit;
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return at;
  }
  void Zeros(std::size_t units) {
    PadToUnit();
    m_bytes.resize(m_bytes.size() + units * m_unit, 0);
  }
  void Noise(std::size_t units, std::uint32_t seed) { Place(RandomBytes(units * m_unit, seed)); }
  std::vector<std::uint8_t> Finish() {
    PadToUnit();
    return m_bytes;
  }

 private:
  void PadToUnit() { m_bytes.resize((m_bytes.size() + m_unit - 1) / m_unit * m_unit, 0); }
  std::uint32_t m_unit;
  std::vector<std::uint8_t> m_bytes;
};

// A reader and a carve context over bytes the object keeps.
class MemoryDisk {
 public:
  explicit MemoryDisk(std::vector<std::uint8_t> bytes, std::uint32_t unit = 512) : m_bytes(std::move(bytes)) {
    EXPECT_EQ(OpenSource(reader, std::make_unique<MemoryByteSource>(m_bytes), unit), 0);
    ctx.unitSize = unit;
    ctx.reader = &reader;
    ctx.scratch = m_scratch.data();
    ctx.tsExtents = &tsExtents;
  }
  // Sets the context up for looking at `unit` as a carve step does.
  const std::uint8_t* At(std::uint64_t unit) {
    ctx.startUnit = unit;
    ctx.cursor = unit;
    return m_bytes.data() + unit * ctx.unitSize;
  }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

  DiskReader reader;
  CarveContext ctx;
  TsExtentList tsExtents;

 private:
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::uint8_t> m_scratch = std::vector<std::uint8_t>(kScratchBytes);
};

// Carves every unit of the image as the sector pass does; the records by their start unit.
inline std::map<std::uint64_t, FoundFileRecord> CarveImage(const std::vector<std::uint8_t>& image,
                                                            palisade::test::TempDir& temp) {
  ScanFolderIndex::UseBaseFolder(temp.File("ScanLog"));
  const std::string path = temp.File("card.img");
  EXPECT_TRUE(palisade::test::WriteFileBytes(path, image));
  CFileTypeRecovery engine{ScanFolderIndex::Instance()};
  EXPECT_EQ(engine.OpenImage(path, 0), 0);
  DiskReader reader;
  EXPECT_EQ(OpenImageFile(path, reader), 0);
  const std::uint64_t units = image.size() / 512;
  std::uint64_t found = 0;
  for (std::uint64_t u = 0; u < units;) {
    std::uint64_t advance = 1;
    (void)engine.CarveUnit(512, image.data() + u * 512, 512, u, u, units, 0, reader, advance, found);
    u += advance;
  }
  std::vector<FoundFileRecord> records;
  EXPECT_EQ(engine.ListFolder(nullptr, 0, records), 0);
  std::map<std::uint64_t, FoundFileRecord> byStart;
  for (const auto& r : records) byStart[r.entrySector] = r;
  return byStart;
}

}  // namespace palisade::carving::test
