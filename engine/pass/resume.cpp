// How a professional scan takes up an earlier one: the saved scan of this volume looked up (and
// dropped when another volume now sits there), a finished or stopped one reopened from its logs,
// a killed one cut back to its last checkpoint, and the checkpoints the pass writes for that.

#include "engine/pass/professional_recovery.h"
#include "engine/volume_fingerprint.h"

namespace palisade::pass {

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
  m_result.Changed();
  if (m_fast) {
    const std::string fastLog = LogNameIn(m_record.scanFolder, "Fast_");
    if (!fastLog.empty()) (void)m_fast->Scan(fastLog.c_str());
  }
  // Members not open yet list from their logs alone, and are begun on them again once open.
  return BeginMembers(m_record.scanFolder, false);
}

void CProfessionalRecovery::CutBackToCheckpoint(const PassCheckpoint& checkpoint) {
  // A log the checkpoint has no count for (one from before its search was part of the pass) is
  // left as it is.
  for (ISectorSearch* search : m_searches) {
    if (const auto records = checkpoint.RecordsOf(search->LogPrefix())) {
      search->CutBack(m_folders, m_scanFolder, *records);
    }
  }
}

std::vector<LogCount> CProfessionalRecovery::HeldCountsNow() {
  std::vector<LogCount> counts;
  for (ISectorSearch* search : m_searches) {
    if (!search->Traits().filesAsItGoes) {
      counts.push_back(LogCount{search->LogPrefix(), search->RecordCount(m_folders, m_scanFolder)});
    }
  }
  return counts;
}

void CProfessionalRecovery::SaveCheckpoint(const PassState& state) {
  // The searches that file as they go are counted where the pass stands (their records up to here
  // go to disk first, so the checkpoint names no record a crash could lose); the others where
  // this run began.
  PassCheckpoint checkpoint = m_run;
  checkpoint.state = PassCheckpoint::State::kRunning;
  for (ISectorSearch* search : m_searches) {
    if (search->Traits().filesAsItGoes) {
      checkpoint.logs.push_back(LogCount{search->LogPrefix(), search->RecordCount(m_folders, m_scanFolder)});
    }
  }
  checkpoint.at = state.Position(state.FilesFound(m_result.RunningFileCount()));
  if (WritePassCheckpoint(m_scanFolder, checkpoint) != kErrorSuccess) return;
  // The index finds the scan again; a first scan gets its record here.
  (void)m_folders.SaveScanPosition(Volume(), checkpoint.at, m_scanFolder);
}

}  // namespace palisade::pass
