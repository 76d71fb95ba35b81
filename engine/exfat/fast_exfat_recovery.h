#pragma once
// Deleted files on an exFAT volume whose file system is intact, found through its own folders.
// The walk goes breadth first from the root cluster; every deleted file set, and every file inside
// a deleted folder, becomes a record, and the folders on the way to them get records too so that
// each file shows in its folder. The allocation bitmap gives the free space that a professional
// scan reads afterwards.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/exfat/exfat_engine_base.h"
#include "engine/exfat/tree_walk.h"

namespace palisade {

class CFastExFatRecovery final : public CExFatEngineBase {
 public:
  explicit CFastExFatRecovery(IScanFolders& folders);
  ~CFastExFatRecovery() override;

  std::int32_t Scan(const char* logName) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t BuildAllocationMap() override;

 protected:
  [[nodiscard]] std::uint32_t RootKey() const override { return m_volume.geometry().rootCluster; }

 private:
  // A folder met through its entry set, with the folder it was met in.
  struct FolderEntry {
    FoundFileRecord record;
    std::uint32_t parent = 0;
    std::int32_t parentDepth = 0;
  };
  void OnSet(const exfat::WalkedSet& walked);
  void AddAncestors(std::uint32_t folder);
  void WriteFolderRecords();

  std::unordered_map<std::uint32_t, FolderEntry> m_folderMap;
  std::vector<std::uint32_t> m_ancestorList;
  std::unordered_set<std::uint32_t> m_inAncestorList;
  bool m_mapBuilt = false;
};

}  // namespace palisade
