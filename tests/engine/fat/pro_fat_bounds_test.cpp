// What the professional FAT pass holds while it waits for more of the volume stays bounded: the
// lists give up their oldest items past their capacities, and what they give up is settled, not
// lost, when the pass knows enough to place it.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "engine/fat/pro_fat_pending.h"
#include "engine/fat/professional_fat_recovery.h"
#include "shell/scan_folder_index.h"
#include "storage/disk_reader.h"
#include "tests/engine/fat/pro_fat_fixture.h"
#include "tests/support/test_support.h"

namespace palisade::fat::test {
namespace {

PendingFile Waiting(const char* name, std::uint32_t cluster, std::uint64_t sector) {
  PendingFile file;
  file.record.SetName(name);
  file.directoryCluster = cluster;
  file.directorySector = sector;
  return file;
}

std::vector<std::string> Names(const std::vector<PendingFile>& files) {
  std::vector<std::string> names;
  for (const PendingFile& f : files) names.emplace_back(f.record.Name());
  return names;
}

FatLayout Layout(std::uint32_t sectorsPerCluster, std::uint32_t dataStart) {
  FatLayout layout;
  layout.sectorsPerCluster = sectorsPerCluster;
  layout.firstDataSector = dataStart;
  return layout;
}

TEST(ProFatBoundsTest, PendingFilesGiveUpTheOldestDirectoryPastEitherCapacity) {
  PendingFiles pending(/*fileCapacity=*/4, /*directoryCapacity=*/2);
  // Directories at clusters 5, 6 and 7, met at sectors 1003, 1004 and 1005 (one sector a cluster
  // with the data at sector 1000).
  EXPECT_TRUE(pending.Add(Waiting("A1", 5, 1003)).empty());
  EXPECT_TRUE(pending.Add(Waiting("B1", 6, 1004)).empty());
  EXPECT_TRUE(pending.Add(Waiting("A2", 5, 1003)).empty());
  // A third directory: the first one's files come back, in the order met.
  EXPECT_EQ(Names(pending.Add(Waiting("C1", 7, 1005))), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(pending.DirectoryCount(), 2u);
  EXPECT_TRUE(pending.Add(Waiting("C2", 7, 1005)).empty());
  EXPECT_TRUE(pending.Add(Waiting("C3", 7, 1005)).empty());
  // A fifth file: the oldest directory left (cluster 6) goes.
  EXPECT_EQ(Names(pending.Add(Waiting("C4", 7, 1005))), (std::vector<std::string>{"B1"}));
  EXPECT_EQ(pending.size(), 4u);

  // The layout that explains all three finds only what is still held, and leaves nothing behind.
  EXPECT_EQ(Names(pending.TakePlacedBy(Layout(1, 1000))), (std::vector<std::string>{"C1", "C2", "C3", "C4"}));
  EXPECT_EQ(pending.size(), 0u);
  EXPECT_EQ(pending.DirectoryCount(), 0u);
  // Placed files leave every index: another layout that would explain them finds nothing.
  EXPECT_TRUE(pending.Add(Waiting("D1", 4, 1004)).empty());
  EXPECT_EQ(Names(pending.TakePlacedBy(Layout(2, 1000))), (std::vector<std::string>{"D1"}));
  EXPECT_TRUE(pending.TakePlacedBy(Layout(1, 1002)).empty());
}

TEST(ProFatBoundsTest, OrphansGiveUpTheLowestUnusedSectorAndDropUsedOnes) {
  OrphanSectors orphans(/*capacity=*/2);
  const Bytes a = Sector({FileEntry("A       TXT", 10, 3)});
  const Bytes b = Sector({FileEntry("B       TXT", 10, 4)});
  EXPECT_FALSE(orphans.Put(10, a).has_value());
  EXPECT_FALSE(orphans.Put(11, b).has_value());
  const auto evicted = orphans.Put(12, a);
  ASSERT_TRUE(evicted.has_value());
  EXPECT_EQ(evicted->sector, 10u);
  EXPECT_EQ(evicted->bytes, a);
  EXPECT_EQ(orphans.BytesAt(10), nullptr);
  // A used orphan's bytes went into a joined name already: it is dropped, nothing to settle.
  EXPECT_TRUE(orphans.Use(11));
  EXPECT_FALSE(orphans.Put(13, b).has_value());
  EXPECT_EQ(orphans.Sectors(), (std::vector<std::uint64_t>{12, 13}));
}

TEST(ProFatBoundsTest, TailsForgetTheOldestPastTheCapacity) {
  PendingTails tails(/*capacity=*/2);
  const LayoutList none;
  const Bytes shortA = FileEntry("LONGA~1 TXT", 10, 3);
  const Bytes shortB = FileEntry("LONGB~1 TXT", 10, 4);
  const Bytes shortC = FileEntry("LONGC~1 TXT", 10, 5);
  for (const Bytes* entry : {&shortA, &shortB, &shortC}) {
    LongNameTail tail;
    tail.checksum = LfnChecksum(std::span<const std::uint8_t, 11>(entry->data(), 11));
    tail.lastOrdinal = 1;
    tail.bytes = LongEntries(u"a long name.txt", *entry);
    tails.Add(tail);
  }
  EXPECT_EQ(tails.size(), 2u);
  const auto continued = [&](const Bytes& shortEntry) {
    DirEntry first;
    EXPECT_TRUE(DecodeDirEntry(shortEntry, first));
    return tails.TakeContinued(first, shortEntry, 2000, none).has_value();
  };
  EXPECT_FALSE(continued(shortA));
  EXPECT_TRUE(continued(shortC));
  EXPECT_TRUE(continued(shortB));
}

class ProFatFloodTest : public ::testing::Test {
 protected:
  void Begin(const Bytes& image) {
    ScanFolderIndex::UseBaseFolder(m_logs.path());
    ScanFolderIndex::Instance().StartNewScanFolder();
    m_engine = std::make_unique<CProfessionalFatRecovery>(ScanFolderIndex::Instance());
    ASSERT_EQ(m_engine->OpenSource(std::make_unique<MemoryByteSource>(image), 'F'), 0);
    ASSERT_EQ(m_engine->BeginFatProScan(nullptr), 0);
    ASSERT_EQ(m_engine->PrepareFatLayouts(), 0);
  }
  void ExpectWithinBounds() const {
    EXPECT_LE(m_engine->PendingFileCount(), kPendingFileCapacity);
    EXPECT_LE(m_engine->OrphanSectorCount(), kOrphanCapacity);
    EXPECT_LE(m_engine->PendingTailCount(), kTailCapacity);
  }

  palisade::test::TempDir m_logs;
  std::unique_ptr<CProfessionalFatRecovery> m_engine;
};

// A deleted file entry whose name differs from sector to sector and slot to slot.
Bytes DeletedFile(std::uint64_t sector, int slot) {
  char name[12];
  std::snprintf(name, sizeof name, "%c%c%06llXBIN", 0xE5, 'A' + slot, static_cast<unsigned long long>(sector % 0x1000000));
  return FileEntry(name, 1000 + slot, static_cast<std::uint32_t>(sector * 7 + slot) % 60000 + 2);
}

// Crafted volumes whose every sector looks like a directory no layout explains: folder starts
// naming clusters at random (each waits with its 14 files), or sectors of deleted files ending in
// a long name whose rest never comes (each an orphan, then a tail).
TEST_F(ProFatFloodTest, AFloodOfUnexplainedDirectoriesHoldsNoMoreThanTheBounds) {
  struct Case {
    const char* what;
    bool starts;
    std::uint64_t sectors;
  };
  for (const Case& c : {Case{"tangled folder starts", true, 6000}, Case{"stray sectors", false, kOrphanCapacity + 2000}}) {
    SCOPED_TRACE(c.what);
    VolumeImage image(c.sectors);
    for (std::uint64_t s = 0; s < c.sectors; ++s) {
      Bytes sector;
      if (c.starts) {
        sector = DotPair(static_cast<std::uint32_t>((s * 2654435761u) % 0x0FFFFFF0u) + 2,
                         static_cast<std::uint32_t>((s * 40503u + 17) % 0x0FFFFFF0u) + 2);
        for (int slot = 0; slot < 14; ++slot) sector = Concat({sector, DeletedFile(s, slot)});
      } else {
        for (int slot = 0; slot < 15; ++slot) sector = Concat({sector, DeletedFile(s, slot)});
        Bytes part(kDirEntryBytes, 0);
        part[0] = 0x42;
        part[11] = kAttrLongName;
        part[13] = static_cast<std::uint8_t>(s);
        sector = Concat({sector, part});
      }
      image.Put(s, sector);
    }
    Begin(image.bytes());
    RunPass(*m_engine, image.bytes());
    ExpectWithinBounds();
    EXPECT_GT(m_engine->PendingFileCount() + m_engine->OrphanSectorCount(), 0u) << "the flood was not taken in";
    EXPECT_EQ(m_engine->FinishFatProScan(), 0);
  }
}

// More orphan sectors than the list holds on a volume whose boot sector gives the layout: the
// ones given up during the pass are filed as the end of the pass files the rest.
TEST_F(ProFatFloodTest, OrphansGivenUpUnderAKnownLayoutAreStillFiled) {
  constexpr std::uint64_t kDataStart = kFat32DataStart;
  constexpr std::uint64_t kOrphans = kOrphanCapacity + 300;
  VolumeImage image(kDataStart + 2 * kOrphans + 2);
  image.Put(0, Fat32BootSector(static_cast<std::uint32_t>(kDataStart + 2 * kOrphans + 2), /*sectorsPerCluster=*/2));
  // Each cluster's second sector holds two files; its first is empty, so no cluster start is met.
  std::set<std::string> expected;
  for (std::uint64_t i = 0; i < kOrphans; ++i) {
    char a[12];
    char b[12];
    std::snprintf(a, sizeof a, "A%07lluTXT", static_cast<unsigned long long>(i));
    std::snprintf(b, sizeof b, "B%07lluTXT", static_cast<unsigned long long>(i));
    image.Put(kDataStart + 2 * i + 1, Sector({FileEntry(a, 100, 3), FileEntry(b, 200, 4)}));
    expected.insert(std::string(a, 8) + ".TXT");
    expected.insert(std::string(b, 8) + ".TXT");
  }
  Begin(image.bytes());
  ASSERT_TRUE(m_engine->KnownLayouts().hasOwn());
  RunPass(*m_engine, image.bytes());
  EXPECT_EQ(m_engine->OrphanSectorCount(), kOrphanCapacity);
  ASSERT_EQ(m_engine->FinishFatProScan(), 0);

  std::set<std::string> found;
  ASSERT_EQ(m_engine->ForEachFile([&](const FoundFileRecord& r) {
    found.emplace(r.Name());
    return 0;
  }),
            0);
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace palisade::fat::test
