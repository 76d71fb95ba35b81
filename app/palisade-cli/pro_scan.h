#pragma once
// The professional scan of palisade-cli: runs, continues or reopens the combined engine's scan of
// a volume, with a progress bar, Ctrl-C to stop (the position is saved), and the question whether
// an earlier scan of the same volume is to be continued.

#include <memory>
#include <string>

#include "app/palisade-cli/scan_source.h"
#include "engine/ntfs/professional_recovery.h"

namespace palisade::cli {

enum class ResumeChoice {
  kAsk,      // ask on a terminal; continue when nobody can be asked
  kResume,   // --resume
  kRestart,  // --restart
};

struct ProScanOptions {
  ResumeChoice resume = ResumeChoice::kAsk;
  bool quiet = false;   // no progress
  bool json = false;    // a JSON summary on stdout
  bool summary = true;  // the closing line on stdout (off when another command scans first)
};

// The professional engine opened on the source; none (and a message in error) when it cannot be.
[[nodiscard]] std::unique_ptr<CProfessionalRecovery> OpenProfessionalEngine(const ScanSource& source,
                                                                            std::string& error);

// Scans the source; returns the exit code: 0 finished, 130 stopped (position saved), 1 failed.
[[nodiscard]] int RunProfessionalScan(const ScanSource& source, const ProScanOptions& options);

// The engine with the logs of the source's earlier professional scan opened (for ls, types and
// recover over the merged result); none, with a message, when there is no such scan.
[[nodiscard]] std::unique_ptr<CProfessionalRecovery> OpenProfessionalResult(const ScanSource& source,
                                                                            std::string& error);

}  // namespace palisade::cli
