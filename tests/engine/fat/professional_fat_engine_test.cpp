// The professional FAT engine on volumes made byte by byte: a volume whose boot sector is gone,
// long names split over the clusters of a fragmented directory, and the copy rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/fat/professional_fat_recovery.h"
#include "session/recovery_destination.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/fat/pro_fat_fixture.h"
#include "tests/support/copy_out.h"
#include "tests/support/test_support.h"

namespace palisade::fat::test {
namespace {

using palisade::test::ReadFileBytes;
using palisade::test::TempDir;
using palisade::test::WriteFileBytes;


class ProFatEngineTest : public ::testing::Test {
 protected:
  // Writes the image, opens a new engine on it and begins a pass with logs of its own (or, with
  // a log name, in the same scan folder as before).
  void Begin(const Bytes& image, const char* logName = nullptr) {
    if (logName == nullptr) {
      m_logs = std::make_unique<TempDir>();
      ScanFolderIndex::UseBaseFolder(m_logs->path());
    }
    m_imagePath = m_work.File("volume.img");
    ASSERT_TRUE(WriteFileBytes(m_imagePath, image));
    m_engine = std::make_unique<CProfessionalFatRecovery>(ScanFolderIndex::Instance());
    ASSERT_EQ(m_engine->OpenImage(m_imagePath, 'K'), 0);
    ASSERT_EQ(m_engine->BeginFatProScan(logName), 0);
    ASSERT_EQ(m_engine->PrepareFatLayouts(), 0);
  }

  std::vector<FoundFileRecord> List(const FoundFileRecord* folder, std::int32_t depth) {
    std::vector<FoundFileRecord> list;
    EXPECT_EQ(m_engine->ListFolder(folder, depth, list), 0);
    return list;
  }

  static const FoundFileRecord* Named(const std::vector<FoundFileRecord>& list, std::string_view name) {
    for (const FoundFileRecord& r : list) {
      if (r.Name() == name) return &r;
    }
    ADD_FAILURE() << "no entry named " << name;
    return nullptr;
  }

  Bytes Recovered(const FoundFileRecord& record) {
    const std::string target = m_work.File("out/" + std::string(record.Name()));
    EXPECT_EQ(palisade::test::CopyOut(*m_engine,&record, target), 0);
    return ReadFileBytes(target);
  }

  std::unique_ptr<TempDir> m_logs;
  TempDir m_work;
  std::string m_imagePath;
  std::unique_ptr<CProfessionalFatRecovery> m_engine;
};

// No boot sector: the folders at clusters 5 and 9, met at sectors 10000 and 10032, give 8
// sectors per cluster and cluster 2 at sector 9976; the files met before that are placed then.
TEST_F(ProFatEngineTest, LayoutInferredFromTwoDirectoryStartsPlacesEarlierFiles) {
  VolumeImage image(10100);
  const Bytes notes = Pattern(700, 1);
  const Bytes data = Pattern(5000, 2);  // two clusters, 7 and 8
  const Bytes inside = Pattern(100, 3);
  const Bytes notesShort = FileEntry("HOLIDA~1TXT", 700, 6);
  image.Put(10000, Sector({DotPair(5, 0), LongEntries(u"Holiday notes.txt", notesShort), notesShort,
                           FileEntry("DATA    BIN", 5000, 7), FolderEntry("SUB        ", 9)}));
  image.Put(10008, notes);
  image.Put(10016, data);
  image.Put(10032, Sector({DotPair(9, 5), FileEntry("INSIDE  TXT", 100, 10)}));
  image.Put(10040, inside);
  Begin(image.bytes());
  EXPECT_TRUE(m_engine->KnownLayouts().empty());

  RunPass(*m_engine, image.bytes(), 0);
  ASSERT_EQ(m_engine->KnownLayouts().size(), 1u);
  FatLayout expected;
  expected.sectorsPerCluster = 8;
  expected.firstDataSector = 9976;
  EXPECT_EQ(m_engine->KnownLayouts()[0], expected);
  EXPECT_EQ(m_engine->PendingFileCount(), 0u);
  ASSERT_EQ(m_engine->FinishFatProScan(), 0);

  // The root's entry for cluster 5 is gone: the folder is listed by its cluster.
  const auto root = List(nullptr, 0);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].Name(), "LostFolder5");
  EXPECT_EQ(root[0].folderFlag, 1u);
  EXPECT_EQ(root[0].bytesPerCluster, 0u);

  const auto lost = List(&root[0], 1);
  ASSERT_EQ(lost.size(), 3u);
  const FoundFileRecord* noteRecord = Named(lost, "Holiday notes.txt");
  const FoundFileRecord* dataRecord = Named(lost, "DATA.BIN");
  const FoundFileRecord* sub = Named(lost, "SUB");
  ASSERT_TRUE(noteRecord && dataRecord && sub);
  EXPECT_EQ(noteRecord->engineKind, EngineKind::kProfessionalFat);
  EXPECT_EQ(noteRecord->bytesPerCluster, 4096u);
  EXPECT_EQ(noteRecord->firstDataSector, 9976u);
  EXPECT_EQ(noteRecord->volumeStart, 0u);
  EXPECT_EQ(noteRecord->entrySector, 10000u);
  EXPECT_EQ(noteRecord->ownKey, 6u);
  EXPECT_EQ(noteRecord->intactFlag, 1u);
  EXPECT_EQ(sub->folderFlag, 1u);
  EXPECT_EQ(sub->ownKey, 9u);
  EXPECT_EQ(Recovered(*noteRecord), notes);
  EXPECT_EQ(Recovered(*dataRecord), data);

  const auto inSub = List(sub, 2);
  ASSERT_EQ(inSub.size(), 1u);
  EXPECT_EQ(inSub[0].Name(), "INSIDE.TXT");
  EXPECT_EQ(Recovered(inSub[0]), inside);
  std::string path;
  EXPECT_EQ(m_engine->GetFolderPath(&inSub[0], path), 0);
  EXPECT_EQ(path, "LostFolder5/SUB/");
  std::uint32_t count = 0;
  EXPECT_EQ(m_engine->CountFiles(nullptr, 0, count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(m_engine->GetFoundCount(), 5u);  // three files, a named and a lost folder
}

// A directory whose first cluster (100) ends in the first two parts of a long name, and whose
// next cluster lies elsewhere and begins with the last part and the short entry.
struct SplitName {
  std::u16string longName = u"Split name across clusters.txt";  // three parts
  Bytes shortEntry = FileEntry("SPLITN~1TXT", 333, 120);
  Bytes head;  // the first sector of cluster 100
  Bytes rest;  // the first sector of the directory's next cluster

  explicit SplitName(std::uint32_t parent) {
    const Bytes parts = LongEntries(longName, shortEntry);
    head = Concat({DotPair(100, parent)});
    for (int i = 0; i < 12; ++i) {
      char name[12];
      std::snprintf(name, sizeof name, "FILE%02d  TXT", i);
      head = Concat({head, FileEntry(name, 10, 0)});
    }
    head = Concat({head, Bytes(parts.begin(), parts.begin() + 64)});
    rest = Sector({Bytes(parts.begin() + 64, parts.end()), shortEntry, FileEntry("AFTER   TXT", 0, 0)});
  }
};

TEST_F(ProFatEngineTest, LongNameSplitAcrossClustersMetApartIsJoined) {
  struct Case {
    const char* name;
    bool bootSector;
    std::uint32_t restCluster;  // where the directory goes on
    bool decoy;  // a folder met in between holds a file of the same short name
  };
  const Case cases[] = {
      // The volume's boot sector gives the layout; the continuation is met after the head.
      {"continuation met later", true, 300, false},
      {"same short name met in between", true, 300, true},
      // No boot sector: the continuation lies in front and waits as an orphan sector until the
      // head is met; a second folder then gives the layout.
      {"continuation met first", false, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);

    VolumeImage image(1000);
    if (c.bootSector) image.Put(0, Fat32BootSector(1000));
    const SplitName split(0);
    image.Put(kFat32DataStart + 98, split.head);
    image.Put(kFat32DataStart + c.restCluster - 2, split.rest);
    image.Put(kFat32DataStart + 198, Sector({DotPair(200, 0), FileEntry("OTHER   TXT", 5, 201)}));
    image.Put(kFat32DataStart + 118, Pattern(333, 9));
    // The next cluster of folder 200, starting with its own SPLITN~1.TXT.
    if (c.decoy) image.Put(kFat32DataStart + 248, Sector({split.shortEntry, FileEntry("DECOY   TXT", 0, 0)}));
    Begin(image.bytes());
    RunPass(*m_engine, image.bytes(), 1);
    EXPECT_EQ(m_engine->PendingTailCount(), 0u);  // joined during the pass, not left to the end
    ASSERT_EQ(m_engine->FinishFatProScan(), 0);

    const auto root = List(nullptr, 0);
    const FoundFileRecord* folder = Named(root, "LostFolder100");
    ASSERT_NE(folder, nullptr);
    const auto files = List(folder, 1);
    const FoundFileRecord* joined = Named(files, "Split name across clusters.txt");
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->ownKey, 120u);
    EXPECT_EQ(joined->size, 333u);
    EXPECT_EQ(joined->entrySector, kFat32DataStart + 98);
    EXPECT_EQ(Recovered(*joined), Pattern(333, 9));
    EXPECT_NE(Named(files, "AFTER.TXT"), nullptr);  // the rest of the continuation is read too
    EXPECT_EQ(files.size(), 14u);
  }
}

// A pass stopped inside a folder's cluster and resumed on the same log: the folder is listed once,
// with the files of both parts.
TEST_F(ProFatEngineTest, ResumedPassAppendsWithoutRepeatingFolders) {
  VolumeImage image(400);
  image.Put(0, Fat32BootSector(400, 4));
  const std::uint64_t folder = kFat32DataStart + 3 * 4;  // cluster 5
  image.Put(folder, Sector({DotPair(5, 0), FileEntry("FIRST   TXT", 10, 0)}));
  image.Put(folder + 1, Sector({FileEntry("SECOND  TXT", 20, 0)}));
  m_logs = std::make_unique<TempDir>();
  ScanFolderIndex::UseBaseFolder(m_logs->path());
  Begin(image.bytes(), "Pro_Fat_resume");
  for (std::uint64_t s = 1; s <= folder; ++s) OfferSector(*m_engine, image.SectorAt(s), s);
  ASSERT_EQ(m_engine->FinishFatProScan(), 0);
  ASSERT_EQ(List(nullptr, 0).size(), 1u);

  Begin(image.bytes(), "Pro_Fat_resume");
  for (std::uint64_t s = folder + 1; s < 400; ++s) OfferSector(*m_engine, image.SectorAt(s), s);
  ASSERT_EQ(m_engine->FinishFatProScan(), 0);
  const auto root = List(nullptr, 0);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].Name(), "LostFolder5");
  const auto files = List(&root[0], 1);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Name(), "FIRST.TXT");
  EXPECT_EQ(files[1].Name(), "SECOND.TXT");
  EXPECT_EQ(files[1].entrySector, folder);  // a sector inside a cluster records the cluster's start
}

// Two folder entries name cluster 9; the folder there says by its ".." that it lies in cluster 5,
// so the entry in cluster 5 names it, though the other one is met later.
TEST_F(ProFatEngineTest, ReusedFolderClusterBelongsToTheFolderItsDotDotNames) {
  VolumeImage image(300);
  image.Put(0, Fat32BootSector(300));
  image.Put(kFat32DataStart + 3, Sector({DotPair(5, 0), FolderEntry("KEEP       ", 9)}));
  image.Put(kFat32DataStart + 4, Sector({DotPair(6, 0), FolderEntry("REUSED     ", 9)}));
  image.Put(kFat32DataStart + 7, Sector({DotPair(9, 5), FileEntry("INSIDE  TXT", 10, 0)}));
  Begin(image.bytes());
  RunPass(*m_engine, image.bytes(), 1);
  ASSERT_EQ(m_engine->FinishFatProScan(), 0);
  const auto root = List(nullptr, 0);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].Name(), "LostFolder5");
  const auto inFive = List(&root[0], 1);
  ASSERT_EQ(inFive.size(), 1u);
  EXPECT_EQ(inFive[0].Name(), "KEEP");
  const auto inKeep = List(&inFive[0], 2);
  ASSERT_EQ(inKeep.size(), 1u);
  EXPECT_EQ(inKeep[0].Name(), "INSIDE.TXT");
}

TEST_F(ProFatEngineTest, CopyRules) {
  VolumeImage image(600);
  image.Put(0, Fat32BootSector(600));
  const Bytes text = Pattern(1500, 4);  // three clusters, read as consecutive ones
  image.Put(kFat32DataStart + 8, text);
  image.Put(kFat32DataStart + 3, Sector({DotPair(5, 0), FileEntry("NOTES   TXT", 1500, 10),
                                         FileEntry("EMPTY   TXT", 0, 0), FileEntry("PAST    TXT", 4000, 366)}));
  Begin(image.bytes());
  RunPass(*m_engine, image.bytes(), 1);
  ASSERT_EQ(m_engine->FinishFatProScan(), 0);
  const auto root = List(nullptr, 0);
  ASSERT_EQ(root.size(), 1u);
  const auto files = List(&root[0], 1);
  ASSERT_EQ(files.size(), 3u);
  const FoundFileRecord* notes = Named(files, "NOTES.TXT");
  const FoundFileRecord* empty = Named(files, "EMPTY.TXT");
  const FoundFileRecord* past = Named(files, "PAST.TXT");
  ASSERT_TRUE(notes && empty && past);

  // A folder copies with what it holds; a file left from an earlier copy is kept, the copy takes
  // the next free name. One file that cannot be read whole fails the folder's copy, but not the
  // copies of the others.
  const std::string folderCopy = m_work.File("copy/LostFolder5");
  std::filesystem::create_directories(folderCopy);
  ASSERT_TRUE(WriteFileBytes(m_work.File("copy/LostFolder5/NOTES.TXT"), Pattern(9000, 1)));
  EXPECT_EQ(palisade::test::CopyOut(*m_engine,&root[0], folderCopy), kErrorReadFault);
  EXPECT_EQ(ReadFileBytes(folderCopy + "/NOTES.TXT"), Pattern(9000, 1));
  EXPECT_EQ(ReadFileBytes(folderCopy + "/NOTES(1).TXT"), text);
  EXPECT_TRUE(ReadFileBytes(folderCopy + "/EMPTY.TXT").empty());
  // Data that runs past the medium's end: what lies before the end is kept, the rest is an error.
  EXPECT_EQ(ReadFileBytes(folderCopy + "/PAST.TXT").size(), 4 * kSector);  // sectors 596 to 599
  const std::string pastCopy = m_work.File("past.txt");
  EXPECT_EQ(palisade::test::CopyOut(*m_engine,past, pastCopy), kErrorReadFault);

  // A preview of a text goes to memory, at most the room given.
  std::vector<std::uint8_t> memory(1000, 0);
  std::uint32_t room = 1000;
  std::string previewPath;
  EXPECT_EQ(m_engine->Extract(notes, previewPath, memory.data(), room, nullptr, nullptr), 0);
  EXPECT_EQ(room, 1000u);
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), text.begin()));

  // Records that cannot be copied.
  EXPECT_EQ(palisade::test::CopyOut(*m_engine,nullptr, pastCopy), kErrorInvalidParameter);
  FoundFileRecord huge = *notes;
  huge.bytesPerCluster = 128u << 20;
  EXPECT_EQ(palisade::test::CopyOut(*m_engine,&huge, m_work.File("huge")), kErrorWriteFault);
  std::vector<FoundFileRecord> list;
  EXPECT_EQ(m_engine->ListFolder(nullptr, 3, list), kErrorInvalidParameter);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace palisade::fat::test
