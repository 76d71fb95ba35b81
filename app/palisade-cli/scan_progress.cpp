/*
 * Turns each scan report into the percentage and details of the progress bar. Only the sector
 * phase with a known total feeds the rate meter; other reports show a fixed text and the file
 * count.
 */
#include "app/palisade-cli/scan_progress.h"

#include <string>
#include <vector>

#include "shell/display_text.h"

namespace palisade::cli {

namespace {

// Sectors of scans count 512 bytes (image files always do).
constexpr double kSectorBytes = 512;

}  // namespace

void ScanProgressLine::OnProgress(const session::ScanProgress& p) {
  const std::string files = std::to_string(p.filesFound) + (p.filesFound == 1 ? " file" : " files");
  if (p.phase != session::ScanPhase::kSectors || p.sectorsTotal == 0) {
    m_bar.Update(p.percent, {"reading the file system", files});
    return;
  }
  m_rate.Add(p.sectorsDone, p.sectorsTotal);
  std::string left;
  if (p.sectorsDone < p.sectorsTotal) {
    // The scan's own estimate wins over the measured one.
    if (p.hasTimeLeft) left = TimeLeftText(p.secondsLeft) + " left";
    else if (const auto seconds = m_rate.SecondsLeft()) left = TimeLeftText(*seconds) + " left";
  }
  const auto rate = m_rate.Rate();
  // Details may be empty; the bar skips those.
  m_bar.Update(p.percent, {left, files, rate ? SpeedText(*rate * kSectorBytes) : std::string(),
                           std::to_string(p.sectorsDone) + "/" + std::to_string(p.sectorsTotal) + " sectors"});
}

// Without cli:: this would call itself endlessly.
bool ScanProgressLine::StopRequested() { return cli::StopRequested(); }

}  // namespace palisade::cli
