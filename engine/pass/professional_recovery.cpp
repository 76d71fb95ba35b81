#include "engine/pass/professional_recovery.h"

#include <algorithm>
#include <thread>

#include "engine/engine_factory.h"
#include "engine/file_runs/file_runs.h"
#include "engine/volume_fingerprint.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "storage/drive_table.h"
#include "storage/volume_enumerator.h"

namespace palisade::pass {

namespace {

constexpr std::int32_t kFastScale = 9;
constexpr std::int32_t kPassScale = 90;
constexpr std::int32_t kPassProgressOffset = 10;

// The regular file a drive number stands for (a disk image in the drive table), else "".
std::string ImageFileBehindDrive(std::int32_t drive) {
  std::string path;
  FileInfo info;
  if (ResolveDrive(drive, path) != kErrorSuccess || StatFollow(path, info) != kErrorSuccess ||
      info.kind != FileKind::kRegular) {
    return {};
  }
  return path;
}

// Where the volume at firstSector of the drive is mounted ("" when it is not): its free space is
// the fingerprint that tells whether a saved scan still fits the volume.
std::string MountPointOfVolume(std::int32_t drive, std::uint64_t firstSector) {
  // This drive alone, its partitions unprobed: a mount point needs no file system's name.
  VolumeEnumerator enumerator(EnumerationSources{.onlyDrive = drive, .fileSystems = false});
  if (enumerator.EnumerateVolumes() == 0) return {};
  const auto volumes = enumerator.Volumes().find(drive);
  if (volumes == enumerator.Volumes().end()) return {};
  for (const VolumeInfo& volume : volumes->second) {
    if (volume.kind == VolumeItemKind::kVolume && volume.firstSector == firstSector) return volume.mountPoint;
  }
  return {};
}

}  // namespace

CProfessionalRecovery::CProfessionalRecovery(IScanFolders& folders)
    : m_folders(folders), m_members(MakeSectorSearches(folders)) {
  for (const std::unique_ptr<ISectorSearch>& member : m_members) m_searches.push_back(member.get());
}

unsigned CProfessionalRecovery::DefaultPassThreads() {
  // One core reads and tests alone; beyond eight workers the memory bus, not the tests, limits.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores, 8u);
}

CProfessionalRecovery::~CProfessionalRecovery() {
  m_fast.reset();
  CloseReader(m_reader);
}

std::int32_t CProfessionalRecovery::Open(const MediumWindow& window, std::uint16_t volumeId) {
  return OpenOn(window, volumeId, std::nullopt);
}

std::int32_t CProfessionalRecovery::OpenDeferred(const MediumWindow& window, std::uint16_t volumeId,
                                                 const KnownVolume& known) {
  return OpenOn(window, volumeId, known);
}

std::int32_t CProfessionalRecovery::OpenOn(const MediumWindow& window, std::uint16_t volumeId,
                                           const std::optional<KnownVolume>& known) {
  CloseReader(m_reader);
  if (std::int32_t rc = AttachReader(m_reader, window); rc != kErrorSuccess) return rc;
  if (window.IsImage()) {
    m_medium = PassMedium{window.path, static_cast<std::int32_t>(kImageDriveNumber), 0, window.sectorCount, volumeId,
                          kImageSectorBytes, window};
    m_mountPoint.clear();
    m_savedScanKey = window.path;
    m_fingerprint.clear();
  } else {
    m_medium = PassMedium{"", window.drive, window.firstSector, window.sectorCount, volumeId, window.sectorBytes, window};
    m_savedScanKey = ImageFileBehindDrive(window.drive);
    // A scan of an image file is found by the image's path, never by a mount point: its
    // partitions are not probed for one.
    m_mountPoint = m_savedScanKey.empty() ? MountPointOfVolume(window.drive, window.firstSector) : std::string();
    m_fingerprint = m_savedScanKey.empty() ? VolumeFingerprint(m_reader, window.firstSector, window.sectorBytes)
                                           : std::string();
  }
  m_result.SetVolume(m_medium.sectorCount, m_medium.bytesPerSector);
  LookUpSavedScan();
  m_memberOpen.assign(m_searches.size(), false);
  m_begunClosed.assign(m_searches.size(), false);
  // The members' listings need only their logs; the merged result opens one before it reads where
  // a listed file's data starts through it.
  m_result.SetBeforeReadingMedium([this](const ISectorSearch& search) {
    for (std::size_t i = 0; i < m_searches.size(); ++i) {
      if (m_searches[i] == &search) OpenMember(i);
    }
  });
  m_fast = known ? MakeDeferredEngine(m_folders, window, volumeId, *known, false)
                 : CreateEngineOn(m_folders, window, volumeId, false);
  return kErrorSuccess;
}

void CProfessionalRecovery::OpenMember(std::size_t i) {
  if (m_memberOpen[i]) return;
  m_memberOpen[i] = true;
  // A member that cannot open the medium finds nothing; the combined engine's own open decided.
  ISectorSearch& search = *m_searches[i];
  search.Open(m_medium);
  if (m_begunClosed[i]) {
    m_begunClosed[i] = false;
    (void)search.Begin(LogNameIn(m_record.scanFolder, search.LogPrefix()), ResumePoint{m_record.position, false});
  }
}

void CProfessionalRecovery::EnsureMembersOpen() {
  for (std::size_t i = 0; i < m_searches.size(); ++i) OpenMember(i);
}

ScannedVolume CProfessionalRecovery::Volume() const {
  return ScannedVolume{static_cast<std::uint32_t>(m_medium.drive), m_medium.firstSector, m_medium.sectorCount,
                       m_mountPoint, m_savedScanKey};
}

std::int32_t CProfessionalRecovery::SetCallbacks(ScanProgressCallback scanProgress, void* user, std::int32_t /*scale*/) {
  m_scanProgress = scanProgress;
  m_user = user;
  if (m_fast) m_fast->SetCallbacks(scanProgress, user, kFastScale);
  for (ISectorSearch* search : m_searches) {
    search->Found().SetCallbacks(scanProgress != nullptr ? &RelayScan : nullptr, this, kPassScale);
  }
  return kErrorSuccess;
}

std::int32_t CProfessionalRecovery::RelayScan(void* user, std::int32_t progress, std::int32_t scale,
                                              std::uint32_t secondsLeft, std::uint64_t position, std::uint64_t total,
                                              std::uint64_t filesFound, std::int32_t reserved) {
  auto* engine = static_cast<CProfessionalRecovery*>(user);
  if (engine->m_scanProgress == nullptr) return 0;
  if (engine->m_pass != nullptr) filesFound = engine->m_pass->FilesFound(engine->m_result.RunningFileCount());
  return engine->m_scanProgress(engine->m_user, progress, scale, secondsLeft, position, total, filesFound, reserved);
}

std::string CProfessionalRecovery::LogNameIn(const std::string& folder, const char* prefix) const {
  return pass::LogNameIn(m_folders, folder, prefix);
}

std::int32_t CProfessionalRecovery::RunFastPhase(bool& extentMode) {
  extentMode = false;
  if (!m_fast) return kErrorSuccess;
  m_fast->SetCallbacks(m_scanProgress, m_user, kFastScale);
  // A finished scan is only reopened: its pass is over, so the volume's free space is not needed.
  if (!IsFinishedScan()) extentMode = m_fast->BuildAllocationMap() == kErrorSuccess;
  std::int32_t result = kErrorSuccess;
  if (m_resume) {
    const std::string fastLog = LogNameIn(m_record.scanFolder, "Fast_");
    result = m_fast->Scan(fastLog.empty() ? nullptr : fastLog.c_str());
  } else {
    result = m_fast->Scan(nullptr);
  }
  return result;
}

std::int32_t CProfessionalRecovery::BeginMembers(const std::string& scanFolder, bool reading) {
  const ResumePoint from{m_resume ? m_record.position : ResumePosition{}, reading};
  std::int32_t result = kErrorSuccess;
  for (std::size_t i = 0; i < m_searches.size(); ++i) {
    const std::string log = m_resume ? LogNameIn(scanFolder, m_searches[i]->LogPrefix()) : std::string();
    const std::int32_t rc = m_searches[i]->Begin(log, from);
    // Begun on its log alone: begun again once its volume is open.
    m_begunClosed[i] = !reading && !m_memberOpen[i];
    if (result == kErrorSuccess) result = rc;
  }
  return result;
}

std::int32_t CProfessionalRecovery::RunSectorPass(bool extentMode, PassState& state) {
  // The members' own reports during this pass count as the pass's do.
  struct PassMark {
    const PassState*& slot;
    ~PassMark() { slot = nullptr; }
  } mark{m_pass};
  m_pass = &state;
  SectorPass::NextFree nextFree;
  if (extentMode && m_fast) {
    nextFree = [this](std::uint64_t& position, std::uint64_t& length) {
      (void)m_fast->NextFreeRange(position, length);
    };
  }
  SectorPass::Hooks hooks;
  hooks.filesCounted = [this] { return m_result.RunningFileCount(); };
  hooks.checkpoint = [this](const PassState& at) { SaveCheckpoint(at); };
  if (m_scanProgress != nullptr) {
    hooks.report = [this](const PassState& at) {
      const std::uint64_t percent = at.total == 0 ? 100 : std::min<std::uint64_t>(at.done * 100 / at.total, 100);
      return m_scanProgress(m_user, static_cast<std::int32_t>(percent) + kPassProgressOffset, kPassScale,
                            at.secondsLeft, at.done, at.total, at.FilesFound(m_result.RunningFileCount()), 0);
    };
  }
  SectorPass pass(m_reader, m_medium.bytesPerSector, m_medium.firstSector, m_searches, m_fastSectors,
                  std::move(nextFree), std::move(hooks));
  pass.SetThreads(m_passThreads);
  pass.SetCheckpointInterval(m_checkpointInterval);
  return pass.Run(state);
}

void CProfessionalRecovery::CollectFastSectors() {
  std::vector<std::uint64_t> sectors;
  if (m_fast) {
    (void)m_fast->ForEachRecord([&](const FoundFileRecord& record) {
      sectors.push_back(record.entrySector);
      for (ISectorSearch* search : m_searches) search->AlsoListed(record, m_medium.bytesPerSector, sectors);
      return 0;
    });
  }
  std::sort(sectors.begin(), sectors.end());
  sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
  m_fastSectors = ListedSectors(std::move(sectors));
}

std::int32_t CProfessionalRecovery::Scan(const char* /*logName*/) {
  IScanFolders& index = m_folders;
  // The index may have been asked about other volumes since this one was opened.
  if (m_resume) LookUpSavedScan();
  // A finished scan is only reopened: its members list from their logs until a file is read.
  if (!IsFinishedScan()) EnsureMembersOpen();
  if (!m_resume) index.StartNewScanFolder();
  const std::string scanFolder = m_resume ? m_record.scanFolder : index.GetScanFolder();
  m_scanFolder = scanFolder;
  m_saveError = kErrorSuccess;
  m_result.RestartRunningCount();

  // The pass's own record is written before the index, so it is the later word when both exist.
  std::optional<PassCheckpoint> checkpoint;
  if (m_resume) checkpoint = ReadPassCheckpoint(scanFolder);
  if (checkpoint) m_record.position = checkpoint->at;
  m_record.position = ClipToVolume(m_record.position, m_medium.sectorCount);
  const bool crashed = checkpoint && checkpoint->state == PassCheckpoint::State::kRunning;

  bool extentMode = false;
  m_result.Changed();
  std::int32_t result = RunFastPhase(extentMode);
  // A directory sector or file record whose entries the fast engine listed holds files it already
  // gave (in extent mode, where only free space is read, a deleted folder's or file's).
  if (result == kErrorSuccess) CollectFastSectors();
  const bool finished = IsFinishedScan();
  PassState state;
  if (result == kErrorSuccess) {
    // What the killed run filed after its checkpoint goes; the searches that held their finds lost
    // what they held since `since`, and their logs go back to that point too.
    if (crashed) CutBackToCheckpoint(*checkpoint);
    if (std::int32_t rc = BeginMembers(scanFolder, !finished); rc != kErrorSuccess) result = rc;
  }
  if (result == kErrorSuccess && !m_resume) (void)SaveFingerprint(scanFolder, m_fingerprint);
  if (result == kErrorSuccess) {
    if (finished) {
      // Nothing is read: the logs hold the whole result.
    } else if (extentMode) {
      for (std::uint64_t position = 0;;) {
        std::uint64_t length = 0;
        (void)m_fast->NextFreeRange(position, length);
        if (length == 0) break;
        state.total += length;
        position += length;
      }
      state.extentStart = 0;
      (void)m_fast->NextFreeRange(state.extentStart, state.extentLength);
    } else {
      state.total = m_medium.sectorCount;
      state.extentStart = 0;
      state.extentLength = m_medium.sectorCount;
    }
    if (m_resume) {
      state.TakeUp(m_record.position);
      state.savedFiles = m_record.position.filesFound;
      state.countedAtStart = m_result.RunningFileCount();
    }
    m_run = PassCheckpoint{};
    if (crashed) {
      m_run.since = ClipToVolume(checkpoint->since, m_medium.sectorCount);
      for (const ISectorSearch* search : m_searches) {
        if (search->Traits().filesAsItGoes) continue;
        if (const auto records = checkpoint->RecordsOf(search->LogPrefix())) {
          m_run.logs.push_back(LogCount{search->LogPrefix(), *records});
        }
      }
      PassState again = state;
      again.TakeUp(m_run.since);
      again.heldOnly = true;
      again.limitDone = state.done;
      result = RunSectorPass(extentMode, again);
      // Stopped while reading again: the checkpoint still holds, and the next resume starts over
      // from it. Nothing is finished or saved.
      if (result != kErrorSuccess) return result;
    } else {
      m_run.since = state.Position(0);
      m_run.logs = HeldCountsNow();
    }
    if (!finished) result = RunSectorPass(extentMode, state);
    // Also after a stop: what was found so far gets its folders. The first failure to save any of
    // it is kept: the caller says the results are this run's only.
    const auto keep = [this](std::int32_t rc) {
      if (m_saveError == kErrorSuccess) m_saveError = rc;
    };
    for (ISectorSearch* search : m_searches) keep(search->Finish());
    m_fastSectors = ListedSectors();
    m_result.Changed();
    // The count saved, and the last one shown, is the merged result's, the one every listing of it
    // gives. The scan window shows 100 %; a stop asked for now comes too late to change anything.
    const std::uint64_t files = m_result.FileCount();
    if (result == kErrorSuccess && m_scanProgress != nullptr) {
      (void)m_scanProgress(m_user, 100, 100, 0, state.total, state.total, files, 0);
    }
    const ResumePosition position = state.Position(files);
    // Stopped cleanly: said in the pass's own record first, then in the index, then the record
    // goes. A crash between any two of these steps leaves one of them telling the truth.
    PassCheckpoint stopped = m_run;
    stopped.state = PassCheckpoint::State::kStopped;
    stopped.at = position;
    const std::int32_t markedRc = WritePassCheckpoint(scanFolder, stopped);
    const bool marked = markedRc == kErrorSuccess;
    const std::int32_t saved = index.SaveScanPosition(Volume(), position, scanFolder);
    keep(markedRc);
    keep(saved);
    if (marked && saved == kErrorSuccess) RemovePassCheckpoint(scanFolder);
    m_record.scanFolder = scanFolder;
    m_record.position = position;
    m_resume = true;
  } else if (!m_resume) {
    // A new scan whose fast phase failed leaves nothing worth keeping.
    (void)index.DeleteScanFolder(scanFolder);
    index.SetScanCounter(index.ScanCounter() - 1);
  }
  return result;
}

bool CProfessionalRecovery::IsCoveredCarve(const FoundFileRecord& record) { return m_result.IsCovered(record); }

std::int32_t CProfessionalRecovery::ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                                               std::vector<FoundFileRecord>& list) {
  const std::size_t first = list.size();
  std::int32_t result = kErrorSuccess;
  if (folder != nullptr) {
    IFileRecoveryParse* engine = m_result.EngineOf(*folder, false);
    if (engine != nullptr) result = engine->ListFolder(folder, depth, list);
  } else {
    if (depth != 0) return kErrorInvalidParameter;
    m_result.ListRoot(list);
  }
  for (std::size_t i = first; i < list.size(); ++i) list[i] = m_result.ClippedToVolume(list[i]);
  return result;
}

std::int32_t CProfessionalRecovery::CountFiles(const FoundFileRecord* folder, std::int32_t depth,
                                               std::uint32_t& count) {
  count = 0;
  if (folder != nullptr) {
    IFileRecoveryParse* engine = m_result.EngineOf(*folder, false);
    return engine != nullptr ? engine->CountFiles(folder, depth, count) : kErrorSuccess;
  }
  if (depth != 0) return kErrorInvalidParameter;
  count = m_result.CountRoot();
  return kErrorSuccess;
}

std::int32_t CProfessionalRecovery::ForEachFile(const RecordVisitor& visit) { return m_result.ForEachFile(visit); }

std::int32_t CProfessionalRecovery::ForEachRecord(const RecordVisitor& visit) { return m_result.ForEachRecord(visit); }

std::uint64_t CProfessionalRecovery::GetFoundCount() { return m_result.FoundCount(); }

std::int32_t CProfessionalRecovery::GetFolderPath(const FoundFileRecord* record, std::string& path) {
  path.clear();
  if (record == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = m_result.EngineOf(*record, false);
  return engine != nullptr ? engine->GetFolderPath(record, path) : kErrorSuccess;
}

std::int32_t CProfessionalRecovery::GetFileRuns(const FoundFileRecord* record, FileRuns& runs) {
  runs = FileRuns{};
  if (record == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = MemberEngineOf(*record);
  const FoundFileRecord clipped = m_result.ClippedToVolume(*record);
  return engine != nullptr ? engine->GetFileRuns(&clipped, runs) : kErrorNotSupported;
}

std::int32_t CProfessionalRecovery::ReadFile(const FoundFileRecord* record, const FileRuns& runs, std::uint64_t limit,
                                             RunSink& sink) {
  if (record == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = MemberEngineOf(*record);
  const FoundFileRecord clipped = m_result.ClippedToVolume(*record);
  return engine != nullptr ? engine->ReadFile(&clipped, runs, std::min(limit, clipped.size), sink) : kErrorNotSupported;
}

std::int32_t CProfessionalRecovery::Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory,
                                            std::uint32_t& byteCount, ExtractCallback progress, void* user) {
  if (record == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = MemberEngineOf(*record);
  const FoundFileRecord clipped = m_result.ClippedToVolume(*record);
  return engine != nullptr ? engine->Extract(&clipped, path, memory, byteCount, progress, user) : kErrorSuccess;
}

std::int32_t CProfessionalRecovery::NextFreeRange(std::uint64_t& /*position*/, std::uint64_t& length) {
  length = 0;
  return 0;
}

std::int32_t CProfessionalRecovery::SetListCallback(ListProgressCallback listProgress, void* user) {
  if (m_fast) m_fast->SetListCallback(listProgress, user);
  for (ISectorSearch* search : m_searches) search->Found().SetListCallback(listProgress, user);
  return kErrorSuccess;
}

std::int32_t CProfessionalRecovery::BuildAllocationMap() { return kErrorSuccess; }

std::uint32_t CProfessionalRecovery::LogRootKey() { return m_fast ? m_fast->LogRootKey() : 0; }

void CProfessionalRecovery::ExpectWholeWalk() {
  if (m_fast) m_fast->ExpectWholeWalk();
  for (ISectorSearch* search : m_searches) search->Found().ExpectWholeWalk();
}

IFileRecoveryParse* CProfessionalRecovery::MemberEngineOf(const FoundFileRecord& record) {
  IFileRecoveryParse* engine = m_result.EngineOf(record, true);
  // A member's file is read over its volume's layout; the fast engine opens its own when asked.
  for (std::size_t i = 0; i < m_searches.size(); ++i) {
    if (engine == &m_searches[i]->Found()) OpenMember(i);
  }
  return engine;
}

std::int32_t CProfessionalRecovery::ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) {
  m_result.ListByType(filter, list);
  return kErrorSuccess;
}

std::uint64_t CProfessionalRecovery::HeadersRejected() const {
  std::uint64_t count = 0;
  for (const ISectorSearch* search : m_searches) count += search->Statistics().headersRejected;
  return count;
}

SearchStatistics CProfessionalRecovery::PieceSearches() const {
  SearchStatistics sum;
  for (const ISectorSearch* search : m_searches) {
    const SearchStatistics one = search->Statistics();
    sum.piecesSearched += one.piecesSearched;
    sum.reassembled += one.reassembled;
    sum.piecesCandidates += one.piecesCandidates;
    sum.piecesWorkBytes += one.piecesWorkBytes;
    sum.piecesCutShort += one.piecesCutShort;
  }
  return sum;
}

std::uint64_t CProfessionalRecovery::FilesSizedAhead() const {
  std::uint64_t count = 0;
  for (const ISectorSearch* search : m_searches) count += search->Statistics().filesSizedAhead;
  return count;
}

}  // namespace palisade::pass
