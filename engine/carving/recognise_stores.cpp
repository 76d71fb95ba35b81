// Headers of a database's write-ahead log (SQLite's WAL: its magic, format version, page size
// and header checksum) and of an offline mail store (the Outlook store format with the offline
// client magic; the online store's row has its own recogniser).
#include "engine/carving/recognisers.h"
#include "engine/carving/wal_checksum.h"

namespace palisade::carving {

FileTypeId RecogniseSqliteWal(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count < kWalHeaderBytes) return NoType;
  const std::uint32_t magic = WalBe32(bytes);
  if ((magic != 0x377F0682u && magic != 0x377F0683u) || WalBe32(bytes + 4) != 3007000u) return NoType;
  const std::uint32_t pageSize = WalBe32(bytes + 8);
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return NoType;
  WalChecksum sum(magic == 0x377F0683u);
  sum.Add(bytes, 24);
  return sum.first == WalBe32(bytes + 24) && sum.second == WalBe32(bytes + 28) ? kTypeWal : NoType;
}

FileTypeId RecogniseOfflineStore(CarveContext&, const std::uint8_t* bytes, std::size_t count) {
  return count >= 16 && MagicAt(bytes, count, 0, "!BDN") && MagicAt(bytes, count, 8, "SO") ? kTypeOst : NoType;
}

}  // namespace palisade::carving
