#include "engine/professional_recovery.h"

#include "engine/volume_fingerprint.h"
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "engine/engine_factory.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_plausibility.h"
#include "engine/file_category.h"
#include "engine/log_names.h"
#include "engine/pass_checkpoint.h"
#include "engine/sector_dispatch.h"
#include "engine/sector_dispatch_ahead.h"
#include "engine/sector_dispatch_classify.h"
#include "engine/scan_log_store.h"
#include "storage/drive_table.h"
#include "storage/volume_enumerator.h"

namespace palisade {

namespace {

constexpr std::int32_t kFastScale = 9;
constexpr const char* kCarvedPrefix = "File_Type_";
constexpr const char* kProFatPrefix = "Pro_Fat_";
constexpr const char* kProNtfsPrefix = "Pro_Ntfs_";
constexpr const char* kProExFatPrefix = "Pro_ExFat_";

// The regular file a drive number stands for (a disk image in the drive table), else "".
std::string ImageFileBehindDrive(std::int32_t drive) {
  std::string path;
  struct stat st {};
  if (ResolveDrive(drive, path) != kErrorSuccess || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return path;
}
constexpr std::int32_t kPassScale = 90;
constexpr std::int32_t kPassProgressOffset = 10;
constexpr auto kEstimateInterval = std::chrono::milliseconds(5000);

// Where the volume at firstSector of the drive is mounted ("" when it is not): its free space is
// the fingerprint that tells whether a saved scan still fits the volume.
std::string MountPointOfVolume(std::int32_t drive, std::uint64_t firstSector) {
  VolumeEnumerator enumerator;
  if (enumerator.EnumerateVolumes() == 0) return {};
  const auto volumes = enumerator.Volumes().find(drive);
  if (volumes == enumerator.Volumes().end()) return {};
  for (const VolumeInfo& volume : volumes->second) {
    if (volume.kind == VolumeItemKind::kVolume && volume.firstSector == firstSector) return volume.mountPoint;
  }
  return {};
}

std::uint64_t Milliseconds(std::chrono::steady_clock::time_point from) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count());
}

}  // namespace

// Where the sector pass stands: what the scan folder index saves and a resumed scan takes up.
struct CProfessionalRecovery::PassState {
  std::uint64_t extentStart = 0;
  std::uint64_t extentLength = 0;
  std::uint64_t offset = 0;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t savedFiles = 0;  // files the earlier part of a resumed scan found
  // What the engines counted when this run took up the saved position: some of them count the
  // records of their reopened logs too, which savedFiles already holds.
  std::uint64_t countedAtStart = 0;

  [[nodiscard]] std::uint64_t FilesFound(std::uint64_t counted) const {
    return savedFiles + (counted > countedAtStart ? counted - countedAtStart : 0);
  }
  std::uint32_t secondsLeft = kNoTimeEstimate;
  // A pass that reads again for the folder searches alone (no carving), up to limitDone sectors done.
  bool carve = true;
  std::uint64_t limitDone = UINT64_MAX;

  [[nodiscard]] ResumePosition Position(std::uint64_t files) const {
    return ResumePosition{extentStart, extentLength, offset, done, files};
  }
  void TakeUp(const ResumePosition& saved) {
    extentStart = saved.extentStart;
    extentLength = saved.extentLength;
    offset = saved.extentDone;
    done = saved.sectorsDone;
  }
};

namespace {

// The read-ahead's marks as the carver's forward scans take them (a sector no test marked starts
// no file and holds no structure), and the lengths its workers worked out.
class KnownFromMarks final : public carving::IKnownUnits {
 public:
  explicit KnownFromMarks(ntfs::SectorReadAhead& ahead) : m_ahead(ahead) {}
  std::span<const std::uint8_t> Flags(std::uint64_t first, std::uint32_t count) override {
    return m_ahead.HeldMarks(first, count);
  }
  bool Sized(std::uint64_t unit, carving::SizedAhead& answer) override { return m_ahead.HeldSize(unit, answer); }

 private:
  ntfs::SectorReadAhead& m_ahead;
};

}  // namespace

// Forwards the pass's sectors to the member engines.
class CProfessionalRecovery::PassHandlers final : public ntfs::IProSectorHandlers {
 public:
  PassHandlers(CProfessionalRecovery& engine, bool carve) : m_engine(engine), m_carve(carve) {}

  // What the fast engine already listed is recognised (so not carved) but not filed again.
  void HandleFileRecord(std::span<std::uint8_t> record, std::uint64_t sector) override {
    if (m_engine.FastEngineRead(sector)) return;
    (void)m_engine.m_ntfs.HandleCandidateRecord(record, sector);
  }
  std::unique_ptr<ntfs::ISectorClassifier> MakeClassifier() override {
    return std::make_unique<ProPassClassifier>(m_engine.m_reader, m_engine.m_bytesPerSector, m_carve);
  }
  bool OfferDirectoryStart(std::span<const std::uint8_t> bytes, std::uint64_t sector) override {
    if (!IsDirectoryStartSector(bytes)) return false;
    if (!m_engine.FastEngineRead(sector)) (void)m_engine.m_fat.HandleDirectoryStart(bytes, sector);
    return true;
  }
  bool OfferDirectorySector(std::span<const std::uint8_t> bytes, std::uint64_t sector) override {
    if (!fat::IsFatDirectoryUnit(bytes.data(), bytes.size())) return false;
    if (!m_engine.FastEngineRead(sector)) (void)m_engine.m_fat.HandleDirectorySector(bytes, sector);
    return true;
  }
  std::int32_t CarveSector(std::span<const std::uint8_t> bytes, std::uint64_t sector, ntfs::PassProgress& progress,
                           std::uint64_t& advance) override {
    if (!m_carve) {
      advance = 1;
      return kErrorSuccess;
    }
    return m_engine.m_carver.CarveUnit(m_engine.m_bytesPerSector, bytes.data(),
                                       static_cast<std::uint32_t>(bytes.size()), sector, progress.done, progress.total,
                                       progress.secondsLeft, *m_carveReader, advance, progress.filesFound);
  }
  // Where the carver reads the files it sizes (the read-ahead's windows first, while they exist).
  void CarveThrough(DiskReader& reader) { m_carveReader = &reader; }

 private:
  CProfessionalRecovery& m_engine;
  bool m_carve;
  DiskReader* m_carveReader = &m_engine.m_reader;
};

CProfessionalRecovery::CProfessionalRecovery(IScanFolders& folders)
    : m_folders(folders), m_fat(folders), m_exfat(folders), m_ntfs(folders), m_carver(folders) {}

unsigned CProfessionalRecovery::DefaultPassThreads() {
  // One core reads and tests alone; beyond eight workers the memory bus, not the tests, limits.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores, 8u);
}

CProfessionalRecovery::~CProfessionalRecovery() {
  m_fast.reset();
  CloseReader(m_reader);
}

std::int32_t CProfessionalRecovery::OpenImage(const std::string& path, std::uint16_t volumeId) {
  CloseReader(m_reader);
  if (std::int32_t rc = OpenImageFile(path, m_reader); rc != kErrorSuccess) return rc;
  m_volumeId = volumeId;
  m_bytesPerSector = kImageSectorBytes;
  m_drive = static_cast<std::int32_t>(kImageDriveNumber);
  m_volumeStart = 0;
  m_sectorCount = m_reader.totalSectors;
  m_imagePath = path;
  m_mountPoint.clear();
  m_savedScanKey = path;
  m_fingerprint.clear();
  LookUpSavedScan();
  (void)m_fat.OpenImage(path, volumeId);
  (void)m_exfat.OpenImage(path, volumeId);
  const std::int32_t result = m_ntfs.OpenImage(path, volumeId);
  m_fast = CreateEngineForImage(m_folders, path, volumeId, false);
  return result;
}

std::int32_t CProfessionalRecovery::OpenDisk(std::int32_t drive, std::uint64_t firstSector, std::uint64_t sectorCount,
                                             std::uint16_t volumeId) {
  CloseReader(m_reader);
  if (std::int32_t rc = OpenPhysicalDrive(m_reader, drive); rc != kErrorSuccess) return rc;
  m_bytesPerSector = DriveSectorBytes(drive);
  m_volumeId = volumeId;
  m_drive = drive;
  m_volumeStart = firstSector;
  m_sectorCount = sectorCount;
  m_imagePath.clear();
  m_mountPoint = MountPointOfVolume(drive, firstSector);
  m_savedScanKey = ImageFileBehindDrive(drive);
  m_fingerprint = m_savedScanKey.empty() ? VolumeFingerprint(m_reader, firstSector, m_bytesPerSector) : std::string();
  LookUpSavedScan();
  (void)m_fat.OpenDisk(drive, firstSector, sectorCount, volumeId);
  (void)m_exfat.OpenDisk(drive, firstSector, sectorCount, volumeId);
  const std::int32_t result = m_ntfs.OpenDisk(drive, firstSector, sectorCount, volumeId);
  m_fast = CreateEngineForDisk(m_folders, drive, firstSector, sectorCount, volumeId, false);
  return result;
}

ScannedVolume CProfessionalRecovery::Volume() const {
  return ScannedVolume{static_cast<std::uint32_t>(m_drive), m_volumeStart, m_sectorCount, m_mountPoint, m_savedScanKey};
}

void CProfessionalRecovery::LookUpSavedScan() {
  m_record = SavedScan{};
  m_resume = m_folders.FindSavedScan(Volume(), m_record);
  if (m_resume && !FingerprintMatches(m_record.scanFolder, m_fingerprint)) {
    // Another volume now sits where the scanned one was: its scan is stale, as after a write.
    (void)m_folders.DeleteScanFolder(m_record.scanFolder);
    m_resume = false;
  }
  if (!m_resume) m_record = SavedScan{};
}

void CProfessionalRecovery::DiscardSavedScan() {
  if (!m_resume) return;
  (void)m_folders.DeleteScanFolder(m_record.scanFolder);
  m_resume = false;
  m_record = SavedScan{};
}

std::int32_t CProfessionalRecovery::ReopenSavedScan() {
  if (m_resume) LookUpSavedScan();
  if (!m_resume) return kErrorInvalidParameter;
  m_mergeReady = false;
  if (m_fast) {
    const std::string fastLog = LogNameIn(m_record.scanFolder, "Fast_");
    if (!fastLog.empty()) (void)m_fast->Scan(fastLog.c_str());
  }
  return BeginProfessionalLogs(m_record.scanFolder);
}

std::int32_t CProfessionalRecovery::SetCallbacks(ScanProgressCallback scanProgress, CopyProgressCallback copyProgress,
                                                 void* user, std::int32_t /*scale*/) {
  m_scanProgress = scanProgress;
  m_copyProgress = copyProgress;
  m_user = user;
  m_scale = kPassScale;
  if (m_fast) m_fast->SetCallbacks(scanProgress, copyProgress, user, kFastScale);
  m_fat.SetCallbacks(scanProgress, copyProgress, user, kPassScale);
  m_exfat.SetCallbacks(scanProgress, copyProgress, user, kPassScale);
  m_ntfs.SetCallbacks(scanProgress, copyProgress, user, kPassScale);
  m_carver.SetCallbacks(scanProgress != nullptr ? &RelayCarverScan : nullptr,
                        copyProgress != nullptr ? &RelayCarverCopy : nullptr, this, kPassScale);
  return kErrorSuccess;
}

std::int32_t CProfessionalRecovery::RelayCarverScan(void* user, std::int32_t progress, std::int32_t scale,
                                                    std::uint32_t secondsLeft, std::uint64_t position,
                                                    std::uint64_t total, std::uint64_t filesFound,
                                                    std::int32_t reserved) {
  auto* engine = static_cast<CProfessionalRecovery*>(user);
  if (engine->m_scanProgress == nullptr) return 0;
  if (engine->m_pass != nullptr) filesFound = engine->m_pass->FilesFound(engine->RunningFileCount());
  return engine->m_scanProgress(engine->m_user, progress, scale, secondsLeft, position, total, filesFound, reserved);
}

std::int32_t CProfessionalRecovery::RelayCarverCopy(void* user, std::int32_t percent, std::int32_t hundred,
                                                    std::int32_t error, const std::string& destination) {
  auto* engine = static_cast<CProfessionalRecovery*>(user);
  return engine->m_copyProgress != nullptr ? engine->m_copyProgress(engine->m_user, percent, hundred, error, destination)
                                           : 0;
}

std::string CProfessionalRecovery::LogNameIn(const std::string& folder, const char* prefix) const {
  std::string name;
  if (m_folders.FindLogInScanFolder(prefix, name, folder) != kErrorSuccess) name.clear();
  return name;
}

std::int32_t CProfessionalRecovery::RunFastPhase(bool& extentMode) {
  extentMode = false;
  if (!m_fast) return kErrorSuccess;
  m_fast->SetCallbacks(m_scanProgress, nullptr, m_user, kFastScale);
  // A finished scan is only reopened: its pass is over, so the volume's free space is not needed.
  if (!IsFinishedScan()) extentMode = m_fast->BuildAllocationMap() == kErrorSuccess;
  std::int32_t result = kErrorSuccess;
  if (m_resume) {
    const std::string fastLog = LogNameIn(m_record.scanFolder, "Fast_");
    result = m_fast->Scan(fastLog.empty() ? nullptr : fastLog.c_str());
  } else {
    result = m_fast->Scan(nullptr);
  }
  // Copying the fast engine's files later reports its progress like every other engine's.
  m_fast->SetCallbacks(m_scanProgress, m_copyProgress, m_user, kFastScale);
  return result;
}

std::int32_t CProfessionalRecovery::BeginProfessionalLogs(const std::string& scanFolder) {
  if (m_resume) {
    const std::string carved = LogNameIn(scanFolder, kCarvedPrefix);
    const std::string proFat = LogNameIn(scanFolder, kProFatPrefix);
    const std::string proNtfs = LogNameIn(scanFolder, kProNtfsPrefix);
    if (!carved.empty()) {
      if (m_imagePath.empty()) {
        (void)m_carver.OpenByDisk(m_bytesPerSector, m_drive, carved, m_volumeId);
      } else {
        (void)m_carver.OpenByPath(m_bytesPerSector, carved, m_volumeId, m_imagePath);
      }
    } else if (m_imagePath.empty()) {
      (void)m_carver.OpenDisk(m_drive, m_volumeStart, m_sectorCount, m_volumeId);
    } else {
      (void)m_carver.OpenImage(m_imagePath, m_volumeId);
    }
    (void)m_fat.BeginFatProScan(proFat.c_str());
    (void)m_exfat.BeginExFatProScan(LogNameIn(scanFolder, kProExFatPrefix).c_str());
    return m_ntfs.BeginProScan(proNtfs.c_str());
  }
  if (m_imagePath.empty()) {
    (void)m_carver.OpenDisk(m_drive, m_volumeStart, m_sectorCount, m_volumeId);
  } else {
    (void)m_carver.OpenImage(m_imagePath, m_volumeId);
  }
  (void)m_fat.BeginFatProScan(nullptr);
  (void)m_exfat.BeginExFatProScan(nullptr);
  return m_ntfs.BeginProScan(nullptr);
}

std::int32_t CProfessionalRecovery::RunSectorPass(bool extentMode, PassState& state) {
  const std::uint32_t bps = m_bytesPerSector;
  const std::uint32_t pieceSectors = std::max<std::uint32_t>(1, kReadPieceBytes / bps);
  PassHandlers handlers(*this, state.carve);
  // The carver's own reports during this pass count as the pass's do.
  struct PassMark {
    const PassState*& slot;
    ~PassMark() { slot = nullptr; }
  } mark{m_pass};
  m_pass = &state;
  ntfs::SectorDispatcher dispatcher(handlers, m_reader, bps);
  // Worker threads read the windows ahead and run the stateless tests on them; this thread keeps
  // the state and takes their answers in order. A piece the windows do not hold (a read that failed
  // or came short) is read and tested here, as without them. A reader thread that only read ahead,
  // 4 MiB windows and mmap with MADV_SEQUENTIAL did not pay: the tests, not the copy, were the cost.
  // The workers also size the files their windows start, where that depends on nothing the pass
  // keeps; the carver takes those lengths for the files it records and sizes the rest from the
  // windows in place (their bytes, and the workers' marks for its forward scans), reading the
  // medium only past them.
  std::unique_ptr<ntfs::SectorReadAhead> ahead;
  std::unique_ptr<KnownFromMarks> known;
  if (m_passThreads > 0) {
    // The ranges in the order the loop below reads them: the rest of the current extent, then
    // the free ranges after it.
    bool firstRange = true;
    PassState schedule = state;
    auto nextRange = [this, extentMode, firstRange, schedule](std::uint64_t& first, std::uint64_t& length) mutable {
      length = 0;
      if (firstRange) {
        firstRange = false;
        first = m_volumeStart + schedule.extentStart + schedule.offset;
        length = schedule.extentLength > schedule.offset ? schedule.extentLength - schedule.offset : 0;
        if (length != 0 || !extentMode || !m_fast) return;
      }
      if (!extentMode || !m_fast || schedule.extentLength == 0) return;
      std::uint64_t position = schedule.extentStart + schedule.extentLength;
      (void)m_fast->NextFreeRange(position, length);
      schedule.extentStart = position;
      schedule.extentLength = length;
      first = m_volumeStart + position;
    };
    try {
      ahead = std::make_unique<ntfs::SectorReadAhead>(
          m_reader, bps, m_passThreads, [&handlers] { return handlers.MakeClassifier(); }, std::move(nextRange));
      handlers.CarveThrough(ahead->CachedReader());
      if (state.carve) known = std::make_unique<KnownFromMarks>(*ahead);
    } catch (const std::exception&) {
      known.reset();
      ahead.reset();  // out of memory: the pass reads and tests every sector itself
    }
  }
  m_carver.KnowUnits(known.get());
  struct ForgetKnown {
    CFileTypeRecovery& carver;
    ~ForgetKnown() { carver.KnowUnits(nullptr); }
  } forgetKnown{m_carver};
  // One buffer for the pieces read here, by pread.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(pieceSectors) * bps);
  const auto start = std::chrono::steady_clock::now();
  auto lastEstimate = start;
  auto lastCheckpoint = start;
  ntfs::PassProgress progress;
  while (state.extentLength != 0) {
    std::uint64_t left = state.extentLength > state.offset ? state.extentLength - state.offset : 0;
    while (left > 0) {
      if (state.done >= state.limitDone) return kErrorSuccess;
      const std::uint32_t n = static_cast<std::uint32_t>(
          std::min<std::uint64_t>({pieceSectors, left, state.limitDone - state.done}));
      const std::uint64_t first = m_volumeStart + state.extentStart + state.offset;
      const std::span<std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(n) * bps);
      std::uint32_t got = 0;
      ntfs::SectorReadAhead::Piece held;
      const bool marked = ahead && ahead->Take(first, n, held);
      // A read that brings nothing skips the piece: unreadable areas are passed over, not retried.
      if (marked) {
        got = n;
      } else {
        (void)ReadSectors(m_reader, first, n, bps, piece.data(), got);
      }
      std::uint64_t advance = n;
      std::int32_t dispatched = kErrorSuccess;
      if (got > 0) {
        const std::span<const std::uint8_t> arrived =
            marked ? held.bytes : std::span<const std::uint8_t>(piece.first(static_cast<std::size_t>(got) * bps));
        m_exfat.OfferPiece(arrived, first);
        progress = ntfs::PassProgress{state.done, state.total, state.secondsLeft, state.FilesFound(RunningFileCount())};
        std::int64_t extra = 0;
        try {
          // Only the sectors that arrived are examined: the rest of the buffer holds an older piece.
          dispatched = marked ? dispatcher.DispatchMarked(held.bytes, held.marks, first, progress, extra)
                              : dispatcher.DispatchChunk(piece.first(static_cast<std::size_t>(got) * bps), first,
                                                         progress, extra);
        } catch (const std::exception&) {
          extra = 0;  // a fault abandons the rest of this piece only
        }
        const std::int64_t examined = static_cast<std::int64_t>(got) + extra;
        if (extra < 0 || examined > static_cast<std::int64_t>(n)) {
          advance = static_cast<std::uint64_t>(std::max<std::int64_t>(examined, 0));
        }
      }
      state.offset += advance;
      state.done += std::min(advance, left);
      left = advance >= left ? 0 : left - advance;
      // The user stopped while the carver sized a file: that sector is examined again on resume.
      // Waiting for the next progress report instead could carve it again and again.
      if (dispatched == ScanCancelled) return ScanCancelled;

      const bool estimateDue = Milliseconds(lastEstimate) >= static_cast<std::uint64_t>(kEstimateInterval.count());
      if (estimateDue && m_scale == kPassScale) {
        lastEstimate = std::chrono::steady_clock::now();
        std::uint64_t seconds = Milliseconds(start) / 1000;
        if (seconds == 0) seconds = 1;
        std::uint64_t rate = static_cast<std::uint64_t>(bps) * state.done / seconds;
        if (rate == 0) rate = 1;
        const std::uint64_t remaining = state.total > state.done ? state.total - state.done : 0;
        state.secondsLeft = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining * bps / rate, 0xFFFFFFFEu));
      }
      if (state.carve && Milliseconds(lastCheckpoint) >= static_cast<std::uint64_t>(m_checkpointInterval.count())) {
        lastCheckpoint = std::chrono::steady_clock::now();
        SaveCheckpoint(state);
      }
      if (m_scanProgress != nullptr) {
        const std::uint64_t percent =
            state.total == 0 ? 100 : std::min<std::uint64_t>(state.done * 100 / state.total, 100);
        const std::int32_t rc =
            m_scanProgress(m_user, static_cast<std::int32_t>(percent) + kPassProgressOffset, kPassScale,
                           state.secondsLeft, state.done, state.total, state.FilesFound(RunningFileCount()), 0);
        if (rc != 0) return rc;
      }
    }
    if (state.done >= state.limitDone) return kErrorSuccess;
    if (!extentMode || !m_fast) break;
    std::uint64_t position = state.extentStart + state.extentLength;
    std::uint64_t length = 0;
    (void)m_fast->NextFreeRange(position, length);
    state.extentStart = position;
    state.extentLength = length;
    state.offset = 0;
  }
  // Ran to its end: saved with extent length 0, so a later open reopens it without reading.
  state.extentLength = 0;
  return kErrorSuccess;
}

std::uint32_t CProfessionalRecovery::RecordsInLog(const char* prefix) const {
  const std::string name = LogNameIn(m_scanFolder, prefix);
  struct stat st {};
  if (name.empty() || ::stat((m_scanFolder + name).c_str(), &st) != 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) / kRecordBytes,
                                                            UINT32_MAX));
}

void CProfessionalRecovery::CutBackLog(const char* prefix, std::uint32_t keep) const {
  const std::string name = LogNameIn(m_scanFolder, prefix);
  if (name.empty()) return;
  ScanLogStore log;
  if (log.OpenLogIn(m_scanFolder, name) == kErrorSuccess) (void)log.TruncateRecords(keep);
  log.CloseLog();
}

void CProfessionalRecovery::SaveCheckpoint(const PassState& state) {
  // The carver's records up to here go to disk first: the checkpoint then names no record that a
  // crash could lose.
  (void)m_carver.FlushLog();
  PassCheckpoint checkpoint = m_run;
  checkpoint.state = PassCheckpoint::State::kRunning;
  checkpoint.at = state.Position(state.FilesFound(RunningFileCount()));
  checkpoint.carvedRecords = RecordsInLog(kCarvedPrefix);
  if (WritePassCheckpoint(m_scanFolder, checkpoint) != kErrorSuccess) return;
  // The index finds the scan again; a first scan gets its record here.
  (void)m_folders.SaveScanPosition(Volume(), checkpoint.at, m_scanFolder);
}

std::int32_t CProfessionalRecovery::Scan(const char* /*logName*/) {
  IScanFolders& index = m_folders;
  // The index may have been asked about other volumes since this one was opened.
  if (m_resume) LookUpSavedScan();
  if (!m_resume) index.StartNewScanFolder();
  const std::string scanFolder = m_resume ? m_record.scanFolder : index.GetScanFolder();
  m_scanFolder = scanFolder;
  m_saveError = kErrorSuccess;
  m_countedRecords = UINT64_MAX;
  m_nextCount = {};

  // The pass's own record is written before the index, so it is the later word when both exist.
  std::optional<PassCheckpoint> checkpoint;
  if (m_resume) checkpoint = ReadPassCheckpoint(scanFolder);
  if (checkpoint) m_record.position = checkpoint->at;
  m_record.position = ClipToVolume(m_record.position, m_sectorCount);
  const bool crashed = checkpoint && checkpoint->state == PassCheckpoint::State::kRunning;

  bool extentMode = false;
  m_mergeReady = false;
  std::int32_t result = RunFastPhase(extentMode);
  // A directory sector or file record whose entries the fast engine listed holds files it already
  // gave (in extent mode, where only free space is read, a deleted folder's or file's).
  if (result == kErrorSuccess) CollectFastSectors();
  PassState state;
  if (result == kErrorSuccess) {
    if (crashed) {
      // What the killed run filed after its checkpoint goes; the FAT, exFAT and NTFS searches lost
      // what they held in memory since `since`, and their logs go back to that point too.
      CutBackLog(kCarvedPrefix, checkpoint->carvedRecords);
      CutBackLog(kProFatPrefix, checkpoint->fatRecords);
      CutBackLog(kProNtfsPrefix, checkpoint->ntfsRecords);
      if (checkpoint->exfatRecords != kNoRecordCount) CutBackLog(kProExFatPrefix, checkpoint->exfatRecords);
    }
    if (std::int32_t rc = BeginProfessionalLogs(scanFolder); rc != kErrorSuccess) result = rc;
  }
  if (result == kErrorSuccess && !m_resume) (void)SaveFingerprint(scanFolder, m_fingerprint);
  if (result == kErrorSuccess) {
    const bool finished = IsFinishedScan();
    if (!finished) (void)m_fat.PrepareFatLayouts();
    m_carver.ClearTsExtents();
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
      state.total = m_sectorCount;
      state.extentStart = 0;
      state.extentLength = m_sectorCount;
    }
    if (m_resume) {
      state.TakeUp(m_record.position);
      state.savedFiles = m_record.position.filesFound;
      state.countedAtStart = RunningFileCount();
    }
    m_run = PassCheckpoint{};
    if (crashed) {
      m_run.since = ClipToVolume(checkpoint->since, m_sectorCount);
      m_run.fatRecords = checkpoint->fatRecords;
      m_run.ntfsRecords = checkpoint->ntfsRecords;
      m_run.exfatRecords = checkpoint->exfatRecords;
      PassState again = state;
      again.TakeUp(m_run.since);
      again.carve = false;
      again.limitDone = state.done;
      result = RunSectorPass(extentMode, again);
      // Stopped while reading again: the checkpoint still holds, and the next resume starts over
      // from it. Nothing is finished or saved.
      if (result != kErrorSuccess) return result;
    } else {
      m_run.since = state.Position(0);
      m_run.fatRecords = RecordsInLog(kProFatPrefix);
      m_run.ntfsRecords = RecordsInLog(kProNtfsPrefix);
      m_run.exfatRecords = RecordsInLog(kProExFatPrefix);
    }
    if (!finished) result = RunSectorPass(extentMode, state);
    // Also after a stop: what was found so far gets its folders.
    const auto keep = [this](std::int32_t rc) {
      if (m_saveError == kErrorSuccess) m_saveError = rc;
    };
    keep(m_fat.FinishFatProScan());
    keep(m_exfat.FinishExFatProScan());
    keep(m_ntfs.FinishProScan());
    keep(m_carver.FlushLog());
    m_fastSectors = {};
    m_mergeReady = false;
    // The count saved, and the last one shown, is the merged result's, the one every listing of it
    // gives. The scan window shows 100 %; a stop asked for now comes too late to change anything.
    const std::uint64_t files = MergedFileCount();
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

IFileRecoveryParse* CProfessionalRecovery::EngineOf(const FoundFileRecord& record, bool withCarver) {
  switch (record.engineKind) {
    case EngineKind::kFastNtfs:
    case EngineKind::kFastFat:
    case EngineKind::kFastExFat: return m_fast.get();
    case EngineKind::kProfessionalExFat: return &m_exfat;
    case EngineKind::kProfessionalNtfs: return &m_ntfs;
    case EngineKind::kProfessionalFat: return &m_fat;
    case EngineKind::kFileType: return withCarver ? &m_carver : nullptr;
  }
  return nullptr;
}

FoundFileRecord CProfessionalRecovery::ClippedToVolume(const FoundFileRecord& record) const {
  // A size read back from a log is outside input: no file is larger than the volume it lies on.
  FoundFileRecord clipped = record;
  const std::uint64_t volumeBytes = m_sectorCount * m_bytesPerSector;
  if (!clipped.IsFolder() && volumeBytes != 0 && clipped.size > volumeBytes) clipped.size = volumeBytes;
  return clipped;
}

void CProfessionalRecovery::CollectFastSectors() {
  m_fastSectors.clear();
  if (!m_fast) return;
  (void)m_fast->ForEachRecord([this](const FoundFileRecord& record) {
    m_fastSectors.push_back(record.entrySector);
    // A FAT folder's first cluster holds its "." and ".." entries: the sector pass would otherwise
    // start the same folder again as a lost one.
    if (record.IsFolder() && record.engineKind == EngineKind::kFastFat && record.ownKey >= 2 &&
        record.bytesPerCluster >= m_bytesPerSector && record.bytesPerCluster != 0xFFFFFFFFu) {
      const std::uint64_t perCluster = record.bytesPerCluster / m_bytesPerSector;
      const std::uint64_t first = record.volumeStart + record.firstDataSector + perCluster * (record.ownKey - 2);
      for (std::uint64_t i = 0; i < perCluster; ++i) m_fastSectors.push_back(first + i);
    }
    return 0;
  });
  std::sort(m_fastSectors.begin(), m_fastSectors.end());
  m_fastSectors.erase(std::unique(m_fastSectors.begin(), m_fastSectors.end()), m_fastSectors.end());
}

bool CProfessionalRecovery::FastEngineRead(std::uint64_t sector) const {
  return std::binary_search(m_fastSectors.begin(), m_fastSectors.end(), sector);
}

std::optional<std::uint64_t> CProfessionalRecovery::DataStartOf(const FoundFileRecord& entry) {
  const std::uint32_t bps = m_bytesPerSector;
  if (entry.engineKind == EngineKind::kFastNtfs || entry.engineKind == EngineKind::kProfessionalNtfs) {
    std::vector<ntfs::DataRun> runs;
    if (m_ntfs.FindRecordRuns(entry.entrySector, runs) != kErrorSuccess || runs.empty()) return std::nullopt;
    const std::uint64_t cluster = static_cast<std::uint64_t>(runs.front().lcnDelta);
    return cluster * entry.bytesPerCluster / bps + entry.volumeStart;
  }
  if (entry.engineKind == EngineKind::kFastFat || entry.engineKind == EngineKind::kProfessionalFat ||
      entry.engineKind == EngineKind::kFastExFat || entry.engineKind == EngineKind::kProfessionalExFat) {
    const std::uint64_t dataStart = entry.volumeStart + entry.firstDataSector;
    if (entry.ownKey == 0) return dataStart - 32;
    return static_cast<std::uint64_t>(entry.bytesPerCluster / bps) * (entry.ownKey - 2) + dataStart;
  }
  return std::nullopt;
}

void CProfessionalRecovery::EnsureMerge() {
  if (m_mergeReady) return;
  m_mergeReady = true;
  m_coveredCarves.clear();
  // Where carved files start; nothing to cover (and no record to read) when nothing was carved.
  std::vector<std::uint64_t> carvedStarts;
  (void)m_carver.ForEachRecord([&](const FoundFileRecord& carved) {
    carvedStarts.push_back(carved.entrySector);
    return 0;
  });
  if (carvedStarts.empty()) return;
  std::sort(carvedStarts.begin(), carvedStarts.end());
  // The carved starts at which an intact listed file's data starts. Only intact ones cover a
  // carved file: a damaged one (its first data does not match its type, or its clusters hold
  // another file's) may lack bytes the carver found whole.
  std::vector<std::uint64_t> covered;
  const RecordVisitor takeStart = [&](const FoundFileRecord& record) {
    if (!record.LooksIntact()) return 0;
    const std::optional<std::uint64_t> start = DataStartOf(record);
    if (start && std::binary_search(carvedStarts.begin(), carvedStarts.end(), *start)) covered.push_back(*start);
    return 0;
  };
  if (m_fast) (void)m_fast->ForEachFile(takeStart);
  (void)m_fat.ForEachFile(takeStart);
  (void)m_exfat.ForEachFile(takeStart);
  (void)m_ntfs.ForEachFile(takeStart);
  if (covered.empty()) return;
  std::sort(covered.begin(), covered.end());
  (void)m_carver.ForEachRecord([&](const FoundFileRecord& carved) {
    if (std::binary_search(covered.begin(), covered.end(), carved.entrySector)) {
      m_coveredCarves.push_back(carved.recordId);
    }
    return 0;
  });
  std::sort(m_coveredCarves.begin(), m_coveredCarves.end());
}

std::uint64_t CProfessionalRecovery::MergedFileCount() {
  m_mergeReady = false;
  std::uint64_t files = 0;
  (void)ForEachFile([&](const FoundFileRecord& record) {
    if (!record.IsFolder()) ++files;
    return 0;
  });
  // The pass may file more: the result's merge is made again when it is next asked for.
  m_mergeReady = false;
  return files;
}

std::uint64_t CProfessionalRecovery::RunningFileCount() {
  // The engines' record counts hold folders and the carved copies of listed files, which the
  // result folds away. So the result itself is counted, again whenever records were filed but at
  // most as often as keeps the counting under a fiftieth of the time: the count may trail the
  // records by a moment, but never shows a file the result will not.
  const std::uint64_t records = GetFoundCount();
  const auto now = std::chrono::steady_clock::now();
  if (records != m_countedRecords && now >= m_nextCount) {
    m_countedFiles = MergedFileCount();
    m_countedRecords = records;
    const auto done = std::chrono::steady_clock::now();
    m_nextCount = done + (done - now) * 50;
  }
  return m_countedFiles;
}

bool CProfessionalRecovery::IsCoveredCarve(const FoundFileRecord& record) {
  if (record.engineKind != EngineKind::kFileType) return false;
  EnsureMerge();
  return std::binary_search(m_coveredCarves.begin(), m_coveredCarves.end(), record.recordId);
}

std::int32_t CProfessionalRecovery::ListFolder(const FoundFileRecord* folder, std::int32_t depth,
                                               std::vector<FoundFileRecord>& list) {
  const std::size_t first = list.size();
  std::int32_t result = kErrorSuccess;
  if (folder != nullptr) {
    IFileRecoveryParse* engine = EngineOf(*folder, false);
    if (engine != nullptr) result = engine->ListFolder(folder, depth, list);
  } else {
    if (depth != 0) return kErrorInvalidParameter;
    if (m_fast) (void)m_fast->ListFolder(nullptr, 0, list);
    (void)m_fat.ListFolder(nullptr, 0, list);
    (void)m_exfat.ListFolder(nullptr, 0, list);
    (void)m_ntfs.ListFolder(nullptr, 0, list);
    // The carved files join the list in place (a card's root may hold tens of thousands): the sort
    // keeps equal names in the order they came, so the result is that of sorting them apart first.
    (void)m_carver.ListFolder(nullptr, 0, list);
    list.erase(std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(),
                              [this](const FoundFileRecord& record) { return IsCoveredCarve(record); }),
               list.end());
    if (list.size() > 1) ScanLogStore::SortRecords(list);
  }
  for (std::size_t i = first; i < list.size(); ++i) list[i] = ClippedToVolume(list[i]);
  return result;
}

std::int32_t CProfessionalRecovery::CountFiles(const FoundFileRecord* folder, std::int32_t depth,
                                               std::uint32_t& count) {
  count = 0;
  if (folder != nullptr) {
    IFileRecoveryParse* engine = EngineOf(*folder, false);
    return engine != nullptr ? engine->CountFiles(folder, depth, count) : kErrorSuccess;
  }
  if (depth != 0) return kErrorInvalidParameter;
  IFileRecoveryParse* engines[] = {m_fast.get(), &m_fat, &m_exfat, &m_ntfs, &m_carver};
  for (IFileRecoveryParse* engine : engines) {
    if (engine == nullptr) continue;
    std::uint32_t part = 0;
    (void)engine->CountFiles(nullptr, 0, part);
    count += part;
  }
  EnsureMerge();
  const auto covered = static_cast<std::uint32_t>(m_coveredCarves.size());
  count = count > covered ? count - covered : 0;
  return kErrorSuccess;
}

std::int32_t CProfessionalRecovery::ForEachFile(const RecordVisitor& visit) {
  const RecordVisitor clipped = [&](const FoundFileRecord& record) { return visit(ClippedToVolume(record)); };
  if (m_fast) {
    if (std::int32_t rc = m_fast->ForEachFile(clipped); rc != 0) return rc;
  }
  if (std::int32_t rc = m_fat.ForEachFile(clipped); rc != 0) return rc;
  if (std::int32_t rc = m_exfat.ForEachFile(clipped); rc != 0) return rc;
  if (std::int32_t rc = m_ntfs.ForEachFile(clipped); rc != 0) return rc;
  EnsureMerge();
  return m_carver.ForEachFile(
      [&](const FoundFileRecord& record) { return IsCoveredCarve(record) ? 0 : clipped(record); });
}

std::int32_t CProfessionalRecovery::ForEachRecord(const RecordVisitor& visit) {
  const RecordVisitor clipped = [&](const FoundFileRecord& record) { return visit(ClippedToVolume(record)); };
  if (m_fast) {
    if (std::int32_t rc = m_fast->ForEachRecord(clipped); rc != 0) return rc;
  }
  if (std::int32_t rc = m_fat.ForEachRecord(clipped); rc != 0) return rc;
  if (std::int32_t rc = m_exfat.ForEachRecord(clipped); rc != 0) return rc;
  if (std::int32_t rc = m_ntfs.ForEachRecord(clipped); rc != 0) return rc;
  EnsureMerge();
  return m_carver.ForEachRecord(
      [&](const FoundFileRecord& record) { return IsCoveredCarve(record) ? 0 : clipped(record); });
}

std::uint64_t CProfessionalRecovery::GetFoundCount() {
  return (m_fast ? m_fast->GetFoundCount() : 0) + m_fat.GetFoundCount() + m_exfat.GetFoundCount() +
         m_ntfs.GetFoundCount() +
         m_carver.GetFoundCount();
}

std::int32_t CProfessionalRecovery::GetFolderPath(const FoundFileRecord* record, std::string& path) {
  path.clear();
  if (record == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = EngineOf(*record, false);
  return engine != nullptr ? engine->GetFolderPath(record, path) : kErrorSuccess;
}

std::int32_t CProfessionalRecovery::Recover(const FoundFileRecord* record, const std::string& destination,
                                            std::int32_t baseDepth) {
  if (record == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = EngineOf(*record, true);
  const FoundFileRecord clipped = ClippedToVolume(*record);
  return engine != nullptr ? engine->Recover(&clipped, destination, baseDepth) : kErrorSuccess;
}

std::int32_t CProfessionalRecovery::GetByteRuns(const FoundFileRecord* record, std::vector<ByteRun>& runs) {
  runs.clear();
  if (record == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = EngineOf(*record, true);
  const FoundFileRecord clipped = ClippedToVolume(*record);
  return engine != nullptr ? engine->GetByteRuns(&clipped, runs) : kErrorNotSupported;
}

std::int32_t CProfessionalRecovery::Extract(const FoundFileRecord* record, std::string& path, std::uint8_t* memory,
                                            std::uint32_t& byteCount, ExtractCallback progress, void* user) {
  if (record == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = EngineOf(*record, true);
  const FoundFileRecord clipped = ClippedToVolume(*record);
  return engine != nullptr ? engine->Extract(&clipped, path, memory, byteCount, progress, user) : kErrorSuccess;
}

std::int32_t CProfessionalRecovery::NextFreeRange(std::uint64_t& /*position*/, std::uint64_t& length) {
  length = 0;
  return 0;
}

std::int32_t CProfessionalRecovery::SetListCallback(ListProgressCallback listProgress, void* user) {
  m_listProgress = listProgress;
  m_listUser = user;
  if (m_fast) m_fast->SetListCallback(listProgress, user);
  m_fat.SetListCallback(listProgress, user);
  m_exfat.SetListCallback(listProgress, user);
  m_ntfs.SetListCallback(listProgress, user);
  m_carver.SetListCallback(listProgress, user);
  return kErrorSuccess;
}

std::int32_t CProfessionalRecovery::BuildAllocationMap() { return kErrorSuccess; }

std::int32_t CProfessionalRecovery::ListByType(const std::string& filter, std::vector<FoundFileRecord>& list) {
  const std::size_t first = list.size();
  if (m_fast) (void)m_fast->ListByType(filter, list);
  (void)m_fat.ListByType(filter, list);
  (void)m_exfat.ListByType(filter, list);
  (void)m_ntfs.ListByType(filter, list);
  std::vector<FoundFileRecord> carved;
  (void)m_carver.ListByType(filter, carved);
  for (const FoundFileRecord& record : carved) {
    if (!IsCoveredCarve(record)) list.push_back(record);
  }
  for (std::size_t i = first; i < list.size(); ++i) list[i] = ClippedToVolume(list[i]);
  if (list.size() > 1) ScanLogStore::SortRecords(list);
  return kErrorSuccess;
}

}  // namespace palisade
