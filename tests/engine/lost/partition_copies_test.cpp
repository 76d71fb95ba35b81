// MBR partitions with their extended chains: a disk partitioned by sfdisk read as sfdisk reads it,
// and hand-made chains with the faults a damaged or hostile chain holds.

#include "engine/lost/partition_copies.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "tests/support/test_support.h"

namespace palisade::lost {
namespace {

using Disk = std::map<std::uint64_t, std::vector<std::uint8_t>>;

void PutEntry(std::vector<std::uint8_t>& sector, int slot, std::uint8_t type, std::uint32_t first, std::uint32_t count) {
  std::uint8_t* e = sector.data() + 446 + slot * 16;
  e[4] = type;
  StoreLe32(e + 8, first);
  StoreLe32(e + 12, count);
}

std::vector<std::uint8_t> Table() {
  std::vector<std::uint8_t> sector(512, 0);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

// Reads what the disk holds; a sector not in it cannot be read.
SectorRead ReaderOf(const Disk& disk, std::set<std::uint64_t>* reads = nullptr) {
  return [&disk, reads](std::uint64_t sector, std::vector<std::uint8_t>& bytes) {
    if (reads != nullptr) reads->insert(sector);
    const auto found = disk.find(sector);
    if (found == disk.end()) return false;
    bytes = found->second;
    return true;
  };
}

std::string Describe(const std::vector<TableEntry>& entries) {
  std::ostringstream out;
  for (const TableEntry& e : entries) {
    out << e.number << ":" << e.firstSector << "+" << e.sectorCount << "/" << std::hex << int{e.mbrType} << std::dec
        << " ";
  }
  return out.str();
}

TEST(MbrPartitions, ReadsTheLogicalPartitionsOfADiskPartitionedBySfdisk) {
  if (!test::HaveTool("sfdisk")) GTEST_SKIP() << "needs sfdisk";
  test::TempDir dir;
  const std::string image = dir.File("disk.img");
  // Two primary partitions, and an extended one with three logical partitions, one of them of a
  // type the search knows nothing of.
  ASSERT_EQ(test::RunCommand("truncate -s 64M " + test::ShellQuote(image) +
                             " && printf 'label: dos\\n2048,8192,6\\n10240,8192,7\\n18432,,5\\n,8192,c\\n,8192,83\\n,,6\\n' "
                             "| sfdisk -q " + test::ShellQuote(image)),
            0);
  // The oracle: sfdisk's own reading, without the extended container.
  std::string dump;
  ASSERT_EQ(test::RunCommand("sfdisk -d " + test::ShellQuote(image), &dump), 0);
  std::string expected;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    unsigned number = 0;
    unsigned long long start = 0, size = 0;
    char type[8] = {};
    const std::size_t at = line.find(".img");
    if (at == std::string::npos || std::sscanf(line.c_str() + at + 4, "%u : start= %llu, size= %llu, type=%7s", &number,
                                               &start, &size, type) != 4) {
      continue;
    }
    if (std::string(type) == "5") continue;
    expected += std::to_string(number) + ":" + std::to_string(start) + "+" + std::to_string(size) + "/" + type + " ";
  }
  ASSERT_NE(expected.find("7:"), std::string::npos) << dump;
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(image);
  const SectorRead read = [&](std::uint64_t sector, std::vector<std::uint8_t>& out) {
    if ((sector + 1) * 512 > bytes.size()) return false;
    out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512),
               bytes.begin() + static_cast<std::ptrdiff_t>((sector + 1) * 512));
    return true;
  };
  EXPECT_EQ(Describe(ReadMbrPartitions(read, bytes.size() / 512)), expected);
}

TEST(MbrPartitions, ADamagedChainEndsWhereItGoesWrongAndKeepsWhatCameBefore) {
  constexpr std::uint64_t kDrive = 100000;
  constexpr std::uint32_t kExtended = 10000;
  constexpr std::uint32_t kExtendedCount = 50000;
  // An EBR at kExtended + link whose logical partition starts 100 sectors behind it.
  const auto ebr = [](std::uint32_t count, std::uint8_t linkType, std::uint32_t link) {
    std::vector<std::uint8_t> s = Table();
    PutEntry(s, 0, 0x83, 100, count);
    if (linkType != 0) PutEntry(s, 1, linkType, link, 1000);
    return s;
  };
  struct Case {
    const char* name;
    Disk disk;
    std::string expected;
  };
  Disk base;
  base[0] = Table();
  PutEntry(base[0], 0, 0x0C, 2048, 4000);
  PutEntry(base[0], 1, 0x05, kExtended, kExtendedCount);
  const auto with = [&](std::initializer_list<std::pair<const std::uint64_t, std::vector<std::uint8_t>>> ebrs) {
    Disk disk = base;
    for (const auto& [at, bytes] : ebrs) disk[at] = bytes;
    return disk;
  };
  const std::string primary = "1:2048+4000/c ";
  std::vector<Case> cases = {
      {"a whole chain", with({{10000, ebr(500, 0x05, 1000)}, {11000, ebr(600, 0x0F, 2000)}, {12000, ebr(700, 0, 0)}}),
       primary + "5:10100+500/83 6:11100+600/83 7:12100+700/83 "},
      {"a link back to an EBR already read",
       with({{10000, ebr(500, 0x05, 1000)}, {11000, ebr(600, 0x05, 2000)}, {12000, ebr(700, 0x05, 1000)}}),
       primary + "5:10100+500/83 6:11100+600/83 7:12100+700/83 "},
      {"a link out of the extended partition", with({{10000, ebr(500, 0x05, kExtendedCount)}}),
       primary + "5:10100+500/83 "},
      {"an EBR without its signature", with({{10000, ebr(500, 0x05, 1000)}, {11000, std::vector<std::uint8_t>(512, 0)}}),
       primary + "5:10100+500/83 "},
      {"an EBR that cannot be read", with({{10000, ebr(500, 0x05, 1000)}}), primary + "5:10100+500/83 "},
      {"a logical partition past the extended one's end",
       with({{10000, ebr(kExtendedCount, 0x05, 1000)}, {11000, ebr(600, 0, 0)}}), primary + "5:11100+600/83 "},
  };
  // An extended partition that passes the drive's end is no container: the primaries stay.
  Disk outside = with({{10000, ebr(500, 0, 0)}});
  PutEntry(outside[0], 1, 0x0F, kExtended, static_cast<std::uint32_t>(kDrive));
  cases.push_back({"an extended partition past the drive's end", outside, primary});
  // No table at all: a status byte no table carries.
  Disk noTable = with({{10000, ebr(500, 0, 0)}});
  noTable[0][446] = 0x12;
  cases.push_back({"no table in sector 0", noTable, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::uint64_t> reads;
    EXPECT_EQ(Describe(ReadMbrPartitions(ReaderOf(c.disk, &reads), kDrive)), c.expected);
    for (const std::uint64_t sector : reads) EXPECT_LT(sector, kDrive);
  }
}

TEST(MbrPartitions, AnEndlessChainIsFollowedOnlySoFar) {
  // Every EBR links the next one with an empty logical entry: reads stay bounded.
  Disk disk;
  disk[0] = Table();
  PutEntry(disk[0], 0, 0x05, 1, 0xFFFFFFF0u);
  for (std::uint64_t i = 1; i < 2 * kMostLogicalPartitions + 10; ++i) {
    disk[i] = Table();
    PutEntry(disk[i], 1, 0x05, static_cast<std::uint32_t>(i), 1);
  }
  std::set<std::uint64_t> reads;
  EXPECT_TRUE(ReadMbrPartitions(ReaderOf(disk, &reads), 0xFFFFFFFFull).empty());
  EXPECT_LE(reads.size(), kMostLogicalPartitions + 1);
}

}  // namespace
}  // namespace palisade::lost
