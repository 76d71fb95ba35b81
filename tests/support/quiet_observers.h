#pragma once
// Observers for tests that run a scan or a recovery and look only at what it leaves behind.

#include "session/recovery_job.h"
#include "session/scan_run.h"

namespace palisade::test {

class QuietScan final : public session::ScanObserver {
 public:
  void OnProgress(const session::ScanProgress&) override {}
};

class QuietRecovery final : public session::RecoveryObserver {
 public:
  void OnProgress(const session::RecoveryProgress&) override {}
  void OnFileDone(const session::FileOutcome&) override {}
  bool StopRequested() override { return false; }
};

}  // namespace palisade::test
