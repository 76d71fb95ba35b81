#include "app/palisade-cli/scan_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "app/palisade-cli/pro_scan.h"
#include "app/palisade-cli/progress_bar.h"
#include "engine/byte_order.h"
#include "engine/engine_factory.h"
#include "engine/fs_detection.h"
#include "platform/error_codes.h"
#include "shell/display_text.h"
#include "shell/scan_folder_index.h"

namespace palisade::cli {

namespace {

struct ScanProgress {
  ProgressBar* bar;
};

std::int32_t OnScanProgress(void* user, std::int32_t progress, std::int32_t scale, std::uint32_t secondsLeft,
                            std::uint64_t, std::uint64_t, std::uint64_t filesFound, std::int32_t) {
  if (StopRequested()) return ScanCancelled;
  auto* state = static_cast<ScanProgress*>(user);
  const int percent = scale > 0 ? static_cast<int>(static_cast<long long>(progress) * 100 / scale) : 0;
  std::string detail = std::to_string(filesFound) + " found";
  if (secondsLeft != kNoTimeEstimate && secondsLeft > 0) detail += ", " + TimeLeftText(secondsLeft) + " left";
  state->bar->Update(percent, detail);
  return 0;
}

// Sectors the volume's boot sector claims, and sectors the image file holds from the volume's
// start; both 0 when they cannot be told (a device, an unreadable boot sector). Less than a
// cluster missing at the end holds no file's data, so it is not counted as missing.
std::pair<std::uint64_t, std::uint64_t> ClaimedAndHeldSectors(const ScanSource& source) {
  std::vector<std::uint8_t> bytes;
  const std::int32_t rc = source.isImage ? ReadDetectionBytesFromImage(source.imagePath, bytes)
                                         : ReadDetectionBytesFromDisk(source.drive, source.firstSector, bytes);
  struct stat st {};
  const std::string& file = source.isImage ? source.imagePath : source.drivePath;
  if (rc != kErrorSuccess || bytes.size() < 512 || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  LeReader r(std::span<const std::uint8_t>(bytes).first(512));
  std::uint64_t claimed = 0;
  if (DetectVolumeKind(bytes) == VolumeKind::kNtfs) claimed = r.U64(40);
  if (DetectVolumeKind(bytes) == VolumeKind::kFat) claimed = r.U16(19) != 0 ? r.U16(19) : r.U32(32);
  const std::uint64_t sectors = static_cast<std::uint64_t>(st.st_size) / 512;
  const std::uint64_t first = source.isImage ? 0 : source.firstSector;
  const std::uint64_t held = sectors > first ? sectors - first : 0;
  std::uint64_t cluster = std::max<std::uint64_t>(1, r.U8(13));
  if (DetectVolumeKind(bytes) == VolumeKind::kExFat) {
    // exFAT counts its own sectors (512 bytes to 4 KiB) by their shifts at 108 and 109.
    claimed = r.U64(72) << (r.U8(108) - 9);
    cluster = std::uint64_t{1} << (r.U8(108) + r.U8(109) - 9);
  }
  return {claimed, claimed > held && claimed - held < cluster ? claimed : held};
}

}  // namespace

std::string CutShortText(const ScanSource& source) {
  const auto [claimed, held] = ClaimedAndHeldSectors(source);
  if (claimed <= held) return {};
  return source.displayName + " holds " + std::to_string(held) + " sectors of the volume's " + std::to_string(claimed) +
         ": the image looks cut short, and what lay in the missing part cannot be found or recovered";
}

std::string ScanFailureText(const ScanOutcome& outcome, const ScanSource& source) {
  const std::int32_t code = outcome.result;
  if (code == kErrorAccessDenied || code == kErrorPathNotFound || code == kErrorDiskFull) {
    return "the scan failed: cannot write its logs in " + outcome.folder + ": " + SystemMessage(code);
  }
  // A read past the end of an image is the usual sign of an image cut short (a copy that stopped).
  if (code == kErrorInvalidParameter || code == kErrorReadFault) {
    if (const std::string cut = CutShortText(source); !cut.empty()) return "the scan failed: " + cut;
  }
  return "the scan failed: " + SystemMessage(code);
}

void PrintError(const char* command, const std::string& message) {
  std::fprintf(stderr, "palisade-cli %s: %s\n", command, message.c_str());
}

bool ReadScanArguments(const char* command, ArgList& args, ScanSource& source, bool& professional,
                       std::size_t& positionalUsed) {
  // The professional scan is the default; --fast asks for deleted entries only.
  const bool pro = args.Flag("--pro");
  const bool fast = args.Flag("--fast");
  professional = !fast;
  if (pro && fast) {
    PrintError(command, "choose --fast or --pro, not both");
    return false;
  }
  const std::string problem = ParseSource(args, source, positionalUsed);
  if (!problem.empty()) {
    PrintError(command, problem);
    return false;
  }
  return true;
}

std::unique_ptr<IFileRecoveryParse> ScanNow(const ScanSource& source, bool professional, bool quiet,
                                            ScanOutcome& outcome, std::string& error) {
  std::unique_ptr<IFileRecoveryParse> engine = MakeScanEngine(source, professional, error);
  if (engine == nullptr) return nullptr;
  // The professional engine finds or starts its scan folder through the index itself.
  const std::optional<ScanPointer> previous = professional ? std::nullopt : FindScanPointer(source);
  if (!professional) outcome.folder = PrepareFastScanFolder();
  ProgressBar bar(stdout, quiet);
  ScanProgress state{&bar};
  CatchInterrupt();
  engine->SetCallbacks(OnScanProgress, nullptr, &state, 100);
  outcome.result = engine->Scan(nullptr);
  bar.Finish();
  if (professional) return engine;
  // A stopped scan does not replace a finished earlier one; otherwise the new scan takes the
  // source's place and the earlier folder goes.
  if (outcome.result != 0 && previous) {
    RetireScanFolder(outcome.folder);
    outcome.folder = previous->folder;
    outcome.logName = previous->logName;
    outcome.keptPrevious = true;
    return engine;
  }
  if (ScanFolderIndex::Instance().FindLogInScanFolder("Fast_", outcome.logName, outcome.folder) == kErrorSuccess &&
      !outcome.logName.empty()) {
    if (std::int32_t rc = SaveScanPointer(source, outcome.folder, outcome.logName); rc != kErrorSuccess) {
      PrintError("scan", "the scan cannot be remembered (" + ScanPointerPath() + "): " + SystemMessage(rc));
    } else if (previous && previous->folder != outcome.folder) {
      RetireScanFolder(previous->folder);
    }
  }
  return engine;
}

std::unique_ptr<IFileRecoveryParse> OpenSavedScan(const ScanSource& source, bool professional, std::string& error) {
  if (!professional) return ReopenFastScan(source, error);
  // The logs of the source's professional scan, opened without scanning (a stopped one too).
  return OpenProfessionalResult(source, error);
}

}  // namespace palisade::cli
