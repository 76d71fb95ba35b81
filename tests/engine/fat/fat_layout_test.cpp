// Geometry, FAT lookups and cluster chains, against The Sleuth Kit on images made by mkfs.vfat and
// mtools, and on byte fixtures for what real tools do not make.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "engine/fs_detection.h"
#include "engine/fat/boot_sector.h"
#include "engine/fat/dir_walker.h"
#include "engine/fat/fat_geometry.h"
#include "engine/fat/fat_window.h"
#include "platform/error_codes.h"
#include "storage/disk_reader.h"
#include "tests/engine/fat/fat_test_images.h"

namespace palisade::fat {
namespace {

// Checks the FAT code in two ways: expected values come from Sleuth Kit output on generated
// volumes, or are worked out by hand for boot sectors and tables built in memory. Boot bytes go
// through ReadFatGeometry into a FatGeometry, which turns cluster numbers into sectors and then
// opens a FatWindow together with a DiskReader. For real images, directory blocks located by that
// geometry go through WalkDirectoryBlock to find a file's first cluster, and NextCluster follows
// the chain from there until it returns 0. The geometry has to be filled before the window is
// opened, and the window works on the same open reader as the other reads.
std::vector<std::uint8_t> ReadBytes(DiskReader& reader, std::uint64_t sector, std::uint32_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  std::uint32_t got = 0;
  // The count is bytes / 512, so callers pass multiples of 512; a remainder would stay zero at the
  // end of the result. A failed read gives an empty vector instead of a zeroed one that could pass
  // for data.
  if (ReadSectors(reader, sector, bytes / 512, 512, out.data(), got) != 0) out.clear();
  return out;
}

// A FAT16 boot sector with the given fields; everything else zero.
std::vector<std::uint8_t> Fat16Boot(std::uint16_t reserved, std::uint8_t fats, std::uint16_t perFat,
                                    std::uint8_t perCluster, std::uint16_t rootEntries) {
  std::vector<std::uint8_t> boot(4096, 0);
  StoreLe16(&boot[11], 512);
  boot[13] = perCluster;
  StoreLe16(&boot[14], reserved);
  boot[16] = fats;
  StoreLe16(&boot[17], rootEntries);
  StoreLe16(&boot[22], perFat);
  // 200000 does not fit the 16-bit total at offset 19. That field stays zero, which is how a FAT
  // boot sector says that the 32-bit total here counts.
  StoreLe32(&boot[32], 200000);
  std::memcpy(&boot[54], "FAT16   ", 8);
  boot[510] = 0x55;
  boot[511] = 0xAA;
  return boot;
}

TEST(FatGeometryTest, AgreesWithSleuthKitOnToolMadeImages) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("fsstat");
  for (const test::FatImageKind& kind : test::FatImageKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string image = test::FragmentedImage(kind);
    ASSERT_FALSE(image.empty());
    auto tsk = test::FsstatFields(image);
    const std::vector<std::uint8_t> boot = palisade::test::ReadFileBytes(image);
    FatGeometry g;
    ASSERT_EQ(ReadFatGeometry(std::span(boot).first(kBootSectorBytes), 0, g), 0);
    EXPECT_EQ(g.fatBits, kind.fatBits);
    // The tool's values are text, so numbers are compared as strings. A key missing from the
    // output reads as an empty string, which no number equals, so a renamed or absent line fails
    // the test.
    EXPECT_EQ(std::to_string(g.bytesPerSector), tsk["Sector Size"]);
    EXPECT_EQ(std::to_string(g.BytesPerCluster()), tsk["Cluster Size"]);
    EXPECT_EQ(std::to_string(g.fatStart), tsk["FAT 0 first"]);
    EXPECT_EQ(std::to_string(g.ClusterSector(2)), tsk["Cluster Area first"]);
    EXPECT_EQ(std::to_string(g.firstDataSector), tsk["Cluster Area first"]);
    // Cluster 0 stands for the root directory, on FAT32 as well, where the root is an ordinary
    // cluster chain.
    EXPECT_EQ(std::to_string(g.ClusterSector(0)), tsk["Root Directory first"]);
    // FAT32 has no fixed root area, so start + size - 1 would fall before the root there.
    // Elsewhere the last sector is inclusive: a 14-sector root starting at 19 ends at 32.
    if (kind.fatBits != 32) {
      EXPECT_EQ(std::to_string(g.ClusterSector(0) + g.rootAreaSectors - 1), tsk["Root Directory last"]);
    }
    // Cluster numbers start at 2, so the last one is the count plus 1: 4085 clusters are numbered
    // 2 to 4086.
    EXPECT_EQ(std::to_string(g.DataClusterCount() + 1), tsk["Total Cluster Range last"]);
  }
}

// Detection, geometry and probe decode the boot sector alike: the root area counts whole sectors,
// so the FAT type changes exactly at 4085 and 65525 data clusters whatever the root-entry count.
TEST(FatGeometryTest, DetectionAndGeometryCountTheSameClusters) {
  struct Case {
    const char* name;
    std::uint16_t rootEntries;
    std::uint32_t clusters;
    bool fat32;
    int bits;
  };
  const Case cases[] = {
      {"4084, 512 root entries", 512, 4084, false, 12},
      {"4085, 512 root entries", 512, 4085, false, 16},
      {"4084, 100 root entries (6.25 sectors)", 100, 4084, false, 12},
      {"4085, 100 root entries", 100, 4085, false, 16},
      {"4084, 1 root entry", 1, 4084, false, 12},
      {"65524, 100 root entries", 100, 65524, false, 16},
      {"65524, FAT16 fields", 512, 65524, false, 16},
      {"65525, FAT32", 0, 65525, true, 32},
      // A FAT32 volume of few clusters (mkfs.vfat -F 32 on a small card) keeps 32-bit entries.
      {"1000, FAT32", 0, 1000, true, 32},
      {"65524, FAT32", 0, 65524, true, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr std::uint32_t kReserved = 1;
    // Twelve sectors hold only 3072 16-bit entries, fewer than the larger cases have clusters.
    // Those cases pass only while the code does not tie the FAT's size to the cluster count.
    constexpr std::uint32_t kPerFat = 12;
    std::vector<std::uint8_t> boot(4096, 0);
    StoreLe16(&boot[11], 512);
    boot[13] = 1;
    StoreLe16(&boot[14], kReserved);
    boot[16] = 2;
    StoreLe16(&boot[17], c.rootEntries);
    // Rounds up: 100 entries take 3200 bytes, and (3200 + 511) / 512 gives 7 sectors. Rounding
    // down to 6 would count the seventh as data, turning 4084 clusters into 4085 and FAT12 into
    // FAT16. Zero entries give 0.
    const std::uint32_t rootSectors = (c.rootEntries * 32u + 511) / 512;
    const std::uint32_t firstData = kReserved + 2 * kPerFat + rootSectors;
    // FAT32 keeps its FAT size at offset 36 and leaves the 16-bit field at 22 zero. The other
    // branch writes no type text, so detection has to accept those sectors by their fields.
    if (c.fat32) {
      StoreLe32(&boot[36], kPerFat);
      StoreLe32(&boot[44], 2);
      std::memcpy(&boot[82], "FAT32   ", 8);
    } else {
      StoreLe16(&boot[22], kPerFat);
    }
    // With one sector per cluster, the sectors after firstData are exactly the wanted cluster
    // count.
    StoreLe32(&boot[32], firstData + c.clusters);
    boot[510] = 0x55;
    boot[511] = 0xAA;

    EXPECT_TRUE(IsFatBootSector(boot));
    EXPECT_EQ(FatBitsOf(boot), c.bits);
    EXPECT_EQ(FatDataClusters(boot), c.clusters);  // what probe prints
    FatGeometry g;
    ASSERT_EQ(ReadFatGeometry(boot, 0, g), 0);
    EXPECT_EQ(g.fatBits, c.bits);
    EXPECT_EQ(g.rootAreaSectors, c.fat32 ? 0 : rootSectors);
    EXPECT_EQ(g.firstDataSector, firstData);
    EXPECT_EQ(g.DataClusterCount(), c.clusters);
  }
  // A FAT claiming more sectors than the volume has is no FAT volume.
  std::vector<std::uint8_t> boot = Fat16Boot(1, 2, 60000, 1, 512);
  // Two FATs of 60000 sectors put the data at 1 + 120000 + 32 = 120033, far past the 1000 sectors
  // set here. Subtracting without a check would wrap to a huge cluster count.
  StoreLe32(&boot[32], 1000);
  EXPECT_FALSE(IsFatBootSector(boot));
}

// The fragmented file's chain, read through our directory walk and FAT window, covers exactly the
// sectors The Sleuth Kit lists for it.
TEST(FatWindowTest, ChainsAgreeWithSleuthKit) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("istat");
  for (const test::FatImageKind& kind : test::FatImageKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string image = test::FragmentedImage(kind);
    ASSERT_FALSE(image.empty());
    DiskReader reader;
    ASSERT_EQ(OpenImageFile(image, reader), 0);
    std::vector<std::uint8_t> boot = ReadBytes(reader, 0, kBootSectorBytes);
    FatGeometry g;
    ASSERT_EQ(ReadFatGeometry(boot, 0, g), 0);
    FatWindow window;
    ASSERT_EQ(window.Open(reader, g), 0);

    // Just one block of the root is read and its chain is not followed, so the entries of all the
    // files looked up below have to fit in it.
    const std::vector<std::uint8_t> root = ReadBytes(reader, g.ClusterSector(g.rootCluster), g.DirectoryBlockBytes(g.rootCluster));
    ASSERT_FALSE(root.empty());
    LongNameBuffer names;
    std::map<std::string, DirEntry> entries;
    (void)WalkDirectoryBlock(root, names, [&](const WalkedEntry& e) {
      entries[e.name] = e.entry;
      return true;
    });
    ASSERT_TRUE(entries.count("Fragmented long name.bin"));
    ASSERT_TRUE(entries.count("a.bin"));
    // Deleting overwrites the first byte of a short name, so the old entry may come back as _.bin
    // or be gone. The check fails if b.bin is still listed and no _.bin is.
    EXPECT_TRUE(entries.count("_.bin") || entries.count("b.bin") == 0);
    for (const char* name : {"a.bin", "c.bin", "Fragmented long name.bin"}) {
      SCOPED_TRACE(name);
      const DirEntry& e = entries[name];
      std::vector<std::uint64_t> ours;
      // Rounded up, and used to stop inside a cluster. On the FAT16 image the fragmented file has
      // 5 * 2048 + 100 = 10340 bytes, which is 21 sectors: five clusters of four sectors and one
      // sector of the sixth.
      const std::uint64_t sectorsNeeded = (e.size + g.bytesPerSector - 1) / g.bytesPerSector;
      // The upper half of the first cluster number has meaning only on FAT32, so the other types
      // take the low 16 bits alone.
      std::uint32_t c = g.IsFat32() ? e.FullCluster() : e.clusterLow;
      for (int guard = 0; c != 0 && ours.size() < sectorsNeeded && guard < 100000; ++guard) {
        for (std::uint32_t s = 0; s < g.sectorsPerCluster && ours.size() < sectorsNeeded; ++s) {
          ours.push_back(g.ClusterSector(c) + s);
        }
        const std::uint32_t next = window.NextCluster(c);
        // An entry that points at itself would add the same sectors again until the size is
        // reached.
        if (next == c) break;
        c = next;
      }
      const std::string inode = test::FlsInode(image, name);
      ASSERT_FALSE(inode.empty());
      EXPECT_EQ(ours, test::IstatSectors(image, inode));
    }
    // The fragmented file really is in two pieces.
    const DirEntry& frag = entries["Fragmented long name.bin"];
    std::uint32_t c = g.IsFat32() ? frag.FullCluster() : frag.clusterLow;
    int jumps = 0;
    // Counts the links that do not lead to the following cluster. If a.bin starts at cluster 2, it
    // takes 2 to 4, b.bin 5 and 6, and c.bin 7 and 8; the new file then gets 5, 6, 9, 10, 11 and
    // 12, and the only jump is from 6 to 9.
    for (std::uint32_t next; (next = window.NextCluster(c)) != 0; c = next) jumps += next != c + 1;
    EXPECT_EQ(jumps, 1);
    // Every chain above went through this one window, so a second load would mean that it moved or
    // reread without need.
    EXPECT_EQ(window.loadCount(), 1u);
  }
}

// Boot sectors whose type text and FAT-size fields disagree: the 16-bit sectors-per-FAT field
// alone tells FAT32, for the detection's type, the engines' geometry and the probe alike.
TEST(FatGeometryTest, OneRuleTellsFat32) {
  struct Case {
    const char* name;
    bool fat32Text;
    std::uint16_t perFat16;
    std::uint32_t perFat32;
    int bits;
  };
  const Case cases[] = {
      {"FAT32 fields without the type text", false, 0, 12, 32},
      {"FAT16 fields under a FAT32 type text", true, 12, 0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> boot(4096, 0);
    StoreLe16(&boot[11], 512);
    boot[13] = 1;
    StoreLe16(&boot[14], 1);
    boot[16] = 2;
    StoreLe16(&boot[22], c.perFat16);
    StoreLe32(&boot[36], c.perFat32);
    StoreLe32(&boot[44], 2);
    if (c.fat32Text) std::memcpy(&boot[82], "FAT32   ", 8);
    // Leaves 2000 data clusters, which by count alone is FAT12. The first case must still come out
    // as FAT32 because its 16-bit FAT size is zero, and the second as 12 bits despite its text.
    StoreLe32(&boot[32], 1 + 2 * 12 + 2000);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    FatBootSector decoded;
    ASSERT_TRUE(DecodeFatBootSector(boot, decoded));
    EXPECT_EQ(decoded.FatBits(), c.bits);
    FatGeometry g;
    ASSERT_EQ(ReadFatGeometry(boot, 0, g), 0);
    EXPECT_EQ(g.fatBits, c.bits);
    EXPECT_EQ(g.firstDataSector, 1u + 2 * 12);
    // Detection may refuse a sector with such contradictory fields; only if it accepts one must
    // its type agree with the others.
    if (IsFatBootSector(boot)) {
      EXPECT_EQ(FatBitsOf(boot), c.bits);
    }
  }
}

TEST(FatGeometryTest, Fat16EdgeCaseAndFloppyRoot) {
  FatGeometry g;
  ASSERT_EQ(ReadFatGeometry(Fat16Boot(4, 2, 200, 4, 512), 1000, g), 0);
  // 4 reserved + 2 * 200 FAT + 32 root sectors = 436. This value counts from the start of the
  // volume, while ClusterSector and fatStart include the volume's start at 1000: 1436 for cluster
  // 2, 1436 - 32 = 1404 for the root, and 1004 for the FAT.
  EXPECT_EQ(g.firstDataSector, 436u);
  EXPECT_EQ(g.ClusterSector(2), 1436u);
  EXPECT_EQ(g.ClusterSector(3), 1440u);
  EXPECT_EQ(g.ClusterSector(0), 1404u);
  EXPECT_EQ(g.DirectoryBlockBytes(0), 16384u);
  EXPECT_EQ(g.fatStart, 1004u);
  // 224 root entries take 14 sectors, so cluster 2 follows them directly.
  ASSERT_EQ(ReadFatGeometry(Fat16Boot(1, 2, 9, 1, 224), 0, g), 0);
  EXPECT_EQ(g.rootAreaSectors, 14u);
  EXPECT_EQ(g.firstDataSector, 33u);
  EXPECT_EQ(g.DirectoryBlockBytes(0), 14u * 512);
  // Unusable fields are refused, not divided by.
  EXPECT_EQ(ReadFatGeometry(Fat16Boot(1, 2, 9, 0, 224), 0, g), kErrorInvalidParameter);
  EXPECT_EQ(ReadFatGeometry(std::vector<std::uint8_t>(100, 0), 0, g), kErrorInvalidParameter);
}

// A memory volume whose FAT starts at sector 1 (one reserved sector).
struct MemoryFat {
  // Declared first and so destroyed last, after the window and the reader opened over it. Tests
  // write their entries before Open, since a window keeps answering from what it has loaded.
  std::vector<std::uint8_t> bytes;
  DiskReader reader;
  FatGeometry geometry;
  FatWindow window;

  MemoryFat(int fatBits, std::size_t sectors, std::uint32_t windowBytes = kFatWindowBytes) : bytes(sectors * 512, 0) {
    geometry.fatBits = fatBits;
    geometry.bytesPerSector = 512;
    geometry.sectorsPerCluster = 1;
    geometry.fatStart = 1;
    (void)windowBytes;
  }
  // The 512 skipped here must match fatStart times bytesPerSector in the constructor, or entries
  // land where the window does not look.
  std::uint8_t* Fat() { return bytes.data() + 512; }
  std::int32_t Open(std::uint32_t windowBytes = kFatWindowBytes) {
    if (std::int32_t rc = OpenSource(reader, std::make_unique<MemoryByteSource>(bytes)); rc != 0) return rc;
    return window.Open(reader, geometry, windowBytes);
  }
};

TEST(FatWindowTest, NextClusterRules) {
  struct Case {
    const char* name;
    int fatBits;
    // Clusters not listed keep the value 0, meaning free. A free entry leads to the next cluster
    // if that one is free too and otherwise ends the chain, so these defaults decide some results.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // cluster, value
    std::uint32_t cluster;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"fat16 link", 16, {{5, 9}}, 5, 9},
      {"fat16 end mark", 16, {{5, 0xFFF8}}, 5, 0},
      {"fat16 bad-cluster mark is followed", 16, {{5, 0xFFF7}}, 5, 0xFFF7},
      {"free then free continues", 16, {}, 5, 6},
      {"free then used ends", 16, {{6, 0xFFFF}}, 5, 0},
      {"fat32 end 0x0FFFFFFF", 32, {{5, 0x0FFFFFFF}}, 5, 0},
      {"fat32 end 0xFFFFFFFF", 32, {{5, 0xFFFFFFFF}}, 5, 0},
      {"fat32 end 0x0FFFFFF8", 32, {{5, 0x0FFFFFF8}}, 5, 0},
      {"fat32 top bits ignored", 32, {{5, 0xF0000123}}, 5, 0x123},
      {"fat12 even entry", 12, {{4, 0x123}, {5, 0xABC}}, 4, 0x123},
      {"fat12 odd entry", 12, {{4, 0x123}, {5, 0xABC}}, 5, 0xABC},
      {"fat12 end mark 0xFF8", 12, {{7, 0xFF8}}, 7, 0},
      {"fat12 0xFF7 is not an end", 12, {{7, 0xFF7}}, 7, 0xFF7},
      {"fat12 free continues", 12, {{8, 0}}, 7, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFat fat(c.fatBits, 64);
    for (auto [cluster, value] : c.entries) {
      std::uint8_t* fatBytes = fat.Fat();
      if (c.fatBits == 32) StoreLe32(fatBytes + cluster * 4, value);
      else if (c.fatBits == 16) StoreLe16(fatBytes + cluster * 2, static_cast<std::uint16_t>(value));
      else {
        // FAT12 entries take one and a half bytes, so neighbours share a byte and each write must
        // keep the other's four bits. Cluster 4 = 0x123 goes to offset 6 as 23 01. Cluster 5 =
        // 0xABC goes to offset 7, where the pair reads 0x0001 and becomes 0xABC1, leaving the
        // bytes 23 C1 AB.
        std::uint8_t* p = fatBytes + cluster + cluster / 2;
        const std::uint16_t pair = LoadLe16(p);
        StoreLe16(p, (cluster & 1) ? static_cast<std::uint16_t>((pair & 0x000F) | (value << 4))
                                   : static_cast<std::uint16_t>((pair & 0xF000) | value));
      }
    }
    ASSERT_EQ(fat.Open(), 0);
    EXPECT_EQ(fat.window.NextCluster(c.cluster), c.expected);
  }
}

TEST(FatWindowTest, MovesWhenALookupFallsOutsideAndFailsPastTheMedium) {
  MemoryFat fat(32, 1 + 64);
  // Each value is derived from its own cluster and none is zero, so an entry taken from the wrong
  // place shows: cluster 10 gives 31 and cluster 1000 gives 3001.
  for (std::uint32_t c = 0; c < 64 * 128; ++c) StoreLe32(fat.Fat() + c * 4, c * 3 + 1);
  ASSERT_EQ(fat.Open(2 * 512), 0);  // a window of two sectors: 256 entries
  std::uint32_t value = 0;
  ASSERT_EQ(fat.window.Lookup(10, value), 0);
  EXPECT_EQ(value, 31u);
  EXPECT_EQ(fat.window.loadCount(), 1u);
  ASSERT_EQ(fat.window.Lookup(1000, value), 0);  // sector 7 of the FAT
  EXPECT_EQ(value, 3001u);
  // The window starts at the sector asked for, 1000 / 128 = 7, not at a multiple of its two-sector
  // size. It then covers entries 896 to 1151, which is why 1100 needs no load.
  EXPECT_EQ(fat.window.windowStart(), 7u);
  ASSERT_EQ(fat.window.Lookup(1100, value), 0);  // still inside (sectors 7 and 8)
  EXPECT_EQ(fat.window.loadCount(), 2u);
  ASSERT_EQ(fat.window.Lookup(3, value), 0);
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(fat.window.windowStart(), 0u);
  // Past the medium's last sector: a read fault and the value untouched; the chain rule counts it as
  // free, and the next one fails too, so the data is taken to run on.
  value = 77;
  // Cluster 8197 falls in FAT sector 64, which is sector 65 of a medium whose last sector is 64.
  EXPECT_EQ(fat.window.Lookup(64 * 128 + 5, value), kErrorReadFault);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(fat.window.NextCluster(64 * 128 + 5), 64u * 128 + 6);
}

// A 16 MiB medium whose FAT takes 64 KiB: opening the window reads nothing, the first lookup reads
// the FAT once (not the 16 MiB a window of the medium's size would), and later ones read nothing.
TEST(FatWindowTest, TheFatIsReadWhenFirstLookedUpAndNoFurtherThanItsEnd) {
  class CountingSource final : public ByteSource {
   public:
    explicit CountingSource(std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    std::int32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) override {
      const std::int32_t rc = MemoryByteSource(m_bytes).ReadAt(offset, buffer, count, got);
      // Adds the bytes delivered, not those asked for, so a request running past the end counts
      // only what was there.
      read += got;
      return rc;
    }
    std::int32_t Size(std::uint64_t& bytes) override {
      bytes = m_bytes.size();
      return 0;
    }
    std::uint64_t read = 0;

   private:
    // A reference, so the vector must outlive the source; in this test it is declared before the
    // reader that takes the source over.
    std::vector<std::uint8_t>& m_bytes;
  };
  std::vector<std::uint8_t> bytes(16u << 20, 0);
  FatGeometry g;
  g.fatBits = 16;
  g.bytesPerSector = 512;
  g.sectorsPerCluster = 4;
  g.fatStart = 4;
  g.sectorsPerFat = 128;  // 64 KiB: 32768 entries
  StoreLe16(&bytes[4 * 512 + 2 * 30000], 0xFFFF);
  auto owned = std::make_unique<CountingSource>(bytes);
  // Taken before the move below empties owned, so that the counter can still be read once the
  // reader has the source.
  CountingSource& source = *owned;
  DiskReader reader;
  ASSERT_EQ(OpenSource(reader, std::move(owned)), 0);
  FatWindow window;
  ASSERT_EQ(window.Open(reader, g), 0);
  EXPECT_EQ(source.read, 0u);
  EXPECT_EQ(window.NextCluster(30000), 0u);
  // 128 sectors of 512 bytes are 65536 bytes, which also hold entry 32000 at byte 64000, so the
  // later lookups need no read.
  EXPECT_EQ(source.read, 128u * 512);
  EXPECT_EQ(window.NextCluster(7), 8u);
  EXPECT_EQ(window.NextCluster(32000), 32001u);
  EXPECT_EQ(source.read, 128u * 512);
  EXPECT_EQ(window.loadCount(), 1u);
}

TEST(FatWindowTest, WithoutAWindowEveryLookupAnswersTheNextCluster) {
  FatWindow window;
  std::uint32_t value = 0;
  // An unopened window succeeds and treats every file as contiguous. It never reports an end, so a
  // caller following a chain this way needs a limit of its own, such as the file size.
  ASSERT_EQ(window.Lookup(41, value), 0);
  EXPECT_EQ(value, 42u);
  EXPECT_EQ(window.NextCluster(41), 42u);
}

}  // namespace
}  // namespace palisade::fat

namespace palisade::fat {
namespace {

// A FAT12 volume made on another machine: The Sleuth Kit's key gives FAT 0 at 1, the root at 3-34
// and the clusters from 35; a/b/hello.txt lies two folders down.
TEST(FatGeometryTest, ExternalFat12Volume) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  const std::string image = palisade::test::ExternalTestDataDir() + "/velociraptor-testdata/fat_very_small.dd";
  DiskReader reader;
  ASSERT_EQ(OpenImageFile(image, reader), 0);
  std::vector<std::uint8_t> boot = ReadBytes(reader, 0, 4096);
  FatGeometry g;
  ASSERT_EQ(ReadFatGeometry(boot, 0, g), 0);
  EXPECT_EQ(g.fatBits, 12);
  EXPECT_EQ(g.fatStart, 1u);
  EXPECT_EQ(g.ClusterSector(0), 3u);
  EXPECT_EQ(g.rootAreaSectors, 32u);
  EXPECT_EQ(g.ClusterSector(2), 35u);
  FatWindow window;
  ASSERT_EQ(window.Open(reader, g), 0);
  // Starts at the root as cluster 0; each pass replaces it with the first cluster of the name
  // found, so the next pass reads that folder.
  std::uint32_t cluster = 0;
  for (const char* folder : {"a", "b", "hello.txt"}) {
    SCOPED_TRACE(folder);
    std::vector<std::uint8_t> block = ReadBytes(reader, g.ClusterSector(cluster), g.DirectoryBlockBytes(cluster));
    LongNameBuffer names;
    // 0 cannot mean "not found", because an empty file has 0 as its first cluster. This value does
    // not fit the 16-bit field that found is filled from.
    std::uint32_t found = 0xFFFFFFFF;
    std::uint32_t size = 0;
    (void)WalkDirectoryBlock(block, names, [&](const WalkedEntry& e) {
      if (e.name == folder) {
        found = e.entry.clusterLow;
        size = e.entry.size;
      }
      return true;
    });
    ASSERT_NE(found, 0xFFFFFFFFu);
    cluster = found;
    if (std::string(folder) == "hello.txt") {
      EXPECT_EQ(size, 12u);
      // Twelve bytes fit in one cluster, so the chain ends right after the first.
      EXPECT_EQ(window.NextCluster(cluster), 0u);
    }
  }
}

}  // namespace
}  // namespace palisade::fat
