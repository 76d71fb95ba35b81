#pragma once
// exFAT fixtures: an image made by mkfs.exfat into which entry sets, FAT chains, bitmap bits and
// data are written the way a driver leaves them (this machine may mount no exFAT volume). The
// Sleuth Kit reads the result as the oracle. Deleting a set clears the in-use bits and keeps the
// checksum, and frees the clusters in the bitmap, as drivers do.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "engine/exfat/boot_region.h"
#include "engine/exfat/entry_set.h"
#include "tests/support/test_support.h"

namespace palisade::exfat::test {

// 2023-05-17 14:23:46 local, 1.37 s more in the 10 ms field, local time UTC+2.
inline constexpr std::uint32_t kStamp = (43u << 25) | (5u << 21) | (17u << 16) | (14u << 11) | (23u << 5) | 23u;
inline constexpr std::uint8_t kTenMs = 137;
inline constexpr std::uint8_t kUtcPlus2 = 0x80 | 8;

struct SetSpec {
  std::u16string name;
  bool folder = false;
  bool deleted = false;
  bool noFatChain = false;
  std::uint32_t firstCluster = 0;
  std::uint64_t dataLength = 0;
  std::uint64_t validLength = 0;
};

class Fixture {
 public:
  // mkfs.exfat on a file of `bytes` with the given cluster size; false when the tool fails.
  bool Create(const std::string& path, std::uint64_t bytes, std::uint32_t clusterBytes, const std::string& label) {
    m_path = path;
    const std::string cmd = "truncate -s " + std::to_string(bytes) + " " + palisade::test::ShellQuote(path) +
                            " && mkfs.exfat -c " + std::to_string(clusterBytes) + " -L " +
                            palisade::test::ShellQuote(label) + " " + palisade::test::ShellQuote(path) +
                            " >/dev/null 2>&1";
    if (palisade::test::RunCommand(cmd) != 0) return false;
    m_bytes = palisade::test::ReadFileBytes(path);
    if (!ReadGeometry(m_bytes, m_geometry)) return false;
    // The bitmap: the root's 0x81 entry.
    const std::uint64_t root = m_geometry.ClusterByte(m_geometry.rootCluster);
    for (std::uint64_t at = root; at < root + m_geometry.BytesPerCluster(); at += kEntryBytes) {
      if (m_bytes[at] == kTypeBitmap) m_bitmapByte = m_geometry.ClusterByte(LoadLe32(&m_bytes[at + 20]));
    }
    return m_bitmapByte != 0;
  }
  // Frees what deletion freed (only now, so that nothing built later lands on it) and writes the image.
  bool Save() {
    for (std::uint32_t c : m_toFree) Mark(c, false);
    m_toFree.clear();
    return palisade::test::WriteFileBytes(m_path, m_bytes);
  }
  [[nodiscard]] const Geometry& geometry() const { return m_geometry; }
  [[nodiscard]] std::uint32_t Root() const { return m_geometry.rootCluster; }
  [[nodiscard]] std::uint32_t ClusterBytes() const { return static_cast<std::uint32_t>(m_geometry.BytesPerCluster()); }
  [[nodiscard]] std::vector<std::uint8_t>& bytes() { return m_bytes; }

  [[nodiscard]] bool Used(std::uint32_t c) const {
    return (m_bytes[m_bitmapByte + (c - 2) / 8] & (1u << ((c - 2) % 8))) != 0;
  }
  void Mark(std::uint32_t c, bool used) {
    std::uint8_t& b = m_bytes[m_bitmapByte + (c - 2) / 8];
    b = static_cast<std::uint8_t>(used ? (b | (1u << ((c - 2) % 8))) : (b & ~(1u << ((c - 2) % 8))));
  }
  void SetFat(std::uint32_t c, std::uint32_t value) { StoreLe32(&m_bytes[m_geometry.FatByte() + 4ull * c], value); }
  // The first n free clusters in a row from `from` on; marked used.
  std::uint32_t Allocate(std::uint32_t n, std::uint32_t from = 2) {
    for (std::uint32_t c = from; c + n <= m_geometry.ClusterEnd(); ++c) {
      bool free = true;
      for (std::uint32_t k = 0; k < n && free; ++k) free = !Used(c + k);
      if (!free) continue;
      for (std::uint32_t k = 0; k < n; ++k) Mark(c + k, true);
      return c;
    }
    return 0;
  }
  void Chain(const std::vector<std::uint32_t>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFFu);
    }
  }
  void WriteData(const std::vector<std::uint32_t>& clusters, const std::vector<std::uint8_t>& data) {
    std::size_t done = 0;
    for (std::uint32_t c : clusters) {
      const std::size_t n = std::min<std::size_t>(ClusterBytes(), data.size() - done);
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), n, m_bytes.begin() + static_cast<std::ptrdiff_t>(m_geometry.ClusterByte(c)));
      done += n;
    }
  }
  // The set's entries, checksummed as in use, then deleted when asked.
  static std::vector<std::uint8_t> EncodeSet(const SetSpec& s) {
    const std::size_t nameEntries = (s.name.size() + 14) / 15;
    const std::size_t count = 2 + nameEntries;
    std::vector<std::uint8_t> e(count * kEntryBytes, 0);
    e[0] = kTypeFile;
    e[1] = static_cast<std::uint8_t>(count - 1);
    StoreLe16(&e[4], s.folder ? kAttrFolder : 0x20);
    StoreLe32(&e[8], kStamp);
    StoreLe32(&e[12], kStamp);
    StoreLe32(&e[16], kStamp);
    e[20] = kTenMs;
    e[21] = kTenMs;
    e[22] = e[23] = e[24] = kUtcPlus2;
    std::uint8_t* st = &e[32];
    st[0] = kTypeStream;
    st[1] = static_cast<std::uint8_t>(0x01 | (s.noFatChain ? kFlagNoFatChain : 0));
    st[3] = static_cast<std::uint8_t>(s.name.size());
    StoreLe64(st + 8, s.validLength);
    StoreLe32(st + 20, s.firstCluster);
    StoreLe64(st + 24, s.dataLength);
    for (std::size_t n = 0; n < nameEntries; ++n) {
      std::uint8_t* ne = &e[(2 + n) * kEntryBytes];
      ne[0] = kTypeName;
      for (std::size_t u = 0; u < 15 && n * 15 + u < s.name.size(); ++u) StoreLe16(ne + 2 + 2 * u, s.name[n * 15 + u]);
    }
    StoreLe16(st + 4, NameHash(s.name));
    StoreLe16(&e[2], SetChecksum(e, count));
    if (s.deleted) {
      for (std::size_t i = 0; i < count; ++i) e[i * kEntryBytes] &= static_cast<std::uint8_t>(~kInUse);
    }
    return e;
  }
  // Writes the set at the first unused slot of the folder's first cluster; its volume byte.
  std::uint64_t AddSet(std::uint32_t folder, const SetSpec& s) {
    const std::vector<std::uint8_t> e = EncodeSet(s);
    const std::uint64_t start = m_geometry.ClusterByte(folder);
    for (std::uint64_t at = start; at + e.size() <= start + ClusterBytes(); at += kEntryBytes) {
      if (m_bytes[at] != 0) continue;
      std::copy(e.begin(), e.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(at));
      return at;
    }
    ADD_FAILURE() << "folder cluster " << folder << " is full";
    return 0;
  }
  // A folder of one cluster, contiguous as drivers make them.
  std::uint32_t AddFolder(std::uint32_t parent, const std::u16string& name, bool deleted) {
    const std::uint32_t c = Allocate(1);
    std::fill_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_geometry.ClusterByte(c)), ClusterBytes(), 0);
    SetSpec s{name, true, deleted, true, c, ClusterBytes(), ClusterBytes()};
    (void)AddSet(parent, s);
    if (deleted) m_toFree.push_back(c);
    return c;
  }
  // A file on the given clusters (allocated by the caller); the chain is written unless noFatChain.
  std::uint64_t AddFile(std::uint32_t parent, const std::u16string& name, const std::vector<std::uint32_t>& clusters,
                        const std::vector<std::uint8_t>& data, bool deleted, bool noFatChain,
                        std::uint64_t validLength = ~0ull) {
    WriteData(clusters, data);
    if (!noFatChain) Chain(clusters);
    SetSpec s{name, false, deleted, noFatChain, clusters.front(), data.size(),
              validLength == ~0ull ? data.size() : validLength};
    const std::uint64_t at = AddSet(parent, s);
    if (deleted) {
      m_toFree.insert(m_toFree.end(), clusters.begin(), clusters.end());
    }
    return at;
  }

 private:
  static std::uint16_t NameHash(const std::u16string& name) {
    std::uint16_t hash = 0;
    for (char16_t unit : name) {
      char16_t up = unit;
      if ((up >= u'a' && up <= u'z') || (up >= 0xE0 && up <= 0xFE && up != 0xF7)) up = static_cast<char16_t>(up - 0x20);
      for (std::uint8_t b : {static_cast<std::uint8_t>(up & 0xFF), static_cast<std::uint8_t>(up >> 8)}) {
        hash = static_cast<std::uint16_t>(((hash & 1) != 0 ? 0x8000 : 0) + (hash >> 1) + b);
      }
    }
    return hash;
  }

  std::string m_path;
  std::vector<std::uint8_t> m_bytes;
  Geometry m_geometry{};
  std::uint64_t m_bitmapByte = 0;
  std::vector<std::uint32_t> m_toFree;
};

// Bytes that differ in every position.
inline std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> data(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return data;
}

}  // namespace palisade::exfat::test
