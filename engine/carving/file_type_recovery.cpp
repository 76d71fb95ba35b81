/*
 * Carves files out of raw units and answers the engine interface for a flat result without
 * folders. An open call attaches the medium and, except for bytes the caller provides, a scan log;
 * the pass then offers units to CarveUnit. There a unit is recognised, sized, perhaps joined from
 * scattered pieces, recorded, and turned into the number of units to move on. The carve context
 * outlives the call: its stream flags and carvedUntil tell later units what was carved before
 * them, so units depend on their order and ClearTsExtents has to come before a new pass.
 */
#include "engine/carving/file_type_recovery.h"

#include <cinttypes>
#include <cstdio>

#include "engine/carving/forward_scan.h"
#include "engine/carving/length_finders.h"
#include "engine/carving/size_file.h"
#include "engine/carving/signature_table.h"
#include "engine/log_names.h"

namespace palisade {

using namespace carving;

CFileTypeRecovery::CFileTypeRecovery(IScanFolders& folders) : CEngineBase(folders), m_scratch(kScratchBytes) {
  m_scale = 0;
  // The context keeps bare pointers into this object, so m_scratch must not be resized later and
  // the engine must not be moved.
  m_ctx.scratch = m_scratch.data();
  m_ctx.tsExtents = &m_tsExtents;
}

CFileTypeRecovery::~CFileTypeRecovery() = default;

std::int32_t CFileTypeRecovery::Open(const MediumWindow& window, std::uint16_t volumeId) {
  // Pieces are keyed by record id, and ids belong to one log: entries kept from an earlier log
  // could be taken for another file's.
  m_joined.clear();
  m_volumeId = volumeId;
  m_partitionFirstUnit = window.firstSector;
  m_join.NoteVolume(window.firstSector);
  if (!window.IsImage()) m_partitionUnitCount = window.sectorCount;
  const std::int32_t rc = AttachReader(m_reader, window);
  // A store whose folder cannot be made stays unusable; the reader's result is what counts.
  (void)OpenStore(MakeLogName(LogKind::kFileType, static_cast<std::int64_t>(window.firstSector)), false);
  return rc;
}

std::int32_t CFileTypeRecovery::OpenLog(const MediumWindow& window, std::uint32_t unitSize, const std::string& logName,
                                        std::uint16_t volumeId) {
  m_joined.clear();
  m_join.NoteVolume(window.firstSector);
  m_unitSize = unitSize;
  m_volumeId = volumeId;
  const std::int32_t rc = AttachReader(m_reader, window);
  // The log is opened even when the medium could not be attached; the medium's error is still the
  // one returned first.
  const std::int32_t logRc = OpenStore(logName, false);
  return rc != kErrorSuccess ? rc : logRc;
}

std::int32_t CFileTypeRecovery::OpenByPath(std::uint32_t unitSize, const std::string& logName,
                                           std::uint16_t volumeId, const std::string& path) {
  std::shared_ptr<const Medium> medium;
  if (std::int32_t rc = OpenMediumFile(path, medium); rc != kErrorSuccess) {
    CloseReader(m_reader);
    m_unitSize = unitSize;
    m_volumeId = volumeId;
    const std::int32_t logRc = OpenStore(logName, false);
    return rc != kErrorSuccess ? rc : logRc;
  }
  return OpenLog(ImageWindow(std::move(medium), path), unitSize, logName, volumeId);
}

std::int32_t CFileTypeRecovery::OpenBytes(std::unique_ptr<ByteSource> source, std::uint32_t unitSize,
                                         std::uint16_t volumeId) {
  m_joined.clear();
  m_unitSize = unitSize;
  m_volumeId = volumeId;
  // With no store, CarveUnit still sizes and counts files but records none.
  m_store.reset();
  CloseReader(m_reader);
  return palisade::OpenSource(m_reader, std::move(source), unitSize);
}

std::int32_t CFileTypeRecovery::SetCallbacks(ScanProgressCallback scanProgress, void* user, std::int32_t scale) {
  // The context needs its own copy, because sizing reports progress through it and not through the
  // base class.
  m_ctx.progress = scanProgress;
  m_ctx.user = user;
  m_ctx.scale = scale;
  return CEngineBase::SetCallbacks(scanProgress, user, scale);
}

std::int32_t CFileTypeRecovery::Scan(const char*) { return 0; }

std::int32_t CFileTypeRecovery::ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                                           std::vector<FoundFileRecord>& list) {
  // Anything below the root is an empty success, with the list left as it came.
  if (folder != nullptr || depth != 0) return kErrorSuccess;
  return CEngineBase::ListFolder(nullptr, 0, list);
}

std::int32_t CFileTypeRecovery::CountFiles(const FoundFileRecord* folder, std::int32_t depth, std::uint32_t& count) {
  count = 0;
  if (folder != nullptr || depth != 0) return kErrorSuccess;
  return CEngineBase::CountFiles(nullptr, 0, count);
}

std::int32_t CFileTypeRecovery::GetFolderPath(const FoundFileRecord*, std::string& path) {
  path.clear();
  return 0;
}

std::int32_t CFileTypeRecovery::NextFreeRange(std::uint64_t&, std::uint64_t& length) {
  // A zero length tells the caller there is no free range; the position is left untouched.
  length = 0;
  return 0;
}

std::int32_t CFileTypeRecovery::BuildAllocationMap() { return 0; }

void CFileTypeRecovery::ClearTsExtents() {
  carving::ClearTsExtents(m_ctx);
  // A value left from an earlier pass would make text runs at lower units look as if they lay
  // inside a carved file.
  m_ctx.carvedUntil = 0;
}

std::int32_t CFileTypeRecovery::CarveUnit(std::uint32_t unitSize, const std::uint8_t* unit, std::uint32_t byteCount,
                                          std::uint64_t startUnit, std::uint64_t unitsDone, std::uint64_t totalUnits,
                                          std::uint32_t secondsLeft, DiskReader& reader, std::uint64_t& advance,
                                          std::uint64_t& filesFound) {
  // Set before any return, so a unit that yields no file moves the pass on by just one.
  advance = 1;
  m_unitSize = unitSize;
  m_ctx.unitSize = unitSize;
  m_ctx.reader = &reader;
  m_ctx.startUnit = startUnit;
  m_ctx.cursor = startUnit;
  m_ctx.unitsDone = unitsDone;
  m_ctx.totalUnits = totalUnits;
  m_ctx.secondsLeft = secondsLeft;
  m_ctx.filesFound = filesFound;

  // Recognition runs with the stream flags the previous call left. They are reset only afterwards,
  // and before the early returns, so a unit without a header leaves the defaults for the next one.
  const Recognition found = RecogniseUnit(m_ctx, unit, byteCount, true);
  m_ctx.tsFlag = true;
  m_ctx.mtsFlag = false;
  if (found.type == NoType) return kErrorInvalidParameter;
  const CarveFormat& format = *found.row->format;
  if (format.findLength == nullptr && format.walk == nullptr) return kErrorInvalidParameter;

  // Sizing and the file name use the type's first row, which need not be the row that matched; the
  // read-ahead sizes with that same row.
  const SignatureRow* row = FirstRowOfType(found.type);
  if (row == nullptr) return kErrorInvalidParameter;
  if (found.type != kTypeTs) m_ctx.tsFlag = false;
  if (found.type == kTypeMts) m_ctx.mtsFlag = true;

  // Cleared so that a stop reported during an earlier unit is not read as one for this file after
  // TryJoin.
  m_ctx.lastCallbackResult = 0;
  // A length the read-ahead's workers worked out for this type at this unit is what sizing it here
  // would give: they read the same bytes, with these stream flags.
  SizedAhead ahead;
  std::uint64_t length = 0;
  // The type is compared because the read-ahead recognises with fixed stream flags and no extents,
  // and so may have settled on another type.
  if (m_ctx.knownUnits != nullptr && SizedAlone(found.type) && m_ctx.knownUnits->Sized(startUnit, ahead) &&
      ahead.type == found.type) {
    ++m_sizedAhead;
    // Keeps the rejected total the same as if the file had been sized here.
    m_ctx.rejectedAtStart += ahead.rejected;
    if (ahead.outcome != SizedAhead::Outcome::kLength) return kErrorInvalidParameter;
    length = ahead.length;
  } else {
    const SizeResult sized = SizeFile(m_ctx, *row, unit, byteCount);
    if (sized.outcome == SizeResult::Outcome::kCancelled) return ScanCancelled;
    if (sized.outcome != SizeResult::Outcome::kLength) return kErrorInvalidParameter;
    length = sized.length;
  }

  // A file whose structure broke part-way may go on in clusters further on.
  reassembly::Reassembly joined;
  const bool isJoined = m_join.TryJoin(m_ctx, *row, joined);
  if (m_ctx.lastCallbackResult == ScanCancelled) return ScanCancelled;
  // Puts the cursor back on this file's unit, wherever the searches left it.
  m_ctx.cursor = startUnit;
  if (isJoined) length = joined.length;
  m_join.NoteStart(startUnit, unitSize);

  if (m_store != nullptr) {
    if (FoundFileRecord* record = m_store->NewRecord(); record != nullptr) {
      record->volumeId = m_volumeId;
      record->engineKind = EngineKind::kFileType;
      record->intactFlag = isJoined ? kDataReassembled : kDataIntact;
      // GetFileRuns looks for pieces only when the record is marked reassembled and has a cluster
      // size; otherwise it copies one run.
      record->bytesPerCluster = isJoined ? static_cast<std::uint32_t>(joined.cluster) : kNoClusterSize;
      record->size = length;
      if (isJoined) m_joined[record->recordId] = joined.pieces;
      record->entrySector = startUnit;
      char name[64];
      // Gives names such as "2048.jpg". The precision bounds the extension, a view that need not
      // end in a null, and GetFileRuns later finds the signature row by this extension.
      std::snprintf(name, sizeof name, "%" PRIu64 ".%.*s", startUnit, static_cast<int>(row->extension.size()),
                    row->extension.data());
      record->SetName(name);
      m_store->AddRelation(0, 0, record->recordId, 0);
    }
  }

  // The pass goes on after a reassembled file's first piece: what lies between its pieces is
  // other files'.
  const std::uint64_t carvedHere = isJoined ? joined.pieces.front().length : length;
  // Rounds up to whole units: 1300 bytes in units of 512 give (1300 + 511) / 512 = 3. A zero
  // length gives 0, which the next line raises to 1 so the pass cannot stall.
  const std::uint64_t units = unitSize == 0 ? 0 : (carvedHere + unitSize - 1) / unitSize;
  if (!row->format->advanceOneUnit) advance = std::max<std::uint64_t>(1, units);
  // A file found inside the range an earlier one claimed (that one's size an estimate, or the
  // file cut short) ends that claim: text from here on is judged by this file's range alone.
  m_ctx.carvedUntil = startUnit + units;
  ++filesFound;
  return kErrorSuccess;
}

}  // namespace palisade
