#pragma once
// What a scan is made from (an image file, or a drive and one of its volumes), the engine for it,
// and the CLI's own note of which scan folder holds the last fast scan of each source, so that a
// user names a scan by its source and never by a folder number.
//
// The note is the file "cli-scans" in the per-user application folder, one line per source:
//   <source key> TAB <scan folder> TAB <log name> TAB <image size> TAB <image mtime ns>
// Professional scans are found through the scan folder index instead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/palisade-cli/cli_args.h"
#include "engine/file_recovery_parse.h"

namespace palisade::cli {

struct ScanSource {
  bool isImage = true;
  std::string imagePath;    // absolute
  std::int32_t drive = -1;
  std::uint64_t firstSector = 0;
  std::uint64_t sectorCount = 0;
  std::string drivePath;    // the drive's device or image file (drive sources)
  std::string devicePath;   // what is read: the image, the drive or the partition's device node
  std::string displayName;  // for messages
  std::string arguments;    // how to name this source again on the command line
  std::uint16_t volumeId = 1;

  // "image:<path>" or "drive:<drive path>:<first sector>:<count>".
  [[nodiscard]] std::string Key() const;
};

// Reads "IMAGE [--volume K]" (the first positional word) or "--drive N [--volume K]" (K: the
// volume's number in `palisade-cli list`; may be left out when there is one volume). An image
// that holds a partition table is taken as a drive. Returns in positionalUsed how many positional
// words it took (0 or 1). "" or a message.
[[nodiscard]] std::string ParseSource(ArgList& args, ScanSource& source, std::size_t& positionalUsed);

// The engine for the source, opened; nullptr with a message when there is none.
[[nodiscard]] std::unique_ptr<IFileRecoveryParse> MakeScanEngine(const ScanSource& source, bool professional,
                                                                 std::string& error);

struct ScanPointer {
  std::string key;
  std::string folder;  // ends in "/"
  std::string logName;
  std::uint64_t imageSize = 0;
  std::uint64_t imageTime = 0;
};

// The pointer of a source, if a fast scan of it was made.
[[nodiscard]] std::optional<ScanPointer> FindScanPointer(const ScanSource& source);
// Records (or replaces) the pointer of a source. 0 or a code.
[[nodiscard]] std::int32_t SaveScanPointer(const ScanSource& source, const std::string& folder, const std::string& logName);
// True when an image changed (size or modification time) since its pointer was saved.
[[nodiscard]] bool ImageChangedSince(const ScanSource& source, const ScanPointer& pointer);
// The path of the pointer file.
[[nodiscard]] std::string ScanPointerPath();

// Prepares a fresh scan folder for a new fast scan, numbered above every folder present so that
// the scans of other sources stay. Returns the folder the engine's log will go to.
[[nodiscard]] std::string PrepareFastScanFolder();
// Deletes a scan folder the CLI no longer points to (only folders inside the ScanLog folder).
void RetireScanFolder(const std::string& folder);

// Opens the saved fast scan of the source in a new engine ("" or a message: no scan yet, the scan
// folder is gone, the image changed).
[[nodiscard]] std::unique_ptr<IFileRecoveryParse> ReopenFastScan(const ScanSource& source, std::string& error);

}  // namespace palisade::cli
