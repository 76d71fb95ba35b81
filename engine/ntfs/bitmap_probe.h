#pragma once
// $Bitmap read as it is asked, one of its clusters at a time: whether clusters of the volume are
// in use now. A deleted file's clusters were freed when it was deleted, so one in use again was
// given to a file made since. What cannot be read tells nothing.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/ntfs/data_run.h"
#include "engine/ntfs/ntfs_geometry.h"
#include "storage/disk_reader.h"

namespace palisade::ntfs {

// Whether any cluster of a file's run list is set in a cluster map of mapBytes bytes, whose bytes
// byteAt gives (null: that byte cannot be had). Sparse runs hold no clusters; a map that cannot
// be read where asked tells nothing (false).
[[nodiscard]] bool AnyClusterInUse(std::span<const DataRun> fileRuns, std::uint64_t mapBytes,
                                   const std::function<const std::uint8_t*(std::uint64_t byte)>& byteAt);

class BitmapProbe {
 public:
  // runs: $Bitmap's data runs; length: its real size in bytes.
  BitmapProbe(DiskReader& reader, const NtfsGeometry& geometry, std::uint64_t volumeStart, std::vector<DataRun> runs,
              std::uint64_t length);

  // Whether any of a file's clusters (its run list) is in use now. Sparse runs hold none.
  [[nodiscard]] bool AnyInUse(std::span<const DataRun> fileRuns);

 private:
  // The $Bitmap cluster holding map byte `byte`, loaded; false when it cannot be had.
  [[nodiscard]] bool Load(std::uint64_t byte);

  DiskReader& m_reader;
  NtfsGeometry m_geometry;
  std::uint64_t m_volumeStart;
  std::vector<DataRun> m_runs;
  std::uint64_t m_length;
  std::vector<std::uint8_t> m_window;  // one cluster of the map
  std::uint64_t m_windowByte = 0;      // the map byte it starts at
  bool m_windowValid = false;
};

}  // namespace palisade::ntfs
