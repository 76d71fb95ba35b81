#pragma once
// A scan's progress on the progress line, the same for `scan` and for the scan `recover` starts:
// the percentage, time left, files found, speed and sectors, in that order of importance.

#include "app/palisade-cli/progress_bar.h"
#include "session/scan_run.h"

namespace palisade::cli {

class ScanProgressLine final : public session::ScanObserver {
 public:
  explicit ScanProgressLine(ProgressBar& bar) : m_bar(bar) {}
  void OnProgress(const session::ScanProgress& p) override;
  bool StopRequested() override;

 private:
  ProgressBar& m_bar;
  RateMeter m_rate;
};

}  // namespace palisade::cli
