/*
 * Turns single NTFS file records, met anywhere on a medium, into found entries and rebuilds their
 * folders from parent numbers afterwards. A medium is opened first, BeginProScan then opens the
 * log, candidates arrive one at a time, and FinishProScan runs once at the end. A candidate goes
 * through ProcessProRecord, which walks its parents and queues the folders it meets in
 * m_folderItems; the finish step sends that queue through the same method. The running cluster
 * size guess and the map of $MFT runs are shared by these steps and decide where other records are
 * looked up.
 */
#include "engine/ntfs/professional_ntfs_recovery.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/byte_order.h"
#include "engine/carving/matches_extension.h"
#include "engine/file_category.h"
#include "engine/fs_detection.h"
#include "engine/log_names.h"
#include "engine/ntfs/cluster_size_guess.h"
#include "engine/ntfs/file_record.h"
#include "engine/ntfs/record_lookup.h"
#include "engine/scanlog/scan_log_store.h"
#include "platform/file_io.h"
#include "storage/disk_reader.h"

namespace palisade {

using ntfs::AttributeHeader;
using ntfs::DataRun;

namespace {

constexpr std::uint32_t kBootAreaBytes = 4096;
// Beside the logs of a scan: where the $MFTs it met lie (no log prefix in the name, so it is never
// taken for a log).
constexpr const char* kMftLocationsFile = "NtfsMftLocations";

// An empty result stands for a failed read as well as an empty file, so the caller treats both as
// having no saved locations.
std::vector<std::uint8_t> ReadWholeFileAt(const std::string& path) {
  // Saved state: a folder or a giant put in its place reads as nothing.
  constexpr std::size_t kLongestLocationFile = 64u << 20;
  std::string text;
  if (ReadWholeFile(path, text, kLongestLocationFile) != kErrorSuccess) return {};
  return {text.begin(), text.end()};
}

// Folds ASCII letters only; other bytes must be equal as they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

}  // namespace

// The extractor's lookups capture this, so the engine must stay at one address while it lives. The
// reader in them is null until FinishOpen hands over the opened one.
CProfessionalNtfsRecovery::CProfessionalNtfsRecovery(IScanFolders& folders)
    : CEngineBase(folders),
      m_clusterSizeGuess(ntfs::kDefaultClusterSizeGuess),
      m_walkRecord(ntfs::kSingleRecordBytes),
      m_extractor(ntfs::NtfsDataLookups{
          nullptr, kDefaultSectorBytes,
          [this](const FoundFileRecord& entry, std::vector<std::uint8_t>& value) {
            return ntfs::ReadResidentData(View(), entry.entrySector, value,
                                          ntfs::EntryStreamName(View(), entry.entrySector, entry.Name()));
          },
          [this](const FoundFileRecord& entry, ntfs::DataStream& stream) { return FindEntryStream(entry, stream); }}) {}

// Built afresh on each call, so it follows the present geometry and volume start. It carries no
// locate function; RecordView adds one where records must be found through an $MFT's runs.
ntfs::NtfsVolumeView CProfessionalNtfsRecovery::View() {
  return ntfs::NtfsVolumeView{&m_reader, m_geometry, m_volumeStart, {}, {}};
}

CProfessionalNtfsRecovery::~CProfessionalNtfsRecovery() = default;

bool CProfessionalNtfsRecovery::HasStore() const { return m_store != nullptr && m_store->IsOpen(); }

// The new reader is attached to a local first: when that fails, the medium opened before stays in
// place. An image takes the OpenReader path, which ignores the window's drive, start and sector
// count.
std::int32_t CProfessionalNtfsRecovery::Open(const MediumWindow& window, std::uint16_t volumeId) {
  DiskReader reader;
  if (std::int32_t rc = AttachReader(reader, window); rc != kErrorSuccess) return rc;
  if (window.IsImage()) return OpenReader(std::move(reader), volumeId);
  CloseReader(m_reader);
  m_reader = std::move(reader);
  m_drive = window.drive;
  m_volumeStart = window.firstSector;
  m_sectorCount = window.sectorCount;
  return FinishOpen(volumeId, window.sectorBytes);
}

std::int32_t CProfessionalNtfsRecovery::OpenReader(DiskReader reader, std::uint16_t volumeId) {
  CloseReader(m_reader);
  m_reader = std::move(reader);
  m_drive = -1;
  m_volumeStart = 0;
  // Read from m_reader, because the parameter has been moved from by now.
  m_sectorCount = m_reader.totalSectors;
  return FinishOpen(volumeId, kImageSectorBytes);
}

// Both ways of opening end here with m_reader, m_volumeStart and m_sectorCount already set. The
// geometry must come first, since BytesPerSector reads it and both the extractor and
// RegisterOwnMft depend on that value.
std::int32_t CProfessionalNtfsRecovery::FinishOpen(std::uint16_t volumeId, std::uint32_t bytesPerSector) {
  m_volumeId = volumeId;
  // The record size follows the medium's sector size, never the (untrusted) boot sector's.
  if (ntfs::MakeNtfsGeometry(bytesPerSector, ntfs::kDefaultClusterSizeGuess, m_geometry) != kErrorSuccess) {
    (void)ntfs::MakeNtfsGeometry(kDefaultSectorBytes, ntfs::kDefaultClusterSizeGuess, m_geometry);
  }
  m_clusterSizeGuess = ntfs::ClusterSizeGuessForVolume(m_sectorCount);
  m_extractor.SetVolume(&m_reader, BytesPerSector());
  RegisterOwnMft();
  return kErrorSuccess;
}

// Seeds the map with the $MFT the boot sector points to. A missing or unreadable boot sector is no
// error: the map just starts empty and fills up from the $MFT records met during the scan.
void CProfessionalNtfsRecovery::RegisterOwnMft() {
  m_mftLocations.clear();
  const std::uint32_t bytesPerSector = BytesPerSector();
  // At least one whole sector: 4096 bytes are eight sectors of 512, and a larger sector size
  // raises the buffer to one full sector, so the count passed to ReadSectors never becomes zero.
  std::vector<std::uint8_t> boot(std::max(kBootAreaBytes, bytesPerSector));
  std::uint32_t got = 0;
  if (ReadSectors(m_reader, m_volumeStart, static_cast<std::uint32_t>(boot.size() / bytesPerSector), bytesPerSector,
                  boot.data(), got) != kErrorSuccess) {
    return;
  }
  if (!IsNtfsBootSector(boot)) return;
  ntfs::NtfsBootFields fields;
  if (ntfs::ReadNtfsBootFields(boot, fields) != kErrorSuccess) return;
  // The boot sector gives the place in clusters from the volume's start. With a start of 2048, 8
  // sectors per cluster and cluster 786432 this is 2048 + 6291456 = sector 6293504.
  const std::uint64_t mftSector =
      m_volumeStart + static_cast<std::uint64_t>(fields.sectorsPerCluster) * fields.mftCluster;
  ntfs::DataStream stream;
  // Decoded with the boot sector's own cluster size, not the running guess. Only a record that
  // yields its $DATA runs enters the map.
  if (FindStream(mftSector, fields.sectorsPerCluster, stream, false) == kErrorSuccess) {
    m_ownMftSector = mftSector;
    m_mftLocations[mftSector] = std::move(stream.runs);
  }
}

std::int32_t CProfessionalNtfsRecovery::Scan(const char* /*logName*/) { return kErrorSuccess; }

std::int32_t CProfessionalNtfsRecovery::BeginProScan(const char* logName) {
  m_folderItems.clear();
  // From here on this set can hold more than the queue: the folders of a resumed log are added to
  // it below without a queue item, which keeps WalkProParents from queuing them again.
  m_folderNumbers.clear();
  const std::string name = logName != nullptr && logName[0] != '\0'
                               ? std::string(logName)
                               : MakeLogName(LogKind::kProNtfs, static_cast<std::int64_t>(m_volumeStart));
  const std::int32_t rc = OpenStore(name, false);
  // A resumed log already holds the folders its earlier part reached: they are not written twice.
  for (const scanlog::DirInfoEntry& folder : m_store->DirInfo()) m_folderNumbers.insert(folder.ownKey);
  // Cutting the log's name off the end of its path leaves the scan folder. For "/s/Pro_Ntfs_1"
  // that removes 10 of 13 characters and gives "/s/NtfsMftLocations", so logs in one folder share
  // the file.
  const std::string& mainPath = m_store->MainPath();
  m_mftFile =
      mainPath.size() >= name.size() ? mainPath.substr(0, mainPath.size() - name.size()) + kMftLocationsFile : "";
  m_mftChanged = false;
  // ... and the $MFTs it met still place the records found from here on.
  if (rc == kErrorSuccess && !m_mftFile.empty()) {
    const std::vector<std::uint8_t> saved = ReadWholeFileAt(m_mftFile);
    if (!saved.empty()) (void)ntfs::DecodeMftLocations(saved, m_mftLocations);
  }
  return rc;
}

// Writes a temporary file and renames it over the old one, so a write that breaks off leaves the
// earlier locations whole. A failure is not reported; m_mftChanged stays set and a later call
// tries again.
void CProfessionalNtfsRecovery::SaveMftLocations() {
  if (!m_mftChanged || m_mftFile.empty()) return;
  const std::vector<std::uint8_t> bytes = ntfs::EncodeMftLocations(m_mftLocations);
  const std::string temporary = m_mftFile + ".tmp";
  {
    FileHandle out;
    // Closing belongs to the test because a delayed write error may show only then, and the file
    // has to be closed before the rename.
    if (OpenFile(temporary, {.access = FileAccess::kWrite, .create = true, .truncate = true}, out) != kErrorSuccess ||
        WriteAll(out.Get(), bytes.data(), bytes.size()) != kErrorSuccess || out.Close() != kErrorSuccess) {
      return;
    }
  }
  // A rename that replaces the old file, on Windows too.
  if (RenameReplacing(temporary, m_mftFile) == kErrorSuccess) m_mftChanged = false;
}

std::int32_t CProfessionalNtfsRecovery::HandleCandidateRecord(std::span<std::uint8_t> record, std::uint64_t sector,
                                                              bool folderPass, std::uint32_t recordNumber) {
  if (!HasStore()) return kErrorInvalidParameter;
  return ProcessProRecord(record, sector, folderPass, recordNumber);
}

// Decodes the runs with the present cluster size guess. An $MFT record met again at the same
// sector replaces its earlier runs, except for the volume's own.
void CProfessionalNtfsRecovery::RegisterMft(std::span<const std::uint8_t> record, std::uint64_t sector) {
  // The volume's own $MFT keeps the runs its boot sector's cluster size gave.
  if (m_mftLocations.count(sector) != 0 && sector == m_ownMftSector) return;
  ntfs::DataStream stream;
  if (StreamOfRecord(record, sector, m_clusterSizeGuess, stream) == kErrorSuccess) {
    m_mftLocations[sector] = std::move(stream.runs);
    m_mftChanged = true;
  }
}

void CProfessionalNtfsRecovery::WriteLostFolder(std::uint32_t number) {
  WriteFolderEntry(number, "LostFolder" + std::to_string(number));
}

// Files the entry directly below the root at depth 0, with the folder's number as its key. Files
// whose parent has that number were filed under the same key, so they appear inside it. Without a
// new record from the store nothing is written.
void CProfessionalNtfsRecovery::WriteFolderEntry(std::uint32_t number, const std::string& name) {
  FoundFileRecord* entry = m_store->NewRecord();
  if (entry == nullptr) return;
  entry->volumeId = m_volumeId;
  entry->engineKind = EngineKind::kProfessionalNtfs;
  entry->folderFlag = 1;
  entry->intactFlag = 1;
  entry->ownKey = number;
  entry->bytesPerCluster = m_clusterSizeGuess * BytesPerSector();
  entry->SetName(name);
  m_store->AddRelation(ntfs::kRootRecord, 0, entry->recordId, number, name);
}

// Serves both the sweep (folderPass false) and the finish step (true, with the wanted folder
// number as hint). It checks the record, gathers names and data size in one walk over the
// attributes, falls back on the attribute list for what the record itself lacks, and files the
// entry last, when name, size and depth are settled.
std::int32_t CProfessionalNtfsRecovery::ProcessProRecord(std::span<std::uint8_t> record, std::uint64_t sector,
                                                         bool folderPass, std::uint32_t hint) {
  // Reading the header before the fixup is fine: its fields lie at the front of the record, while
  // the fixup changes the last two bytes of each sector.
  const ntfs::RecordHeader header = ntfs::ReadRecordHeader(record);
  const bool directory = (header.flags & ntfs::record_header::kFlagDirectory) != 0;
  // Folders met in the sweep are passed over; they get their entries in the finish step, when a
  // file's parent walk has reached them.
  if (!folderPass && directory) return kErrorSuccess;
  if (!ntfs::HasFileSignature(record)) {
    // The finish step hands in a zeroed buffer for a folder it could not read, which ends up here
    // too. Only the hint knows the number then, as the record's own header cannot be used.
    if (folderPass) WriteLostFolder(hint);
    return -1;
  }
  ntfs::ApplyFixup(record, m_geometry);
  const std::uint32_t recordBytes = static_cast<std::uint32_t>(m_geometry.recordBytes);
  // Afterwards firstAttribute <= bytesInUse <= recordBytes holds, which the attribute walk builds
  // on. A 1024-byte record with 416 bytes in use and its first attribute at 56 passes; one
  // claiming 1100 bytes in use is refused.
  if (recordBytes < header.bytesInUse || recordBytes < header.firstAttribute ||
      header.bytesInUse < header.firstAttribute) {
    return kErrorInvalidParameter;
  }
  // The number a file named as its parent now belongs to a record that is not a folder, so the
  // real folder's name is gone.
  const bool lostFolder = folderPass && !directory;
  const std::uint32_t ownNumber = header.recordNumber;
  bool hasList = false;
  bool hasName = false;
  // An extension record holds more of another record's attributes: it is no file of its own.
  if (!folderPass && header.baseReference != 0) {
    return kErrorSuccess;
  }
  FoundFileRecord* entry = nullptr;
  std::uint32_t parent = 0;
  std::uint32_t depth = 0;
  std::optional<std::uint64_t> dataSize;
  // Makes the entry and places it on a volume. The cluster size is inferred before the placement
  // because EstimateVolumeStart takes it as input, and the new guess stays as the starting point
  // for later records. False means the store gave no record.
  auto newEntry = [&](ntfs::RecordPlacement& placement) {
    entry = m_store->NewRecord();
    if (entry == nullptr) return false;
    entry->folderFlag = folderPass ? 1 : 0;
    m_clusterSizeGuess = ntfs::InferClusterSize(record, m_geometry, m_clusterSizeGuess);
    entry->engineKind = EngineKind::kProfessionalNtfs;
    entry->volumeId = m_volumeId;
    entry->bytesPerCluster = m_clusterSizeGuess * BytesPerSector();
    entry->ownKey = ownNumber;
    entry->entrySector = sector;
    entry->intactFlag = 1;
    placement =
        ntfs::EstimateVolumeStart(m_mftLocations, sector, ownNumber, m_clusterSizeGuess, m_volumeStart, m_geometry);
    entry->volumeStart = placement.volumeStart;
    return true;
  };
  // The first name makes the entry; a later long name replaces a short DOS name met first.
  auto takeName = [&](const ntfs::FileNameValue& fileName) {
    if (entry != nullptr) {
      if (fileName.nameSpace == ntfs::kWin32Namespace) entry->SetName(fileName.name);
      return true;
    }
    ntfs::RecordPlacement placement;
    if (!newEntry(placement)) return false;
    entry->SetName(fileName.name);
    entry->creationTime = fileName.creationTime;
    entry->accessTime = fileName.accessTime;
    entry->writeTime = fileName.modificationTime;
    // Provisional: the size beside a name is often out of date in NTFS, so the size of the $DATA
    // replaces it further down when known.
    entry->size = fileName.realSize;
    // Only the first name decides the folder. A file with hard links in two folders is listed
    // once, under the parent of the name met first.
    parent = fileName.parentRecord;
    // The walk's code is dropped on purpose: a chain that breaks off still gives the depth
    // reached, and the file is filed at that depth.
    Walk walk;
    (void)WalkProParents(parent, placement.volumeStart, m_clusterSizeGuess, placement.mftRuns, walk);
    depth = walk.depth;
    return true;
  };
  // The callback returns true to go on with the next attribute and false to end the walk.
  ntfs::WalkRecordAttributes(record, [&](const AttributeHeader& attribute) {
    if (attribute.type == ntfs::kAttributeList) hasList = true;
    if (attribute.type == ntfs::kFileName) {
      hasName = true;
      if (lostFolder) {
        // The hint wins because the files were filed under the number their names gave; the lost
        // folder must carry that same key to hold them.
        WriteLostFolder(hint != 0 ? hint : ownNumber);
        return false;
      }
      const std::optional<ntfs::FileNameValue> fileName = ntfs::ReadFileName(record, attribute);
      if (!fileName) return true;
      if (ownNumber == ntfs::kMftRecord) {
        // An $MFT record tells where the records of its volume lie.
        if (EqualsIgnoringCase(fileName->name, "$MFT")) RegisterMft(record, sector);
        return true;
      }
      if (ownNumber < ntfs::kFirstUserRecord) return true;
      return takeName(*fileName);
    }
    // Named $DATA attributes are separate streams and must not set the file's size. Once a size is
    // held, later $DATA attributes leave it alone.
    if (attribute.type == ntfs::kData && attribute.nameLength == 0 && !dataSize) {
      dataSize = ntfs::DataAttributeSize(record, attribute);
    }
    return true;
  });
  // A record whose name went to an extension record (its list says which) is a file all the same.
  if (!hasName && hasList && !lostFolder && ownNumber >= ntfs::kFirstUserRecord) {
    // Must outlive the view, whose locate function refers to it.
    ntfs::RecordPlacement placement;
    const ntfs::NtfsVolumeView view = RecordView(record, sector, m_clusterSizeGuess, placement);
    if (const std::optional<ntfs::FileNameValue> fileName = ntfs::FileNameThroughList(view, record)) {
      hasName = true;
      (void)takeName(*fileName);
    }
  }
  // A deleted record that kept its data but lost every name (ntfs-3g drops the names of some
  // files it unlinks) is listed as an orphan file under the record's number.
  if (!folderPass && entry == nullptr && !hasName && (header.flags & ntfs::record_header::kFlagInUse) == 0 &&
      ownNumber >= ntfs::kFirstUserRecord) {
    ntfs::DataStream stream;
    ntfs::RecordPlacement placement;
    // The data is tested before newEntry, so a record with nothing to recover never takes up an
    // entry in the store.
    if ((dataSize || (hasList && StreamOfRecord(record, sector, m_clusterSizeGuess, stream) == kErrorSuccess)) &&
        newEntry(placement)) {
      entry->SetName(ntfs::OrphanFileName(ownNumber));
      // Key and depth have to match the FolderKey that FinishProScan counts, or the orphans'
      // folder would not be written.
      parent = ntfs::kOrphanFolderKey;
      depth = 1;
    }
  }
  const bool ownData = dataSize.has_value();
  if (entry != nullptr && dataSize) entry->size = *dataSize;
  // An $MFT whose name went to an extension record is known by its list.
  if (ownNumber == ntfs::kMftRecord && hasList && !hasName && !folderPass) RegisterMft(record, sector);
  // A file whose $DATA lies in extension records only: its size is in the extent of cluster 0.
  if (entry != nullptr && hasList && !ownData) {
    ntfs::DataStream stream;
    if (StreamOfRecord(record, sector, m_clusterSizeGuess, stream) == kErrorSuccess && stream.sizesKnown) {
      entry->size = stream.realSize;
    }
  }
  if (entry != nullptr) {
    // Filed once the walk is over, so a folder's name is its long name when the record has one.
    const std::string name(entry->Name());
    if (folderPass) {
      m_store->AddRelation(parent, depth, entry->recordId, entry->ownKey, name);
    } else {
      m_store->AddRelation(parent, depth, entry->recordId, entry->ownKey);
      // Comes after name, cluster size, volume start and entry sector are set, because the check
      // reads the file's first bytes through them.
      entry->intactFlag = MatchesExtension(*entry);
      // A copy serves as the pattern for the stream entries, so the loop does not rely on the
      // entry pointer while NewRecord is called again.
      const FoundFileRecord file = *entry;
      // An entry "file:stream" beside the file for each of its named $DATA streams.
      for (const ntfs::NamedStream& stream : ntfs::NamedDataStreams(record)) {
        const std::string streamName = ntfs::StreamEntryName(file.Name(), stream.name);
        FoundFileRecord* added = streamName.empty() ? nullptr : m_store->NewRecord();
        if (added == nullptr) continue;
        // Copying the whole file entry overwrites the new record's id, so the id is kept and put
        // back. The stream is marked intact on its own, since the file's verdict was about its
        // unnamed data.
        const std::uint32_t id = added->recordId;
        *added = file;
        added->recordId = id;
        added->intactFlag = kDataIntact;
        added->size = stream.size;
        added->SetName(streamName);
        m_store->AddRelation(parent, depth, id, file.ownKey);
      }
    }
  }
  return kErrorSuccess;
}

// Climbs from a folder number towards the root and queues each folder not seen before. For parents
// 40, then 38, then the root, it queues 40 and 38 and leaves depth at 2; a file lying in the root
// gets depth 0. A folder is counted before its record is read, so one that proves unreadable or
// overwritten still counts as a level and becomes a lost folder later.
std::int32_t CProfessionalNtfsRecovery::WalkProParents(std::uint32_t number, std::uint64_t base, std::uint32_t g,
                                                       const std::vector<DataRun>& runs, Walk& walk) {
  const std::uint32_t recordBytes = static_cast<std::uint32_t>(m_geometry.recordBytes);
  for (;;) {
    if (number == ntfs::kRootRecord) return kErrorSuccess;
    walk.visited.push_back(number);
    // The first file to reach a number fixes where its record is looked up. The runs are copied
    // because the caller's placement is gone by the time of the finish step.
    if (m_folderNumbers.insert(number).second) m_folderItems.push_back(ntfs::ProFolderItem{number, g, base, runs});
    ++walk.depth;
    const std::uint64_t at = ntfs::LocateProRecord(number, runs, base, g, m_geometry);
    if (std::int32_t rc = ntfs::ReadFileRecord(m_reader, m_geometry, at, m_walkRecord); rc != kErrorSuccess) return rc;
    const std::span<const std::uint8_t> record(m_walkRecord);
    const ntfs::RecordHeader header = ntfs::ReadRecordHeader(record);
    // A record that is no folder, or that bears another number, cannot be the wanted parent, and
    // its own parent would lead into a foreign branch. The climb ends without an error.
    if ((header.flags & ntfs::record_header::kFlagDirectory) == 0 || header.recordNumber != number) {
      return kErrorSuccess;
    }
    if (header.firstAttribute >= recordBytes || header.bytesInUse >= recordBytes ||
        header.bytesInUse < header.firstAttribute) {
      return kErrorInvalidParameter;
    }
    std::optional<std::uint32_t> next;
    ntfs::WalkRecordAttributes(record, [&](const AttributeHeader& attribute) {
      if (attribute.type != ntfs::kFileName) return true;
      if (const std::optional<ntfs::FileNameValue> fileName = ntfs::ReadFileName(record, attribute)) {
        next = fileName->parentRecord;
      }
      return false;
    });
    // Damaged records can name each other as parents: with 40 in 38 and 38 in 40 the climb stops
    // after two steps instead of running for ever.
    if (!next || std::find(walk.visited.begin(), walk.visited.end(), *next) != walk.visited.end()) {
      return kErrorSuccess;
    }
    number = *next;
  }
}

std::int32_t CProfessionalNtfsRecovery::FinishProScan() {
  if (!HasStore()) return kErrorSuccess;
  std::int32_t result = kErrorSuccess;
  std::vector<std::uint8_t> bytes;
  // Items appended while this runs are handled too.
  for (std::size_t i = 0; i < m_folderItems.size(); ++i) {
    // A copy and an index, not a reference or iterator: ProcessProRecord may append to
    // m_folderItems through the parent walk and move its storage. The loop ends because
    // m_folderNumbers lets a number in only once.
    const ntfs::ProFolderItem item = m_folderItems[i];
    const std::uint64_t at =
        ntfs::LocateProRecord(item.recordNumber, item.runs, item.baseSector, item.sectorsPerCluster, m_geometry);
    // A folder record that cannot be read is gone like one that was overwritten: its files stay
    // reachable under a lost folder instead of ending the whole step.
    if (ntfs::ReadFileRecord(m_reader, m_geometry, at, bytes) != kErrorSuccess) {
      // Zeroes carry no "FILE" signature, which makes ProcessProRecord write the lost folder under
      // the item's number.
      bytes.assign(static_cast<std::size_t>(m_geometry.recordBytes), 0);
    }
    // A -1 is also what comes back after a lost folder was written, so it does not mean that the
    // entry is missing.
    result = ProcessProRecord(bytes, at, true, item.recordNumber);
  }
  // The orphans' folder once, whatever an earlier run of this step on the same log left.
  FoundFileRecord orphans;
  if (m_store->FiledCount(FolderKey{ntfs::kOrphanFolderKey, 1}) != 0 &&
      m_store->FindFolderRecord(ntfs::kOrphanFolderKey, orphans) != kErrorSuccess) {
    WriteFolderEntry(ntfs::kOrphanFolderKey, std::string(ntfs::kOrphanFolderName));
  }
  SaveMftLocations();
  if (std::int32_t rc = m_store->FlushLog(); rc != kErrorSuccess) return rc;
  return result;
}

// Appends to runs without clearing it, and adds whatever was decoded even when the code returned
// is an error.
std::int32_t CProfessionalNtfsRecovery::FindRecordRuns(std::uint64_t sector, std::vector<DataRun>& runs) {
  ntfs::DataStream stream;
  const std::int32_t rc = FindStream(sector, m_clusterSizeGuess, stream, false);
  runs.insert(runs.end(), stream.runs.begin(), stream.runs.end());
  return rc;
}

// The cluster size is a parameter because callers trust different sources: the boot sector's value
// for the volume's own $MFT, the running guess elsewhere.
std::int32_t CProfessionalNtfsRecovery::FindStream(std::uint64_t sector, std::uint32_t g, ntfs::DataStream& stream,
                                                   bool forCopy) {
  std::vector<std::uint8_t> bytes;
  if (std::int32_t rc = ntfs::ReadFileRecord(m_reader, m_geometry, sector, bytes); rc != kErrorSuccess) {
    return rc;
  }
  const std::size_t recordBytes = static_cast<std::size_t>(m_geometry.recordBytes);
  if (forCopy && ntfs::ReadRecordHeader(bytes).firstAttribute >= recordBytes) return kErrorInvalidParameter;
  return StreamOfRecord(bytes, sector, g, stream);
}

// For a record other than record 0 the view's locate function holds a reference to placement, so
// the caller must keep placement alive as long as the view.
ntfs::NtfsVolumeView CProfessionalNtfsRecovery::RecordView(std::span<const std::uint8_t> bytes, std::uint64_t sector,
                                                           std::uint32_t g, ntfs::RecordPlacement& placement) {
  const std::span<const std::uint8_t> record = ntfs::RecordOnly(bytes, m_geometry);
  const std::uint32_t number = ntfs::ReadRecordHeader(record).recordNumber;
  // Extension records named by an attribute list are looked up in the $MFT the record belongs to.
  ntfs::NtfsVolumeView view{&m_reader, m_geometry, m_volumeStart, {}, {}};
  view.geometry.sectorsPerCluster = static_cast<std::int32_t>(g == 0 ? 1 : g);
  if (number == ntfs::kMftRecord) {
    // An $MFT's own extensions lie in its first extent: its volume starts where that extent says.
    std::int64_t first = 0;
    ntfs::WalkAttributesTo(record, record.size(), false, [&](const AttributeHeader& a) {
      if (a.type != ntfs::kData || a.nameLength != 0 || !a.nonResident) return true;
      std::vector<DataRun> own;
      ntfs::DecodeRunList(ntfs::AttributeBytes(record, a), m_geometry, own);
      // The first run's delta counts from cluster 0, so it is the absolute cluster at which this
      // $MFT begins.
      if (!own.empty()) first = own.front().lcnDelta;
      return false;
    });
    // The reverse of the sum in RegisterOwnMft: first cluster 786432 at 8 sectors each is 6291456,
    // and a record 0 at sector 6293504 puts the volume's start at 2048. An offset larger than the
    // sector would fall below zero, so the opened volume's start is used instead.
    const std::uint64_t offset = static_cast<std::uint64_t>(std::max<std::int64_t>(first, 0)) * g;
    view.volumeStart = offset <= sector ? sector - offset : m_volumeStart;
    return view;
  }
  placement = ntfs::EstimateVolumeStart(m_mftLocations, sector, number, g, m_volumeStart, m_geometry);
  view.volumeStart = placement.volumeStart;
  view.locate = [this, &placement, g](std::uint32_t n) {
    return ntfs::LocateProRecord(n, placement.mftRuns, placement.volumeStart, g, m_geometry);
  };
  return view;
}

std::int32_t CProfessionalNtfsRecovery::StreamOfRecord(std::span<const std::uint8_t> bytes, std::uint64_t sector,
                                                       std::uint32_t g, ntfs::DataStream& stream,
                                                       std::span<const std::uint8_t> name) {
  ntfs::RecordPlacement placement;
  const ntfs::NtfsVolumeView view = RecordView(bytes, sector, g, placement);
  return ntfs::StreamOf(view, bytes, ntfs::kData, name, stream);
}

std::int32_t CProfessionalNtfsRecovery::FindEntryStream(const FoundFileRecord& entry, ntfs::DataStream& stream) {
  const std::uint32_t bytesPerSector = BytesPerSector();
  // The cluster size stored with the entry counts here, not the running guess, which later records
  // may have changed: 4096 bytes at 512 per sector give 8. A stored size below one sector is taken
  // as 1.
  const std::uint32_t g = entry.bytesPerCluster >= bytesPerSector ? entry.bytesPerCluster / bytesPerSector : 1;
  std::vector<std::uint8_t> bytes;
  if (std::int32_t rc = ntfs::ReadFileRecord(m_reader, m_geometry, entry.entrySector, bytes); rc != kErrorSuccess) {
    return rc;
  }
  if (ntfs::ReadRecordHeader(bytes).firstAttribute >= static_cast<std::size_t>(m_geometry.recordBytes)) {
    return kErrorInvalidParameter;
  }
  return StreamOfRecord(bytes, entry.entrySector, g, stream,
                        ntfs::EntryStreamName(View(), entry.entrySector, entry.Name()));
}

// Returns 0 only when the content was read and does not fit the extension. Where nothing can be
// judged, such as no extension, no runs or an unreadable sector, the file keeps the benefit of the
// doubt with 1.
std::uint32_t CProfessionalNtfsRecovery::MatchesExtension(const FoundFileRecord& entry) {
  const std::string extension = LowerAscii(ExtensionOf(entry.Name()));
  const std::uint32_t bytesPerSector = BytesPerSector();
  std::vector<std::uint8_t> value;
  const std::int32_t rc = ntfs::ReadResidentData(View(), entry.entrySector, value);
  if (rc == kErrorSuccess) {
    if (value.empty()) return 1;  // an empty file: nothing to lose, it is whole
    if (extension.empty()) return 1;
    return carving::MatchesExtension(value.data(), value.size(), extension, nullptr, bytesPerSector, 0) ? 1 : 0;
  }
  // Of the failing codes only -101 leads on to the data runs; the others leave the file unjudged.
  if (rc != -101 || extension.empty()) return 1;
  ntfs::DataStream stream;
  if (FindEntryStream(entry, stream) != kErrorSuccess || stream.runs.empty()) return 1;
  // Compressed clusters do not start as the file does: their content is judged when decoded.
  if (stream.clustersPerUnit != 0 || stream.encrypted) return 1;
  const std::vector<DataRun>& runs = stream.runs;
  // A sparse first run has no place on the medium to read. Otherwise its cluster is turned into a
  // sector: cluster 1000 at 4096 bytes with 512-byte sectors is 8000, plus a volume start of 2048
  // gives 10048.
  if (runs.front().sparse || runs.front().lcnDelta <= 0) return 1;
  // The data lies on the volume the record was placed in, which need not be the opened one.
  const std::uint64_t sector =
      static_cast<std::uint64_t>(runs.front().lcnDelta) * entry.bytesPerCluster / bytesPerSector + entry.volumeStart;
  std::vector<std::uint8_t> unit(bytesPerSector, 0);
  std::uint32_t got = 0;
  (void)ReadSectors(m_reader, sector, 1, bytesPerSector, unit.data(), got);
  // The count of sectors read decides, not the code, so a failed read never condemns the file on a
  // zeroed buffer.
  if (got != 1) return 1;
  return carving::MatchesExtension(unit.data(), unit.size(), extension, &m_reader, bytesPerSector, sector) ? 1 : 0;
}

std::int32_t CProfessionalNtfsRecovery::GetFileRuns(const FoundFileRecord* record, FileRuns& runs) {
  runs = FileRuns{};
  if (record == nullptr) return kErrorInvalidParameter;
  return m_extractor.FileRunsOf(*record, runs);
}

std::int32_t CProfessionalNtfsRecovery::CountFiles(const FoundFileRecord* folder, std::int32_t depth,
                                                   std::uint32_t& count) {
  count = 0;
  if (!HasStore()) return kErrorSuccess;
  // Only the root may be asked for without a record, and the root lies at depth 0. A null folder
  // at another depth has no key to count under.
  if (folder == nullptr && depth != 0) return kErrorInvalidParameter;
  // Flushed first so that the count can take in entries filed a moment ago.
  if (std::int32_t rc = m_store->FlushLog(); rc != kErrorSuccess) return rc;
  const FolderKey key{folder != nullptr ? folder->ownKey : ntfs::kRootRecord, depth};
  return m_store->CountBelow(key, count);
}

std::uint64_t CProfessionalNtfsRecovery::GetFoundCount() { return m_store ? m_store->RecordCount() : 0; }

// Length 0 tells the caller that there is no free range; this engine keeps no allocation map to
// take one from.
std::int32_t CProfessionalNtfsRecovery::NextFreeRange(std::uint64_t& /*position*/, std::uint64_t& length) {
  length = 0;
  return 0;
}

std::int32_t CProfessionalNtfsRecovery::BuildAllocationMap() { return kErrorSuccess; }

}  // namespace palisade
