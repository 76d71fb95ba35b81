#pragma once
// Running a scan of a source and opening the saved scan again, shared by scan, ls, types and
// recover.

#include <memory>
#include <string>

#include "app/palisade-cli/cli_args.h"
#include "app/palisade-cli/scan_source.h"
#include "engine/file_recovery_parse.h"

namespace palisade::cli {

struct ScanOutcome {
  std::int32_t result = 0;  // the engine's: 0, ScanCancelled, or a code
  std::string folder;
  std::string logName;
  bool keptPrevious = false;  // the scan stopped or failed and the source's earlier scan stays
};

// "the scan failed: <reason>", naming the scan folder when the reason is likely its logs' writing.
[[nodiscard]] std::string ScanFailureText(const ScanOutcome& outcome);

// Scans the source with a progress bar on out (none when quiet) and keeps the scan for later
// commands. nullptr with a message when no engine could be made.
[[nodiscard]] std::unique_ptr<IFileRecoveryParse> ScanNow(const ScanSource& source, bool professional, bool quiet,
                                                          ScanOutcome& outcome, std::string& error);

// The engine holding the saved scan of the source: a professional one reopens through the scan
// folder index; a fast one through the CLI's own pointer.
[[nodiscard]] std::unique_ptr<IFileRecoveryParse> OpenSavedScan(const ScanSource& source, bool professional,
                                                                std::string& error);

// Reads the source and the --fast/--pro choice for a command; prints the problem and returns false
// when the arguments do not name a source.
[[nodiscard]] bool ReadScanArguments(const char* command, ArgList& args, ScanSource& source, bool& professional,
                                     std::size_t& positionalUsed);

// "palisade-cli <command>: <message>" on stderr.
void PrintError(const char* command, const std::string& message);

}  // namespace palisade::cli
