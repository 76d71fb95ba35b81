/*
 * Reads partition tables and file system signatures through libblkid. Each call builds its own
 * probe over the caller's descriptor, copies what it needs into plain structs and frees the probe
 * on return, so no state outlives a call. Output structs are cleared first, so an early return
 * leaves them empty.
 */
#include "storage/partition_probe.h"

#include <blkid/blkid.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "platform/error_codes.h"

namespace palisade {

namespace {

using ProbePtr = std::unique_ptr<std::remove_pointer_t<blkid_probe>, decltype(&blkid_free_probe)>;

// A null result always comes with the reason in rc. Size 0 lets the probe run to the end of the
// device.
ProbePtr NewProbe(int fd, std::uint64_t offset, std::uint64_t size, std::int32_t& rc) {
  ProbePtr probe(blkid_new_probe(), blkid_free_probe);
  rc = kErrorNotEnoughMemory;
  if (!probe) return probe;
  // Cleared so that a stale errno is not reported when libblkid fails without setting one; such a
  // failure becomes kErrorReadFault.
  errno = 0;
  if (blkid_probe_set_device(probe.get(), fd, static_cast<blkid_loff_t>(offset), static_cast<blkid_loff_t>(size)) != 0) {
    rc = errno != 0 ? LastErrorCode() : kErrorReadFault;
    probe.reset();
    return probe;
  }
  rc = kErrorSuccess;
  return probe;
}

std::string Value(blkid_probe probe, const char* name) {
  const char* value = nullptr;
  if (blkid_probe_lookup_value(probe, name, &value, nullptr) != 0 || value == nullptr) return {};
  // The text belongs to the probe, so it is copied before the probe is freed.
  return value;
}

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

std::int32_t ProbePartitionTable(NativeHandle fd, PartitionTable& table) {
  table = PartitionTable{};
  std::int32_t rc = kErrorSuccess;
  ProbePtr probe = NewProbe(fd, 0, 0, rc);
  if (!probe) return rc;
  errno = 0;
  blkid_partlist list = blkid_probe_get_partitions(probe.get());
  // A null list with errno 0 or EINVAL counts as a readable drive without a table, not as a
  // failure.
  if (list == nullptr) return errno != 0 && errno != EINVAL ? LastErrorCode() : kErrorSuccess;
  blkid_parttable root = blkid_partlist_get_table(list);
  if (root == nullptr) return kErrorSuccess;  // no partition table
  if (const char* type = blkid_parttable_get_type(root)) table.type = type;
  const int count = blkid_partlist_numof_partitions(list);
  for (int i = 0; i < count; ++i) {
    blkid_partition entry = blkid_partlist_get_partition(list, i);
    if (entry == nullptr) continue;
    ProbedPartition partition;
    partition.number = blkid_partition_get_partno(entry);
    // A negative value would turn into a huge unsigned one, so it is raised to 0.
    partition.start = static_cast<std::uint64_t>(std::max<blkid_loff_t>(0, blkid_partition_get_start(entry)));
    partition.size = static_cast<std::uint64_t>(std::max<blkid_loff_t>(0, blkid_partition_get_size(entry)));
    partition.extended = blkid_partition_is_extended(entry) != 0;
    // Only tables of the MBR family carry a type byte; GPT's type is a GUID.
    const char* tableType = blkid_parttable_get_type(blkid_partition_get_table(entry));
    // The entry's own table is asked, not the root, since tables can nest.
    const bool mbr = tableType != nullptr && std::string(tableType) == "dos";
    const int typeByte = blkid_partition_get_type(entry);
    if (mbr && typeByte > 0 && typeByte <= 0xFF) partition.typeByte = static_cast<std::uint8_t>(typeByte);
    table.partitions.push_back(partition);
  }
  return kErrorSuccess;
}

std::int32_t ProbeFileSystem(NativeHandle fd, std::uint64_t offset, std::uint64_t size, FileSystemFacts& facts) {
  facts = FileSystemFacts{};
  std::int32_t rc = kErrorSuccess;
  ProbePtr probe = NewProbe(fd, offset, size, rc);
  if (!probe) return rc;
  // Partition probing is off so that only file system signatures decide the result.
  blkid_probe_enable_partitions(probe.get(), 0);
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION);
  errno = 0;
  const int found = blkid_do_safeprobe(probe.get());
  // -2 means ambiguous, not unreadable, so it passes on to the next check.
  if (found < 0 && found != -2) return errno != 0 ? LastErrorCode() : kErrorReadFault;
  if (found != 0) return kErrorInvalidParameter;  // nothing, or two file systems that contradict
  std::string type = Value(probe.get(), "TYPE");
  if (type.empty()) return kErrorInvalidParameter;
  if (type == "vfat") {
    // blkid names the FAT width in VERSION (FAT12, FAT16, FAT32).
    const std::string version = Value(probe.get(), "VERSION");
    // A vfat volume with VERSION "FAT32" is named FAT32; without a version it is plain FAT.
    type = version.empty() ? "FAT" : version;
  }
  facts.name = UpperCase(type);
  facts.label = Value(probe.get(), "LABEL");
  return kErrorSuccess;
}

}  // namespace palisade
