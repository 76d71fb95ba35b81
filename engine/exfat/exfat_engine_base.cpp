#include "engine/exfat/exfat_engine_base.h"

#include <algorithm>

#include "engine/carving/matches_extension.h"
#include "engine/file_category.h"
#include "engine/file_runs/file_runs.h"
#include "engine/scanlog/scan_log_store.h"
#include "platform/error_codes.h"

namespace palisade {

namespace {

// CopyData allocates one buffer of a whole cluster, so this also bounds the memory that a record
// from a saved log can ask for.
constexpr std::uint64_t kMaxClusterBytes = 104857600;  // 100 MiB: larger clusters are not copied

std::string LowerExtension(std::string_view name) { return LowerAscii(ExtensionOf(name)); }

}  // namespace

CExFatEngineBase::CExFatEngineBase(IScanFolders& folders) : CEngineBase(folders) {}
CExFatEngineBase::~CExFatEngineBase() = default;

// ---------------------------------------------------------------------------------------------
// Opening

std::int32_t CExFatEngineBase::OpenVolume(const VolumeWindow& window) {
  const std::uint64_t firstSector = window.firstSector;
  std::uint64_t sectorCount = window.sectorCount;
  const std::uint32_t ioBytes = window.sectorBytes;
  // A volume window past the medium's end is cut to what the medium holds.
  if (firstSector >= m_reader.totalSectors) sectorCount = 0;
  sectorCount = std::min(sectorCount, m_reader.totalSectors - std::min(firstSector, m_reader.totalSectors));
  if (std::int32_t rc = m_volume.Open(m_reader, firstSector, sectorCount, ioBytes); rc != kErrorSuccess) {
    CloseReader(m_reader);
    return rc;
  }
  // The bitmap and label are read when first asked for; without a bitmap every cluster counts
  // as free, so deleted data is still followed.
  m_open = true;
  return kErrorSuccess;
}

// ---------------------------------------------------------------------------------------------
// Records

void CExFatEngineBase::FillRecord(FoundFileRecord& r, const exfat::EntrySet& set, std::uint64_t entryByte,
                                  EngineKind kind) const {
  // The reset below clears whatever the slot held before. The record id is the one value carried
  // across it, since the store files the record under that id.
  const std::uint32_t recordId = r.recordId;
  r = FoundFileRecord{};
  r.recordId = recordId;
  r.volumeId = m_volumeId;
  r.engineKind = kind;
  r.folderFlag = set.IsFolder() ? 1 : 0;
  r.deletedFlag = set.inUse ? 0 : 1;
  // Taken as intact until the caller knows better: the fast scan overwrites this with the result
  // of ContentTest.
  r.intactFlag = 1;
  // The first cluster doubles as the key: a folder's children are filed under it, and a copy
  // starts from it.
  r.ownKey = set.firstCluster;
  r.bytesPerCluster = static_cast<std::uint32_t>(m_volume.geometry().BytesPerCluster());
  r.creationTime = set.creationTime;
  r.accessTime = set.accessTime;
  r.writeTime = set.writeTime;
  // Folders get size 0, which is why FindSet leaves the length out when it matches a folder.
  r.size = set.IsFolder() ? 0 : set.dataLength;
  r.firstDataSector = m_volume.HeapSector();
  // Only the sector is kept, not the place within it: with 512-byte sectors, volume byte 1048672
  // becomes FirstSector() + 2048, and the remaining 96 bytes are lost. FindSet therefore looks
  // through all slots of that sector.
  r.entrySector = m_volume.AbsoluteSector(entryByte);
  r.volumeStart = m_volume.FirstSector();
  r.SetName(set.name);
}

std::uint32_t CExFatEngineBase::ContentTest(std::uint32_t firstCluster, std::string_view name) {
  const std::string extension = LowerExtension(name);
  // Whatever cannot be judged answers 1: no extension, a first cluster outside the heap, and
  // further down a sector that does not arrive whole. Only a type check that really ran can answer
  // 0.
  if (extension.empty() || !m_volume.geometry().IsHeapCluster(firstCluster)) return 1;
  const std::uint32_t io = m_volume.IoSectorBytes();
  std::vector<std::uint8_t> unit(io);
  const std::uint64_t byte = m_volume.geometry().ClusterByte(firstCluster);
  std::size_t got = 0;
  if (m_volume.ReadBytes(byte, io, unit.data(), got) != kErrorSuccess || got != io) return 1;
  // The byte position counts from the volume's start, but m_reader counts sectors from the
  // medium's start, hence the conversion.
  return carving::MatchesExtension(unit.data(), io, extension, &m_reader, io, m_volume.AbsoluteSector(byte)) ? 1 : 0;
}

std::uint32_t CExFatEngineBase::DataTest(const exfat::EntrySet& set, std::string_view name) {
  // An empty file owns no cluster: nothing of it can be overwritten.
  if (!set.IsFolder() && set.dataLength == 0) return kDataIntact;
  const std::uint32_t intact = ContentTest(set.firstCluster, name);
  if (intact != kDataIntact || set.inUse || !set.NoFatChain()) return intact;
  // A chain is only followed through free clusters; a row is taken whole, so a cluster of it that
  // is in use was given to a file made after this one was deleted.
  for (const std::uint32_t cluster : m_volume.DataClusters(set.firstCluster, set.dataLength, true, false)) {
    if (!m_volume.ClusterFree(cluster)) return kDataOverwritten;
  }
  return intact;
}

// ---------------------------------------------------------------------------------------------
// Queries

// ---------------------------------------------------------------------------------------------
// Copying out

bool CExFatEngineBase::FindSet(const FoundFileRecord& record, exfat::EntrySet& set, std::uint64_t& entryByte) {
  const std::uint32_t io = m_volume.IoSectorBytes();
  // An entry sector before the volume's start would wrap the subtraction below.
  if (!m_open || record.entrySector < m_volume.FirstSector()) return false;
  const std::uint64_t at = (record.entrySector - m_volume.FirstSector()) * io;
  // One sector plus the longest possible set, so that a set whose File entry sits in the sector's
  // last slot (480 of 512) can still be parsed whole.
  std::vector<std::uint8_t> bytes(io + exfat::kMaxSetEntries * exfat::kEntryBytes);
  std::size_t got = 0;
  (void)m_volume.ReadBytes(at, bytes.size(), bytes.data(), got);
  // A short read is acceptable because got bounds both this loop and the span given to the parser.
  for (std::size_t slot = 0; slot < io && slot + exfat::kEntryBytes <= got; slot += exfat::kEntryBytes) {
    const auto span = std::span<const std::uint8_t>(bytes.data() + slot, got - slot);
    if (!exfat::IsFileEntryType(span[0]) || exfat::ParseEntrySet(span, set) != exfat::SetResult::kOk) continue;
    if (set.firstCluster != record.ownKey || set.IsFolder() != record.IsFolder()) continue;
    if (!set.IsFolder() && set.dataLength != record.size) continue;
    // The set's name is cut to the record's capacity first; otherwise a name the record had to
    // shorten would not match.
    if (CutAtCharacterBoundary(set.name, kNameCapacity - 1) != record.Name()) continue;
    entryByte = at + slot;
    return true;
  }
  // A candidate that parsed but did not match has left its values in set, so they are cleared
  // before reporting failure.
  set = exfat::EntrySet{};
  return false;
}

std::vector<std::uint32_t> CExFatEngineBase::DataClustersOf(const FoundFileRecord& record, std::uint64_t& validLength) {
  // The set again, for the NoFatChain flag and the valid length; without it the record's own
  // fields stand and the chain rule decides.
  bool noFatChain = false;
  // The record's flag is only the fallback. The fast scan also sets it on live files inside
  // deleted folders, so the set's own state replaces it when the set is found.
  bool inUse = record.deletedFlag == 0;
  validLength = record.size;
  exfat::EntrySet set;
  std::uint64_t entryByte = 0;
  if (FindSet(record, set, entryByte)) {
    noFatChain = set.NoFatChain();
    inUse = set.inUse;
    // A damaged set may claim more valid bytes than it has data, so the smaller length holds.
    validLength = std::min(set.validDataLength, set.dataLength);
  }
  return m_volume.DataClusters(record.ownKey, record.size, noFatChain, inUse);
}

std::int32_t CExFatEngineBase::GetFileRuns(const FoundFileRecord* record, FileRuns& runs) {
  runs = FileRuns{};
  if (record == nullptr || record->IsFolder()) return kErrorInvalidParameter;
  if (!m_open) return kErrorInvalidHandle;
  if (record->bytesPerCluster > kMaxClusterBytes || record->bytesPerCluster == 0) return kErrorWriteFault;
  std::uint64_t validLength = 0;
  const std::uint64_t volumeByte = m_volume.FirstSector() * m_volume.IoSectorBytes();
  const std::uint64_t volumeBytes = m_volume.SectorCount() * m_volume.IoSectorBytes();
  // A volume may claim more than the medium holds: what lies past either end is not read.
  std::uint64_t mediumBytes = 0;
  if (m_reader.handle == nullptr || m_reader.handle->Size(mediumBytes) != kErrorSuccess) return kErrorReadFault;
  std::uint64_t done = 0;
  for (const std::uint32_t cluster : DataClustersOf(*record, validLength)) {
    if (done >= record->size) break;
    const std::uint64_t at = m_volume.geometry().ClusterByte(cluster);
    const std::uint64_t onVolume = at < volumeBytes ? volumeBytes - at : 0;
    const std::uint64_t onMedium = volumeByte + at < mediumBytes ? mediumBytes - (volumeByte + at) : 0;
    const std::uint64_t wanted = std::min<std::uint64_t>(record->bytesPerCluster, record->size - done);
    const std::uint64_t length = std::min({wanted, onVolume, onMedium});
    // Past the valid length the file reads as zeros, whatever its clusters hold.
    const std::uint64_t valid = done < validLength ? std::min(length, validLength - done) : 0;
    runs.AddData(volumeByte + at, valid);
    runs.AddPlacedZeros(volumeByte + at + valid, length - valid);
    done += length;
    if (length < wanted) {
      runs.shortCode = kErrorReadFault;
      break;
    }
  }
  return kErrorSuccess;
}

}  // namespace palisade
