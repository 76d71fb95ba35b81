#pragma once
// One registry of saved scans over the two places they are kept: the scan folder index (professional
// scans, with how far their sector pass came) and the "cli-scans" pointer file in the per-user data
// folder (fast scans, one line per source:
//   <source key> TAB <scan folder> TAB <log name> TAB <image size> TAB <image mtime ns>).
// Either face asks here, so a scan made by one is found by the other.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/source.h"

namespace palisade::session {

enum class ScanMode {
  kFast,          // deleted entries of the file system only
  kProfessional,  // the combined engine: file system, stray metadata sectors and carving
};

struct SavedScan {
  ScanMode mode = ScanMode::kFast;
  std::string folder;   // the scan folder, ends in "/"
  std::string logName;  // the fast scan's main log ("" for professional scans)
  bool finished = false;             // a professional scan whose sector pass ended
  std::uint64_t sectorsDone = 0;     // professional: how far the pass came
  std::uint64_t sectorCount = 0;     // professional: the volume's sectors
  std::uint64_t filesFound = 0;      // professional: files found when last saved
};

class ScanRegistry {
 public:
  // The saved scan of a source in a mode, when one exists for the volume as it is now (an image
  // rewritten since, or a card swapped for another, has none).
  [[nodiscard]] static std::optional<SavedScan> Find(const Source& source, ScanMode mode);

  // Why Find gives no fast scan of a source, in a user's words: none was made, the image changed
  // since, or its folder is gone.
  [[nodiscard]] static std::string WhyNoFastScan(const Source& source);

  // Remembers (or replaces) the fast scan of a source. 0 or a code.
  [[nodiscard]] static std::int32_t RememberFastScan(const Source& source, const std::string& folder,
                                                     const std::string& logName);

  // A fresh scan folder for a new fast scan, numbered above every folder in use, so the scans of
  // other sources stay.
  [[nodiscard]] static std::string NewFastScanFolder();

  // Deletes a scan folder nobody points to any more (only folders inside the ScanLog folder).
  static void RetireFolder(const std::string& folder);

  // The pointer file's path.
  [[nodiscard]] static std::string PointerFilePath();
};

}  // namespace palisade::session
