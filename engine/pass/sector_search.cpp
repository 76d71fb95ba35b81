/*
 * Opens engines on the pass's medium, finds, counts and shortens the searches' logs, and works out
 * where a found record's clusters lie. RecordCount and CutBack both reach the log through
 * LogNameIn, whose empty name means there is none: that counts as 0 records and leaves nothing to
 * cut.
 */
#include "engine/pass/sector_search.h"

#include "engine/scanlog/scan_log_store.h"
#include "platform/error_codes.h"
#include "platform/file.h"

namespace palisade::pass {

// A window with a medium wins over an image path, and the drive is used only when both are absent.
void OpenEngine(IFileRecoveryParse& engine, const PassMedium& medium) {
  if (medium.window.medium != nullptr) {
    (void)engine.Open(medium.window, medium.volumeId);
  } else if (medium.imagePath.empty()) {
    (void)engine.OpenDisk(medium.drive, medium.firstSector, medium.sectorCount, medium.volumeId);
  } else {
    (void)engine.OpenImage(medium.imagePath, medium.volumeId);
  }
}

std::string LogNameIn(IScanFolders& folders, const std::string& scanFolder, const char* prefix) {
  std::string name;
  if (folders.FindLogInScanFolder(prefix, name, scanFolder) != kErrorSuccess) name.clear();
  return name;
}

std::uint32_t ISectorSearch::RecordCount(IScanFolders& folders, const std::string& scanFolder) {
  const std::string name = LogNameIn(folders, scanFolder, LogPrefix());
  FileInfo info;
  if (name.empty() || StatFollow(scanFolder + name, info) != kErrorSuccess) return 0;
  // Division drops a partly written last record: three and a half records count as 3.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(info.size / kRecordBytes,
                                                            UINT32_MAX));
}

void ISectorSearch::CutBack(IScanFolders& folders, const std::string& scanFolder, std::uint32_t keep) {
  const std::string name = LogNameIn(folders, scanFolder, LogPrefix());
  if (name.empty()) return;
  scanlog::ScanLogStore log;
  if (log.OpenLogIn(scanFolder, name) == kErrorSuccess) (void)log.TruncateRecords(keep);
  log.CloseLog();
}

std::uint64_t ClusterDataStart(const FoundFileRecord& record, std::uint32_t bytesPerSector) {
  const std::uint64_t dataStart = record.volumeStart + record.firstDataSector;
  if (record.ownKey == 0) return dataStart - 32;
  // Cluster numbers start at 2: with 4096-byte clusters and 512-byte sectors, key 5 lies 8 * 3 =
  // 24 sectors past dataStart.
  return static_cast<std::uint64_t>(record.bytesPerCluster / bytesPerSector) * (record.ownKey - 2) + dataStart;
}

}  // namespace palisade::pass
