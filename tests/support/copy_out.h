#pragma once
// A found file copied out for a test the way a recovery copies it (session/copy_out), and a
// folder with everything below it, each file at its place, listed as the session lists folders.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "session/copy_out.h"
#include "session/recovery_destination.h"

namespace palisade::test {

// 0, the copy's code, or for a folder the first failure among its files (the others are still
// copied) and ScanCancelled at once. progress: as CopyFoundFile's.
inline std::int32_t CopyOut(IFileRecoveryParse& engine, const FoundFileRecord* record, const std::string& target,
                            const session::CopyProgress& progress = {}) {
  if (record == nullptr || target.empty()) return kErrorInvalidParameter;
  if (!record->IsFolder()) return session::CopyFoundFile(engine, *record, target, progress).code;
  FolderHandle top;
  if (std::int32_t rc = OpenRecoveryFolder(target, top); rc != kErrorSuccess) return rc;
  std::string above;
  (void)engine.GetFolderPath(record, above);
  const std::int32_t level = static_cast<std::int32_t>(std::count(above.begin(), above.end(), '/'));
  struct Pending {
    FoundFileRecord folder;
    std::int32_t level;
    std::string path;
  };
  std::vector<Pending> queue{{*record, level, target}};
  std::vector<std::uint32_t> entered;
  std::int32_t result = kErrorSuccess;
  for (std::size_t i = 0; i < queue.size() && i < 4096; ++i) {
    const Pending at = queue[i];
    std::vector<FoundFileRecord> children;
    if (std::int32_t rc = engine.ListFolder(&at.folder, at.level + 1, children); rc != kErrorSuccess && result == 0) {
      result = rc;
    }
    for (const FoundFileRecord& child : children) {
      const std::string path = at.path + "/" + SafeFileName(child.Name());
      if (child.IsFolder()) {
        if (std::find(entered.begin(), entered.end(), child.ownKey) != entered.end()) continue;
        entered.push_back(child.ownKey);
        FolderHandle made;
        if (std::int32_t rc = OpenRecoveryFolder(path, made); rc != kErrorSuccess) {
          if (result == kErrorSuccess) result = rc;
          continue;
        }
        queue.push_back({child, at.level + 1, path});
        continue;
      }
      const std::int32_t rc = session::CopyFoundFile(engine, child, path, progress).code;
      if (rc == ScanCancelled) return rc;
      if (result == kErrorSuccess) result = rc;
    }
  }
  return result;
}

}  // namespace palisade::test
