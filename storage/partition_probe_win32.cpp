/*
 * Answers the same two probe calls on Windows by passing them to the core's own decoders.
 */
#include "platform/error_codes.h"
#include "storage/partition_probe.h"
#include "storage/partition_reader.h"
#include "storage/windows_devices.h"

namespace palisade {

std::int32_t ProbePartitionTable(NativeHandle fd, PartitionTable& table) {
  table = PartitionTable{};
  DriveGeometry geometry;
  std::uint64_t length = 0;
  // Geometry comes first because the reader needs the sector size and length; on failure the table
  // stays empty.
  if (std::int32_t rc = DescribeWindowsHandle(fd, geometry, length); rc != kErrorSuccess) return rc;
  return ReadPartitionTable(fd, length, geometry.bytesPerSector, table);
}

std::int32_t ProbeFileSystem(NativeHandle fd, std::uint64_t offset, std::uint64_t size, FileSystemFacts& facts) {
  return ReadFileSystemFacts(fd, offset, size, facts);
}

}  // namespace palisade
