#include "platform/error_codes.h"
#include "storage/partition_probe.h"
#include "storage/partition_reader.h"
#include "storage/windows_devices.h"

namespace palisade {

std::int32_t ProbePartitionTable(NativeHandle fd, PartitionTable& table) {
  table = PartitionTable{};
  DriveGeometry geometry;
  std::uint64_t length = 0;
  if (std::int32_t rc = DescribeWindowsHandle(fd, geometry, length); rc != kErrorSuccess) return rc;
  return ReadPartitionTable(fd, length, geometry.bytesPerSector, table);
}

// The size does not matter here: a file system is told by its first 16 KiB.
std::int32_t ProbeFileSystem(NativeHandle fd, std::uint64_t offset, std::uint64_t, FileSystemFacts& facts) {
  return ReadFileSystemFacts(fd, offset, facts);
}

}  // namespace palisade
