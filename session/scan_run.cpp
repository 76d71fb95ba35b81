#include "session/scan_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/engine_factory.h"
#include "engine/fs_detection.h"
#include "engine/pass/professional_recovery.h"
#include "platform/environment.h"
#include "platform/error_codes.h"
#include "platform/file.h"
#include "platform/user_folders.h"
#include "session/files_so_far.h"
#include "session/image_volumes.h"
#include "session/scan_result.h"
#include "shell/scan_folder_index.h"

namespace palisade::session {

namespace {

// What the engines' progress callback needs of a run.
struct ProgressBridge {
  ScanObserver* observer = nullptr;
  IFileRecoveryParse* engine = nullptr;  // listed for the files so far
  FilesSoFar soFar;
  std::atomic<bool> cancel{false};
  int shown = 0;  // the bar never moves back
  bool sectorPass = false;  // a professional scan: its percentage is that of the sector pass
  ScanProgress last;  // the last report of the sector pass
};

}  // namespace

// Held while a run of a source exists: a second run of the same source, in this process or
// another (the desktop program and the CLI alike), is told that one is running instead of the two
// writing the same logs. The lock goes with the process, so a killed scan leaves none behind.
class SourceLock {
 public:
  // 0, kErrorBusy when another run holds it, or the code of a lock file that cannot be made.
  std::int32_t Take(const Source& source) {
    const std::string folder = ScanFolderIndex::Instance().BaseFolder();
    if (std::int32_t rc = CreateFolderTree(folder); rc != kErrorSuccess) return rc;
    // FNV-1a of the source's key: a stable file name for any path.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : source.Key()) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    char name[40];
    std::snprintf(name, sizeof name, "/running-%016llx.lock", static_cast<unsigned long long>(hash));
    const OpenOptions lockFile{.access = FileAccess::kReadWrite, .create = true, .noFollow = true, .mode = 0600};
    if (std::int32_t rc = OpenFile(folder + name, lockFile, m_fd); rc != kErrorSuccess) return rc;
    if (std::int32_t rc = LockExclusive(m_fd.Get(), false); rc != kErrorSuccess) {
      m_fd.Reset();
      return rc;
    }
    return kErrorSuccess;
  }

 private:
  FileHandle m_fd;
};

struct ScanRun::State {
  SourceLock lock;
  Source source;
  ScanMode mode = ScanMode::kFast;
  std::unique_ptr<IFileRecoveryParse> engine;
  pass::CProfessionalRecovery* professional = nullptr;  // engine, when the mode is professional
  EarlierScan earlier = EarlierScan::kNone;
  std::unique_ptr<ScanResult> result;  // after Run
  ProgressBridge bridge;
  bool ran = false;
  bool failed = false;
};

namespace {

std::string OpenFailureText(const Source& source, std::int32_t rc) {
  std::string text = source.displayName + ": ";
  if (rc == kErrorInvalidParameter || rc == kErrorReadFault) return text + "too short to hold a volume, or unreadable";
#if defined(_WIN32)
  if (rc == kErrorAccessDenied && !HasAdministratorRights())
    return text + SystemMessage(rc) + " (reading drives needs a command prompt run as administrator)";
#else
  if (rc == kErrorAccessDenied && !HasAdministratorRights()) return text + SystemMessage(rc) + " (reading drives needs root: sudo)";
#endif
  return text + SystemMessage(rc);
}

// The file system of the source's volume: as its saved scan kept it, else from its first bytes
// (which the medium holds once read). Unrecognised when they cannot be read.
VolumeKind KindOf(const Source& source) {
  if (source.known) return source.known->kind;
  MediumWindow window;
  std::vector<std::uint8_t> bytes;
  if (SourceWindow(source, window) != kErrorSuccess || ReadDetectionBytes(window, bytes) != kErrorSuccess) {
    return VolumeKind::kUnrecognised;
  }
  return DetectVolumeKind(bytes);
}

// The fast engine for the source; nullptr with a message when its file system has none. A source
// resolved from its saved scan's record gets an engine that reads nothing of the volume until a
// request needs it.
std::unique_ptr<IFileRecoveryParse> MakeFastEngine(const Source& source, std::string& error) {
  MediumWindow window;
  std::vector<std::uint8_t> bytes;
  std::int32_t rc = SourceWindow(source, window);
  if (rc == kErrorSuccess && !source.known) rc = ReadDetectionBytes(window, bytes);
  if (rc != kErrorSuccess) {
    error = OpenFailureText(source, rc);
    return nullptr;
  }
  const VolumeKind kind = source.known ? source.known->kind : DetectVolumeKind(bytes);
  std::unique_ptr<IFileRecoveryParse> engine;
  if (source.known) {
    engine = MakeDeferredEngine(ScanFolderIndex::Instance(), window, source.volumeId, *source.known, false);
  } else {
    // The engine's open result is not looked at: one whose open failed finds nothing.
    engine = MakeEngine(ScanFolderIndex::Instance(), kind, false);
    if (engine != nullptr) (void)engine->Open(window, source.volumeId);
  }
  if (engine == nullptr) {
    error = kind == VolumeKind::kUnrecognised
                ? source.displayName + ": no FAT or NTFS file system found on it (the professional scan, without "
                                       "--fast, carves files by their content)"
                : source.displayName + ": a " + std::string(VolumeKindName(kind)) + " volume, which the fast scan "
                                                                                    "does not read";
  }
  return engine;
}

std::unique_ptr<pass::CProfessionalRecovery> MakeProfessionalEngine(const Source& source, std::string& error) {
  auto engine = std::make_unique<pass::CProfessionalRecovery>(ScanFolderIndex::Instance());
  MediumWindow window;
  std::int32_t rc = SourceWindow(source, window);
  if (rc == kErrorSuccess) {
    rc = source.known ? engine->OpenDeferred(window, source.volumeId, *source.known)
                      : engine->Open(window, source.volumeId);
  }
  if (rc != kErrorSuccess) {
    error = OpenFailureText(source, rc);
    return nullptr;
  }
  return engine;
}

// Keeps where the source's volume lies and what the engine learnt of it, for later commands on
// its scan; a record that cannot be written costs those commands a read of the image, no more.
void RememberVolume(const Source& source, IFileRecoveryParse& engine) {
  (void)RememberImageVolume(source, KnownVolume{KindOf(source), engine.LogRootKey()});
}

std::string FailureText(const Source& source, std::int32_t code, const std::string& folder) {
  if (code == kErrorAccessDenied || code == kErrorPathNotFound || code == kErrorDiskFull) {
    return "the scan failed: cannot write its logs in " + (folder.empty() ? ScanFolderIndex::Instance().BaseFolder() : folder) +
           ": " + SystemMessage(code);
  }
  // A read past the end of an image is the usual sign of an image cut short (a copy that stopped).
  if (code == kErrorInvalidParameter || code == kErrorReadFault) {
    if (const std::string cut = CutShortWarning(source); !cut.empty()) return "the scan failed: " + cut;
  }
  return "the scan failed: " + SystemMessage(code);
}

// Engines report through this; it turns their numbers into a ScanProgress and polls for a stop.
std::int32_t OnEngineProgress(void* user, std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                                     std::uint64_t position, std::uint64_t total, std::uint64_t filesFound,
                                     std::int32_t) {
  auto* state = static_cast<ProgressBridge*>(user);
  ScanProgress report;
  // One rule on both faces: with a sector pass, the share of its sectors done (the file-system
  // phase before it counts as 0); without one, the engine's own share.
  int percent = std::clamp(progress * scale / 100, 0, 100);
  if (state->sectorPass) percent = total != 0 ? static_cast<int>(std::min<std::uint64_t>(position, total) * 100 / total) : 0;
  state->shown = std::max(state->shown, percent);
  if (total == 0 && state->last.phase == ScanPhase::kSectors) {
    // The pass's closing reports carry no counts: the last ones stand, and the bar does not
    // fall back to the file-system phase.
    report = state->last;
  } else {
    report.phase = total != 0 ? ScanPhase::kSectors : ScanPhase::kFileSystem;
    report.sectorsDone = total != 0 ? position : 0;
    report.sectorsTotal = total;
    report.filesFound = filesFound;
    report.hasTimeLeft = secondsLeft != kNoTimeEstimate && secondsLeft > 0;
    report.secondsLeft = report.hasTimeLeft ? secondsLeft : 0;
  }
  report.percent = state->shown;
  if (report.phase == ScanPhase::kSectors) state->last = report;
  state->observer->OnProgress(report);
  // Between two reports of the pass the store is as whole as the running count reads it.
  if (report.phase == ScanPhase::kSectors && total != 0 && state->engine != nullptr && state->soFar.Due(report.filesFound)) {
    if (const std::size_t wanted = state->observer->FilesSoFarWanted(); wanted != 0) {
      std::vector<FoundEntry> added = state->soFar.TakeNew(*state->engine, report.filesFound, wanted);
      if (!added.empty()) state->observer->OnFilesSoFar(std::move(added));
    }
  }
  if (state->cancel.load() || state->observer->StopRequested()) return ScanCancelled;
  return 0;
}

}  // namespace

ScanRun::ScanRun(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ScanRun::~ScanRun() = default;

std::unique_ptr<ScanRun> ScanRun::Open(const Source& source, ScanMode mode, std::string& error) {
  const DriveTableFor table(source);
  auto state = std::make_unique<State>();
  state->source = source;
  state->mode = mode;
  if (std::int32_t rc = state->lock.Take(source); rc == kErrorBusy) {
    error = "a scan of " + source.displayName + " is running already (in this or another palisade program): "
            "let it end, or stop it, and try again";
    return nullptr;
  } else if (rc != kErrorSuccess) {
    error = "the scan cannot start: cannot write its logs in " + ScanFolderIndex::Instance().BaseFolder() + ": " +
            SystemMessage(rc);
    return nullptr;
  }
  if (mode == ScanMode::kFast) {
    state->engine = MakeFastEngine(source, error);
    if (state->engine == nullptr) return nullptr;
  } else {
    std::unique_ptr<pass::CProfessionalRecovery> engine = MakeProfessionalEngine(source, error);
    if (engine == nullptr) return nullptr;
    state->professional = engine.get();
    if (engine->Resuming()) {
      state->earlier = engine->SavedPosition().extentLength == 0 ? EarlierScan::kFinished : EarlierScan::kStopped;
    }
    state->engine = std::move(engine);
  }
  return std::unique_ptr<ScanRun>(new ScanRun(std::move(state)));
}

EarlierScan ScanRun::Earlier() const { return m_state->earlier; }

std::uint64_t ScanRun::EarlierSectorsDone() const {
  return m_state->professional != nullptr && m_state->earlier != EarlierScan::kNone
             ? m_state->professional->SavedPosition().sectorsDone
             : 0;
}

std::uint64_t ScanRun::VolumeSectors() const {
  return m_state->professional != nullptr ? m_state->professional->VolumeSectorCount() : m_state->source.sectorCount;
}

void ScanRun::StartOver() {
  if (m_state->professional != nullptr) m_state->professional->DiscardSavedScan();
  m_state->earlier = EarlierScan::kNone;
}

void ScanRun::Cancel() { m_state->bridge.cancel.store(true); }

ScanOutcome ScanRun::Run(ScanObserver& observer) {
  State& s = *m_state;
  ScanOutcome outcome;
  if (s.ran) {
    outcome.message = "the scan has run already";
    return outcome;
  }
  s.ran = true;
  s.bridge.observer = &observer;
  s.bridge.sectorPass = s.mode == ScanMode::kProfessional;
  s.bridge.engine = s.professional;
  // The professional scan opens its carver's reader by the drive number as it starts.
  const DriveTableFor table(s.source);
  outcome.resumed = s.earlier == EarlierScan::kStopped;
  outcome.reopened = s.earlier == EarlierScan::kFinished;
  outcome.resumedAtSector = EarlierSectorsDone();

  std::string folder;
  std::optional<SavedScan> previous;
  if (s.mode == ScanMode::kFast) {
    previous = ScanRegistry::Find(s.source, ScanMode::kFast);
    folder = ScanRegistry::NewFastScanFolder();
  }
  s.engine->SetCallbacks(&OnEngineProgress, &s.bridge, 100);
  outcome.code = s.engine->Scan(nullptr);
  s.engine->SetCallbacks(nullptr, nullptr, 100);
  outcome.end = outcome.code == kErrorSuccess ? ScanEnd::kFinished
                : outcome.code == ScanCancelled ? ScanEnd::kStopped
                                                : ScanEnd::kFailed;

  if (s.mode == ScanMode::kFast) {
    if (outcome.end != ScanEnd::kFinished && previous) {
      // A stopped or failed scan does not replace a finished earlier one.
      ScanRegistry::RetireFolder(folder);
      outcome.keptPrevious = true;
      outcome.scanFolder = previous->folder;
      outcome.logName = previous->logName;
      if (outcome.end == ScanEnd::kStopped) {
        std::string error;
        s.result = OpenSavedResult(s.source, ScanMode::kFast, error);
      }
    } else if (outcome.end != ScanEnd::kFailed) {
      std::string logName;
      if (ScanFolderIndex::Instance().FindLogInScanFolder("Fast_", logName, folder) == kErrorSuccess &&
          !logName.empty()) {
        outcome.scanFolder = folder;
        outcome.logName = logName;
        if (std::int32_t rc = ScanRegistry::RememberFastScan(s.source, folder, logName); rc != kErrorSuccess) {
          outcome.saveError = rc;
          outcome.message = "the scan cannot be remembered (" + ScanRegistry::PointerFilePath() +
                            "): " + SystemMessage(rc);
        } else if (previous && previous->folder != folder) {
          ScanRegistry::RetireFolder(previous->folder);
        }
      }
    }
  } else if (s.professional != nullptr) {
    outcome.sectorsDone = s.professional->SavedPosition().sectorsDone;
    outcome.fileSystemPhase = s.professional->HasFastEngine();
    const pass::SearchStatistics pieces = s.professional->PieceSearches();
    outcome.piecesSearched = pieces.piecesSearched;
    outcome.reassembled = pieces.reassembled;
    outcome.piecesCandidates = pieces.piecesCandidates;
    outcome.piecesWorkBytes = pieces.piecesWorkBytes;
    outcome.piecesCutShort = pieces.piecesCutShort;
    if (outcome.end != ScanEnd::kFailed && s.professional->SaveError() != kErrorSuccess) {
      outcome.saveError = s.professional->SaveError();
      outcome.message = "the results of this scan could not be saved in " + ScanFolderIndex::Instance().BaseFolder() +
                        ": " + SystemMessage(outcome.saveError) + "; they are this run's only";
    }
  }

  if (outcome.end != ScanEnd::kFailed && s.engine != nullptr) RememberVolume(s.source, *s.engine);
  if (outcome.end == ScanEnd::kFailed) {
    s.failed = true;
    outcome.message = FailureText(s.source, outcome.code, folder);
    return outcome;
  }
  if (s.result == nullptr) s.result = std::make_unique<ScanResult>(std::move(s.engine), s.source, s.mode);
  outcome.filesFound = s.result->CountOf(std::nullopt);
  if (outcome.end == ScanEnd::kStopped && s.professional != nullptr) {
    s.result->SetStoppedAt(outcome.sectorsDone, s.professional->VolumeSectorCount());
  }
  // The last report carries the count the summary gives, so the two agree.
  ScanProgress last;
  last.phase = s.mode == ScanMode::kProfessional ? ScanPhase::kSectors : ScanPhase::kFileSystem;
  last.percent = outcome.end == ScanEnd::kFinished ? 100 : s.bridge.shown;
  last.filesFound = outcome.filesFound;
  if (s.professional != nullptr) {
    last.sectorsTotal = s.professional->VolumeSectorCount();
    last.sectorsDone = outcome.end == ScanEnd::kFinished ? last.sectorsTotal : outcome.sectorsDone;
  }
  observer.OnProgress(last);
  return outcome;
}

std::unique_ptr<ScanResult> ScanRun::TakeResult() {
  m_state->professional = nullptr;
  return std::move(m_state->result);
}

const Source& ScanRun::GetSource() const { return m_state->source; }
ScanMode ScanRun::Mode() const { return m_state->mode; }

std::unique_ptr<ScanResult> OpenSavedResult(const Source& source, ScanMode mode, std::string& error) {
  const DriveTableFor table(source);
  if (mode == ScanMode::kFast) {
    const std::optional<SavedScan> saved = ScanRegistry::Find(source, ScanMode::kFast);
    if (!saved) {
      error = ScanRegistry::WhyNoFastScan(source);
      return nullptr;
    }
    std::unique_ptr<IFileRecoveryParse> engine = MakeFastEngine(source, error);
    if (engine == nullptr) return nullptr;
    // The store opens its log in the index's current folder: point it at the saved scan's.
    // Find checked that the folder is "<ScanLog folder>/<number>/".
    const std::size_t base = ScanFolderIndex::Instance().BaseFolder().size() + 1;
    ScanFolderIndex::Instance().SetScanCounter(std::strtoull(saved->folder.c_str() + std::min(base, saved->folder.size()), nullptr, 10));
    if (std::int32_t rc = engine->Scan(saved->logName.c_str()); rc != kErrorSuccess) {
      error = "cannot open the saved scan of " + source.displayName + ": " + SystemMessage(rc);
      return nullptr;
    }
    // A scan made before its volume was kept: kept now, so the next command reads nothing of it.
    if (!source.known) RememberVolume(source, *engine);
    return std::make_unique<ScanResult>(std::move(engine), source, mode);
  }
  std::unique_ptr<pass::CProfessionalRecovery> engine = MakeProfessionalEngine(source, error);
  if (engine == nullptr) return nullptr;
  if (!engine->Resuming()) {
    // A user who ran only a fast scan is told where it is rather than to scan again.
    error = ScanRegistry::Find(source, ScanMode::kFast)
                ? "no professional scan of " + source.displayName + " yet, but a fast scan of it exists: add --fast"
                : "no professional scan of " + source.displayName + " yet (or the volume changed since): run scan first";
    return nullptr;
  }
  if (std::int32_t rc = engine->ReopenSavedScan(); rc != kErrorSuccess) {
    error = "cannot open the saved scan of " + source.displayName + ": " + SystemMessage(rc);
    return nullptr;
  }
  if (!source.known) RememberVolume(source, *engine);
  const ResumePosition position = engine->SavedPosition();
  const std::uint64_t sectors = engine->VolumeSectorCount();
  auto result = std::make_unique<ScanResult>(std::move(engine), source, mode);
  if (position.extentLength != 0) result->SetStoppedAt(position.sectorsDone, sectors);
  return result;
}

}  // namespace palisade::session
