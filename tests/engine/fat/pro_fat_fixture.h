#pragma once
// Byte fixtures for the professional FAT tests: directory entries and sectors made by hand, a
// sparse volume image to place them in, and the sector pass the combined engine runs over a
// volume (directory starts and directory sectors go to the FAT engine, in sector order).

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_plausibility.h"
#include "engine/fat/professional_fat_recovery.h"
#include "storage/disk_reader.h"

namespace palisade::fat::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kSector = 512;

// 2021-06-15 10:20:30, inside the window live entries must lie in.
inline constexpr std::uint16_t kDate = ((2021 - 1980) << 9) | (6 << 5) | 15;
inline constexpr std::uint16_t kTime = (10 << 11) | (20 << 5) | 15;

inline Bytes ShortEntry(const char* name11, std::uint8_t attributes, std::uint32_t size, std::uint32_t cluster) {
  Bytes e(kDirEntryBytes, 0);
  std::memcpy(e.data(), name11, 11);
  e[11] = attributes;
  StoreLe16(&e[14], kTime);
  StoreLe16(&e[16], kDate);
  StoreLe16(&e[18], kDate);
  StoreLe16(&e[20], static_cast<std::uint16_t>(cluster >> 16));
  StoreLe16(&e[22], kTime);
  StoreLe16(&e[24], kDate);
  StoreLe16(&e[26], static_cast<std::uint16_t>(cluster));
  StoreLe32(&e[28], size);
  return e;
}

inline Bytes FileEntry(const char* name11, std::uint32_t size, std::uint32_t cluster) {
  return ShortEntry(name11, kAttrArchive, size, cluster);
}

inline Bytes FolderEntry(const char* name11, std::uint32_t cluster) { return ShortEntry(name11, kAttrFolder, 0, cluster); }

inline Bytes DotPair(std::uint32_t cluster, std::uint32_t parent) {
  Bytes pair = ShortEntry(".          ", kAttrFolder, 0, cluster);
  const Bytes dotdot = ShortEntry("..         ", kAttrFolder, 0, parent);
  pair.insert(pair.end(), dotdot.begin(), dotdot.end());
  return pair;
}

// The long-name entries of text for shortEntry, in disk order (last part first).
inline Bytes LongEntries(const std::u16string& text, const Bytes& shortEntry) {
  std::array<std::uint8_t, 11> name{};
  std::memcpy(name.data(), shortEntry.data(), 11);
  const std::uint8_t checksum = LfnChecksum(name);
  std::u16string units = text;
  units.push_back(u'\0');
  while (units.size() % 13 != 0) units.push_back(u'\xFFFF');
  const std::size_t parts = units.size() / 13;
  Bytes out;
  for (std::size_t part = parts; part-- > 0;) {
    Bytes e(kDirEntryBytes, 0);
    e[0] = static_cast<std::uint8_t>((part + 1) | (part + 1 == parts ? 0x40 : 0));
    e[11] = kAttrLongName;
    e[13] = checksum;
    static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t i = 0; i < 13; ++i) StoreLe16(&e[kOffsets[i]], units[part * 13 + i]);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Entries padded with zeros to one sector.
inline Bytes Sector(std::initializer_list<Bytes> entries) {
  Bytes out = Concat(entries);
  out.resize(kSector, 0);
  return out;
}

// Bytes that differ in every position, as file contents.
inline Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes data(size);
  std::uint32_t x = seed * 2654435761u + 7;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return data;
}

// A FAT32 boot sector: 512-byte sectors, 32 reserved sectors and two FATs of 100 sectors, so
// cluster 2 is sector 232.
inline Bytes Fat32BootSector(std::uint32_t totalSectors, std::uint8_t sectorsPerCluster = 1) {
  Bytes b(kSector, 0);
  b[0] = 0xEB;
  b[1] = 0x58;
  b[2] = 0x90;
  std::memcpy(&b[3], "MSWIN4.1", 8);
  StoreLe16(&b[11], 512);
  b[13] = sectorsPerCluster;
  StoreLe16(&b[14], 32);
  b[16] = 2;
  b[21] = 0xF8;
  StoreLe32(&b[32], totalSectors);
  StoreLe32(&b[36], 100);
  StoreLe32(&b[44], 2);
  std::memcpy(&b[82], "FAT32   ", 8);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}
inline constexpr std::uint64_t kFat32DataStart = 232;

// A volume image of whole sectors, zero where nothing was put.
class VolumeImage {
 public:
  explicit VolumeImage(std::uint64_t sectors) : m_bytes(sectors * kSector, 0) {}
  void Put(std::uint64_t sector, const Bytes& bytes) {
    std::memcpy(m_bytes.data() + sector * kSector, bytes.data(), bytes.size());
  }
  [[nodiscard]] const Bytes& bytes() const { return m_bytes; }
  [[nodiscard]] std::span<const std::uint8_t> SectorAt(std::uint64_t sector) const {
    return std::span<const std::uint8_t>(m_bytes).subspan(sector * kSector, kSector);
  }

 private:
  Bytes m_bytes;
};

// What the combined engine's dispatch does for the FAT engine: a sector whose first two entries
// are a dot pair is a directory start, any other that passes the unit test a directory sector.
inline void OfferSector(CProfessionalFatRecovery& engine, std::span<const std::uint8_t> bytes, std::uint64_t sector) {
  DirEntry first;
  DirEntry second;
  (void)DecodeDirEntry(bytes, first);
  (void)DecodeDirEntry(bytes.subspan(kDirEntryBytes), second);
  if (IsDotPair(first, second)) {
    (void)engine.HandleDirectoryStart(bytes, sector);
  } else if (IsFatDirectoryUnit(bytes.data(), bytes.size())) {
    (void)engine.HandleDirectorySector(bytes, sector);
  }
}

// Offers every sector of an image file, in order, from firstSector on.
inline void RunPass(CProfessionalFatRecovery& engine, const Bytes& image, std::uint64_t firstSector = 0) {
  for (std::uint64_t s = firstSector; (s + 1) * kSector <= image.size(); ++s) {
    OfferSector(engine, std::span<const std::uint8_t>(image).subspan(s * kSector, kSector), s);
  }
}

// The same over an image file, read in 64 KiB pieces as the sector pass reads a volume.
inline bool RunPassOverFile(CProfessionalFatRecovery& engine, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes piece(65536);
  std::uint64_t sector = 0;
  while (in) {
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount()) / kSector;
    for (std::size_t i = 0; i < got; ++i, ++sector) {
      OfferSector(engine, std::span<const std::uint8_t>(piece).subspan(i * kSector, kSector), sector);
    }
  }
  return sector > 0;
}

}  // namespace palisade::fat::test
