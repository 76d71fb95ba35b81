/*
 * Drives a scan log store through its whole life on real files in temporary folders. Records get
 * consecutive ids and wait in memory until a batch is written; relations file each id under a
 * parent and depth, and folder names go to a second side file. Flushing or closing brings all
 * three files up to date, and reopening rebuilds the tree from them. Listings, counts, searches
 * and ancestor walks must see written and pending records alike without writing anything
 * themselves. Other tests damage, cut or replace the files, or count the bytes read, to fix what
 * the store keeps and what it costs.
 */
#include "engine/scanlog/scan_log_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "engine/log_names.h"
#include "platform/error_codes.h"
#include "shell/scan_folder_index.h"
#include "tests/support/test_support.h"

namespace palisade::scanlog {
namespace {

// A missing file gives 0 just as an empty one does, so a size of 0 says that nothing was written,
// not that the file exists.
std::uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::string ReadText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> NamesOf(const std::vector<FoundFileRecord>& list) {
  std::vector<std::string> names;
  for (const FoundFileRecord& r : list) names.emplace_back(r.Name());
  return names;
}

// Members are destroyed in reverse order, so the store goes first, while the temporary folder that
// holds its log is still there.
class ScanLogStoreTest : public ::testing::Test {
 protected:
  // Tests that close and reopen the log must pass this same name again, with its space, or they
  // would start another log.
  void SetUp() override { ASSERT_EQ(store.OpenLogIn(dir.path(), "Fast_0_2026121816 5"), 0); }

  // A new record filed under (parent, depth); folders get ownKey and a folder-name entry.
  std::uint32_t Add(const std::string& name, std::uint32_t parent, std::uint32_t depth, bool folder = false,
                    std::uint32_t ownKey = 0, std::uint32_t intact = 1) {
    // NewRecord has already set the id when it hands out the slot. The fields are filled in before
    // the next NewRecord call, since that call may write the batch that holds this slot.
    FoundFileRecord* slot = store.NewRecord();
    EXPECT_NE(slot, nullptr);
    slot->SetName(name);
    slot->folderFlag = folder ? 1 : 0;
    slot->intactFlag = intact;
    slot->ownKey = ownKey;
    const std::uint32_t id = slot->recordId;
    // The relation is what places a record in the tree. The name is passed for folders alone,
    // because a name adds an entry to the folder-name file; an empty optional leaves that file as
    // it is.
    store.AddRelation(parent, depth, id, ownKey, folder ? std::optional<std::string_view>(name) : std::nullopt);
    return id;
  }

  test::TempDir dir;
  ScanLogStore store;
};

TEST_F(ScanLogStoreTest, RecordsAreWrittenTwoHundredAtATimeAtTheirIdsPlace) {
  const std::string main = store.MainPath();
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i <= 450; ++i) {
    FoundFileRecord* slot = store.NewRecord();
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->recordId, static_cast<std::uint32_t>(i));
    slot->SetName("f" + std::to_string(i));
    // A full batch goes out when the next record is asked for, not when its last slot is handed
    // out: at 200 the file is still empty, at 201 it holds 200 * 346 = 69200 bytes, at 401 twice
    // that.
    if (i == 200 || i == 201 || i == 401) sizes.push_back(SizeOf(main));
  }
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{0, 69200, 138400}));
  ASSERT_EQ(store.FlushLog(), 0);
  // The flush adds the 50 records still pending: 450 * 346 = 155700.
  EXPECT_EQ(SizeOf(main), 155700u);
  EXPECT_EQ(store.RecordCount(), 450u);

  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(main);
  // Record n lies at byte (n - 1) * 346. The ids picked are the first, the two on either side of a
  // batch border, and the last, which came from a partly filled batch.
  for (std::uint32_t id : {1u, 200u, 201u, 450u}) {
    const auto record = FoundFileRecord::DecodeFrom(
        std::span<const std::uint8_t, kRecordBytes>(bytes.data() + (id - 1) * kRecordBytes, kRecordBytes));
    EXPECT_EQ(record.recordId, id);
    EXPECT_EQ(record.Name(), "f" + std::to_string(id));
  }
}

TEST_F(ScanLogStoreTest, SideFilesAreWrittenByteForByte) {
  // No records are made here: the side files depend on the relations alone. Key 1 is filed last
  // yet written first, because keys are written in ascending order, while ids under one key keep
  // their filing order.
  store.AddRelation(2, 0, 1, 0);
  store.AddRelation(2, 0, 2, 0);
  store.AddRelation(9, 2, 5, 33, "DCIM");
  store.AddRelation(2, 0, 7, 0);
  store.AddRelation(1, 0, 0x80000000u, 0);  // ids above 2^31 - 1 are written signed
  ASSERT_EQ(store.FlushLog(), 0);
  EXPECT_EQ(ReadText(store.MainPath() + "_Relation"), " | 1 - [-2147483648] | 2 - [1,2,7] | 8589934601 - [5]");

  // One entry is 4 bytes of own key, 4 of record id and 260 of name. Just one of the five
  // relations carried a name, so the file holds exactly one entry, with the unused name bytes
  // zero.
  std::vector<std::uint8_t> expected(268, 0);
  expected[0] = 33;
  expected[4] = 5;
  for (std::size_t i = 0; i < 4; ++i) expected[8 + i] = static_cast<std::uint8_t>("DCIM"[i]);
  EXPECT_EQ(test::ReadFileBytes(store.MainPath() + "_DirInfo"), expected);
}

TEST_F(ScanLogStoreTest, ReopeningRestoresTheTreeAndContinuesIds) {
  Add("b.txt", 2, 0);
  const std::uint32_t folder = Add("DCIM", 2, 0, true, 30);
  Add("c.jpg", 30, 1);
  std::vector<FoundFileRecord> before;
  // {0, 0} asks for the top of the tree, whatever key the root was filed under; here that is key 2
  // at depth 0.
  ASSERT_EQ(store.ListChildren({0, 0}, before), 0);
  // There was no flush before this, so closing has to save the pending records and both side files
  // itself, or the reopened log would be empty.
  store.CloseLog();

  ASSERT_EQ(store.OpenLogIn(dir.path(), "Fast_0_2026121816 5"), 0);
  std::vector<FoundFileRecord> after;
  ASSERT_EQ(store.ListChildren({0, 0}, after), 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(NamesOf(after), (std::vector<std::string>{"b.txt", "DCIM"}));
  ASSERT_EQ(store.DirInfo().size(), 1u);
  EXPECT_EQ(store.DirInfo()[0], (DirInfoEntry{30, folder, "DCIM"}));

  // A resumed scan adds records after the old ones, never over them.
  EXPECT_EQ(store.RecordCount(), 0u);
  // RecordCount is 0 after reopening because it counts what was added since, while ids go on from
  // the main file's three records. Restarting at 1 would put the new record over b.txt.
  EXPECT_EQ(Add("d.png", 30, 1), 4u);
  ASSERT_EQ(store.FlushLog(), 0);
  std::vector<FoundFileRecord> inFolder;
  ASSERT_EQ(store.ListChildren({30, 1}, inFolder), 0);
  EXPECT_EQ(NamesOf(inFolder), (std::vector<std::string>{"c.jpg", "d.png"}));
}

TEST_F(ScanLogStoreTest, ListingOfAnEmptyMapIsEmpty) {
  std::vector<FoundFileRecord> list;
  EXPECT_EQ(store.ListChildren({0, 0}, list), 0);
  EXPECT_TRUE(list.empty());
  std::uint32_t count = 7;
  EXPECT_EQ(store.CountBelow({0, 0}, count), 0);
  EXPECT_EQ(count, 0u);
}

TEST_F(ScanLogStoreTest, FilesComeBeforeFoldersAndNamesIgnoreCase) {
  Add("b.txt", 5, 0);
  Add("a", 5, 0, true, 40);
  Add("A.txt", 5, 0);
  std::vector<FoundFileRecord> list;
  ASSERT_EQ(store.ListChildren({5, 0}, list), 0);
  // The folder "a" would sort first by name alone; the file-or-folder test comes before the name.
  // Between the files, A.txt precedes b.txt.
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"A.txt", "b.txt", "a"}));
}

TEST_F(ScanLogStoreTest, DamagedPictureIsHiddenButCounted) {
  Add("good.jpg", 5, 0);
  Add("bad.JPG", 5, 0, false, 0, /*intact=*/0);
  Add("bad.doc", 5, 0, false, 0, /*intact=*/0);
  Add("sub", 5, 0, true, 60);
  Add("deep.png", 60, 1, false, 0, /*intact=*/0);
  ASSERT_EQ(store.FlushLog(), 0);
  std::vector<FoundFileRecord> list;
  ASSERT_EQ(store.ListChildren({5, 0}, list), 0);
  // Hiding needs both a picture type and a flag that marks it damaged: bad.JPG goes, whatever the
  // case of its extension, while bad.doc with the same flag stays.
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"bad.doc", "good.jpg", "sub"}));
  std::uint32_t count = 0;
  ASSERT_EQ(store.CountBelow({5, 0}, count), 0);
  // The count takes the three files here plus deep.png one level down. Hidden pictures are
  // included and the folder "sub" is not, so a count can exceed the number of files listed.
  EXPECT_EQ(count, 4u);
  list.clear();
  EXPECT_EQ(store.SearchByType("*.jpg|*.png|*.doc", list), 1);
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"bad.doc", "good.jpg"}));
}

TEST_F(ScanLogStoreTest, AnIntactFlagChangesInPlaceWrittenOrPending) {
  // 201 records: the first 200 are in the main file, the last one pending. A fragmented picture
  // stays listed (only a picture unlike its type is hidden).
  for (int i = 1; i <= 201; ++i) Add("p" + std::to_string(i) + ".jpg", 5, 0);
  const std::uint64_t written = SizeOf(store.MainPath());
  ASSERT_EQ(written, 200 * kRecordBytes);
  // Record 7 is already in the main file and has to be changed there, at its own place; record 201
  // is changed in the pending batch. Ids start at 1, so 0 is refused just like 202, the first id
  // not yet given out.
  EXPECT_EQ(store.SetIntactFlag(7, kDataMixed), 0);
  EXPECT_EQ(store.SetIntactFlag(201, kDataMixed), 0);
  EXPECT_EQ(store.SetIntactFlag(202, kDataMixed), kErrorInvalidParameter);
  EXPECT_EQ(store.SetIntactFlag(0, kDataMixed), kErrorInvalidParameter);
  // The size is unchanged because a flag change neither appends a record nor pushes out the
  // pending one.
  EXPECT_EQ(SizeOf(store.MainPath()), written);
  ASSERT_EQ(store.FlushLog(), 0);
  std::vector<std::uint32_t> fragmented;
  ASSERT_EQ(store.ForEachRecord([&](const FoundFileRecord& r) {
    if (r.intactFlag == kDataMixed) fragmented.push_back(r.recordId);
    EXPECT_EQ(r.LooksIntact(), r.intactFlag == kDataIntact) << r.recordId;
    return 0;
  }), 0);
  EXPECT_EQ(fragmented, (std::vector<std::uint32_t>{7, 201}));
  std::vector<FoundFileRecord> list;
  ASSERT_EQ(store.ListChildren({5, 0}, list), 0);
  // All 201 pictures are listed although two no longer count as intact: LooksIntact is not the
  // test that decides what a listing hides.
  EXPECT_EQ(list.size(), 201u);
}

TEST_F(ScanLogStoreTest, CountBelowWalksNestedFoldersAndSurvivesLoops) {
  Add("one.txt", 5, 0);
  Add("A", 5, 0, true, 30);
  Add("two.txt", 30, 1);
  Add("three.txt", 30, 1);
  Add("B", 30, 1, true, 31);
  // A folder's contents are filed under its own key, one level deeper: A at (5, 0) with own key 30
  // holds what is filed under (30, 1), and B below it what is under (31, 2).
  Add("four.txt", 31, 2);
  // A damaged log: many folders under (31, 2) that all lead back to the same key.
  for (int i = 0; i < 50; ++i) Add("loop", 31, 2, true, 31);
  // The loop folders at (31, 2) lead to key 31 at depth 3, so five.txt is reached through 50 of
  // them and must still be counted once.
  Add("five.txt", 31, 3);
  ASSERT_EQ(store.FlushLog(), 0);
  std::uint32_t count = 0;
  ASSERT_EQ(store.CountBelow({0, 0}, count), 0);
  // From the root these are one, two, three, four and five. From (30, 1), below, one.txt drops out
  // and four remain. Without a memory of visited folders the walk would count five.txt repeatedly.
  EXPECT_EQ(count, 5u);
  ASSERT_EQ(store.CountBelow({30, 1}, count), 0);
  EXPECT_EQ(count, 4u);
}

TEST_F(ScanLogStoreTest, AncestorChainThroughNamedAndUnnamedFolders) {
  // Root 5; "LostFolder77" (named) holds DCIM, which is filed without a folder-name entry.
  Add("root.txt", 5, 0);
  const std::uint32_t lost = Add("LostFolder77", 5, 0, true, 77);
  FoundFileRecord* dcim = store.NewRecord();
  dcim->SetName("DCIM");
  dcim->folderFlag = 1;
  dcim->ownKey = 100;
  const std::uint32_t dcimId = dcim->recordId;
  // No name is passed, so DCIM gets no folder-name entry. The ancestor walk then has to find it by
  // its own key among the records.
  store.AddRelation(77, 1, dcimId, 100);
  const std::uint32_t photo = Add("p.jpg", 100, 2);
  ASSERT_EQ(store.FlushLog(), 0);

  FoundFileRecord record;
  // The id is the one field set: the walk finds the record's parent through the relations and
  // needs nothing else from the caller.
  record.recordId = photo;
  std::vector<FoundFileRecord> chain;
  ASSERT_EQ(store.AncestorChain(&record, chain), 0);
  // The chain runs from the nearest folder outwards: the photo lies under key 100, which is DCIM;
  // DCIM lies under key 77, which is LostFolder77; that one is filed at depth 0, so the chain
  // ends. Neither the photo nor the root is part of it.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].recordId, dcimId);
  EXPECT_EQ(chain[0].Name(), "DCIM");
  EXPECT_EQ(chain[1].recordId, lost);
  EXPECT_EQ(chain[1].Name(), "LostFolder77");

  chain.clear();
  record.recordId = lost;
  // A record filed at depth 0 has no folder above it, which is success with an empty chain and not
  // an error.
  ASSERT_EQ(store.AncestorChain(&record, chain), 0);
  EXPECT_TRUE(chain.empty());
  EXPECT_EQ(store.AncestorChain(nullptr, chain), kErrorInvalidParameter);

  // A parent that is no folder at all ends the chain with 87.
  record.recordId = Add("orphan.txt", 999, 4);
  ASSERT_EQ(store.FlushLog(), 0);
  EXPECT_EQ(store.AncestorChain(&record, chain), kErrorInvalidParameter);
}

TEST_F(ScanLogStoreTest, AncestorChainEndsOnAFolderLoop) {
  Add("root.txt", 1, 0);
  const std::uint32_t a = Add("A", 20, 1, true, 10);  // A lies in B
  const std::uint32_t b = Add("B", 10, 1, true, 20);  // B lies in A
  FoundFileRecord record;
  record.recordId = Add("x.txt", 10, 2);
  std::vector<FoundFileRecord> chain;
  // From x.txt the parent key 10 gives A, A's parent 20 gives B, and B's parent 10 would give A
  // again. The walk stops there and still succeeds, with each folder in the chain once.
  ASSERT_EQ(store.AncestorChain(&record, chain), 0);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].recordId, a);
  EXPECT_EQ(chain[1].recordId, b);
}

TEST_F(ScanLogStoreTest, OthersSearchAndTheBigFileRule) {
  Add("readme", 5, 0);
  Add("a.xyz", 5, 0);
  Add("b.mp3", 5, 0);
  Add("c.JPG", 5, 0);
  Add("folder.xyz", 5, 0, true, 9);
  std::vector<FoundFileRecord> list;
  // "*.other" matches files whose extension belongs to no known type, and files with no extension.
  // Folders are left out, even one named folder.xyz.
  ASSERT_EQ(store.SearchByType("*.other", list), 1);
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"a.xyz", "readme"}));
  list.clear();
  ASSERT_EQ(store.SearchByType("*.mp3|*.jpg", list), 1);
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"b.mp3", "c.JPG"}));

  // Past 134217727 bytes "others" is left out; typed searches still work. Sparse: no disk used.
  ASSERT_EQ(::truncate(store.MainPath().c_str(), 134217728), 0);
  list.clear();
  // b.mp3 is still found and the zeroed space after the real records adds no results, while a.xyz
  // and readme are gone because the \"others\" part of the pattern is ignored at this size.
  ASSERT_EQ(store.SearchByType("*.other|*.mp3", list), 1);
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"b.mp3"}));
}

// The user pointer given to SetListCallback comes back here as the vector that collects the
// percentages. The return value is what asks the search to stop.
std::int32_t StopAtOnce(void* user, std::int32_t percent) {
  static_cast<std::vector<std::int32_t>*>(user)->push_back(percent);
  return ScanCancelled;
}

TEST_F(ScanLogStoreTest, SearchReportsProgressAndStopsWhenAsked) {
  for (int i = 0; i < 450; ++i) Add("f" + std::to_string(i) + ".txt", 5, 0);
  std::vector<std::int32_t> calls;
  store.SetListCallback(StopAtOnce, &calls);
  std::vector<FoundFileRecord> list;
  EXPECT_EQ(store.SearchByType("*.txt", list), 1);
  // The single call comes after the first 200 records: 69200 * 100 / 155700 is 44 in whole
  // numbers. The total covers all 450 records, the 50 pending ones included.
  EXPECT_EQ(calls, (std::vector<std::int32_t>{69200 * 100 / 155700}));
  // Stopping keeps what was found so far, and the search returns the same 1 as a complete one, so
  // the return value does not tell a caller that the list is partial.
  EXPECT_EQ(list.size(), 200u);
}

TEST_F(ScanLogStoreTest, FolderRecordIsFoundByOwnKey) {
  // A file carrying the same own key is filed first, so a lookup that compared keys without
  // checking for a folder would return the wrong record.
  Add("same-key-file.txt", 5, 0, false, 70);
  const std::uint32_t id = Add("Folder", 5, 0, true, 70);
  FoundFileRecord found;
  ASSERT_EQ(store.FindFolderRecord(70, found), 0);
  EXPECT_EQ(found.recordId, id);
  EXPECT_EQ(store.FindFolderRecord(71, found), kErrorInvalidParameter);
}

// Four zeroed records: what a main file of that many records gives the side files to name.
void WriteEmptyRecords(const std::string& path, std::size_t count) {
  // The records carry no ids of their own, so it is the file's length that decides which ids
  // exist: four records allow ids 1 to 4.
  ASSERT_TRUE(test::WriteFileBytes(path, std::vector<std::uint8_t>(count * kRecordBytes, 0)));
}

std::vector<std::uint8_t> DirInfoBytes(std::uint32_t ownKey, std::uint32_t recordId, const std::string& name) {
  return EncodeDirInfoList({DirInfoEntry{ownKey, recordId, name}});
}

TEST(ScanLogStoreOpenTest, DamagedSideFilesAreRewrittenWithoutTheirOldTailOnceSomethingIsFiled) {
  test::TempDir dir;
  WriteEmptyRecords(dir.File("Fast_1"), 4);
  const std::string text = " | 2 - [1,2] | 3 - [4,zz9] and a long torn tail ......................";
  ASSERT_TRUE(test::WriteFileBytes(dir.File("Fast_1_Relation"), std::vector<std::uint8_t>(text.begin(), text.end())));
  std::vector<std::uint8_t> dirInfo = DirInfoBytes(7, 3, "DCIM");
  // 32 bytes cannot form an entry of 268, so they are a torn tail that has to be ignored on
  // reading.
  dirInfo.resize(dirInfo.size() + 32, 0xEE);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("Fast_1_DirInfo"), dirInfo));
  ScanLogStore store;
  ASSERT_EQ(store.OpenLogIn(dir.path(), "Fast_1"), 0);
  EXPECT_EQ(store.DirInfo().size(), 1u);
  // Reading a damaged log changes nothing on disk.
  ASSERT_EQ(store.FlushLog(), 0);
  EXPECT_EQ(ReadText(dir.File("Fast_1_Relation")), text);
  EXPECT_EQ(SizeOf(dir.File("Fast_1_DirInfo")), 268u + 32u);

  FoundFileRecord* slot = store.NewRecord();
  ASSERT_NE(slot, nullptr);
  store.AddRelation(2, 0, slot->recordId, 9, "Sub");
  ASSERT_EQ(store.FlushLog(), 0);
  // The new record is number 5, after the four in the main file, and joins the list of key 2. The
  // rewritten text is shorter than the old one, so the file must also be cut, or the old tail
  // would remain behind it.
  EXPECT_EQ(ReadText(dir.File("Fast_1_Relation")), " | 2 - [1,2,5] | 3 - [4]");
  EXPECT_EQ(SizeOf(dir.File("Fast_1_DirInfo")), 2u * 268u);
}

TEST(ScanLogStoreOpenTest, SideFilesNameOnlyRecordsTheMainFileHoldsEachOnce) {
  struct Case {
    const char* name;
    std::string relation;
    std::size_t records;
    RelationMap expected;
  };
  // The list names id 1 in 200001 places, far more often than the main file has records. What is
  // kept is bounded by the records, not by the length of the text.
  std::string repeated = " | 2 - [1";
  for (int i = 0; i < 200000; ++i) repeated += ",1";
  repeated += "]";
  const Case cases[] = {
      {"one id repeated is filed once", repeated, 3, {{2, {1}}}},
      {"ids past the main file are dropped", " | 2 - [1,9,3] | 4 - [4]", 3, {{2, {1, 3}}}},
      {"an id under two keys stays under the first", " | 2 - [1,2] | 8 - [2,3]", 3, {{2, {1, 2}}, {8, {3}}}},
      {"an empty main file names nothing", " | 2 - [1]", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    WriteEmptyRecords(dir.File("Pro_Fat_1"), c.records);
    ASSERT_TRUE(test::WriteFileBytes(dir.File("Pro_Fat_1_Relation"),
                                     std::vector<std::uint8_t>(c.relation.begin(), c.relation.end())));
    std::vector<std::uint8_t> dirInfo = DirInfoBytes(2, 1, "A");
    // All three come after an entry that already names record 1: the first repeats that record, 7
    // lies past the three records, and 0 is no id. Only \"A\" is left.
    for (std::uint32_t id : {1u, 7u, 0u}) {
      const std::vector<std::uint8_t> more = DirInfoBytes(3, id, "B");
      dirInfo.insert(dirInfo.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(test::WriteFileBytes(dir.File("Pro_Fat_1_DirInfo"), dirInfo));
    ScanLogStore store;
    ASSERT_EQ(store.OpenLogIn(dir.path(), "Pro_Fat_1"), 0);
    // A key whose ids are all dropped disappears as well: key 4 named only record 4 of a
    // three-record file, so it is absent instead of holding an empty list.
    EXPECT_EQ(store.Relations(), c.expected);
    // Folder names of no record, or of a record already named, are dropped as well.
    EXPECT_EQ(store.DirInfo().size(), c.records == 0 ? 0u : 1u);
  }
}

TEST_F(ScanLogStoreTest, QueriesAndRepeatedFlushesWriteNothing) {
  Add("DCIM", 5, 0, true, 70);
  Add("a.jpg", 70, 1);
  ASSERT_EQ(store.FlushLog(), 0);
  // A mark planted behind the store's back survives every later query and flush.
  const std::string relation = dir.File(RelationFileName("Fast_0_2026121816 5"));
  const std::string planted = ReadText(relation) + " | 99 - [1]";
  ASSERT_TRUE(test::WriteFileBytes(relation, std::vector<std::uint8_t>(planted.begin(), planted.end())));
  ASSERT_EQ(store.FlushLog(), 0);  // nothing changed since the last flush
  EXPECT_EQ(ReadText(relation), planted);
  // Now there is something unsaved: a pending record and a changed relation. A query that flushed
  // first would enlarge the main file and wipe out the planted mark.
  Add("b.jpg", 70, 1);
  const std::uint64_t mainSize = SizeOf(store.MainPath());
  std::vector<FoundFileRecord> list;
  ASSERT_EQ(store.SearchByType("*.jpg", list), 1);
  EXPECT_EQ(list.size(), 2u);  // the pending record is found where it is
  FoundFileRecord folder;
  ASSERT_EQ(store.FindFolderRecord(70, folder), 0);
  std::vector<FoundFileRecord> chain;
  ASSERT_EQ(store.AncestorChain(&list[0], chain), 0);
  EXPECT_EQ(SizeOf(store.MainPath()), mainSize);
  EXPECT_EQ(ReadText(relation), planted);
}

TEST_F(ScanLogStoreTest, StreamingReadsVisitWhatListingsList) {
  const std::uint32_t folder = Add("DCIM", 5, 0, true, 70);
  for (int i = 0; i < 250; ++i) Add("f" + std::to_string(i) + ".txt", 70, 1);
  Add("hidden.jpg", 70, 1, false, 0, 0);
  std::vector<std::uint32_t> ids;
  auto collect = [&](const FoundFileRecord& r) {
    ids.push_back(r.recordId);
    return 0;
  };
  ASSERT_EQ(store.ForEachRecord(collect), 0);
  // Ids run from 1 for the folder over 2 to 251 for the text files to 252 for the hidden picture.
  // The default set gives the 250 visible files; kAll adds the folder and the picture.
  EXPECT_EQ(ids.size(), 250u);  // files only, hidden picture left out, pending ones included
  EXPECT_EQ(ids.front(), folder + 1);
  ids.clear();
  ASSERT_EQ(store.ForEachRecord(collect, ScanLogStore::RecordSet::kAll), 0);
  EXPECT_EQ(ids.size(), 252u);
  ids.clear();
  ASSERT_EQ(store.ForEachChild({70, 1}, collect), 0);
  EXPECT_EQ(ids.size(), 250u);
  // FiledCount counts relations without looking at the records, so the hidden picture is included:
  // 251 against the 250 visited.
  EXPECT_EQ(store.FiledCount({70, 1}), 251u);
  // A visitor's stop value ends the walk and comes back.
  int seen = 0;
  EXPECT_EQ(store.ForEachRecord([&](const FoundFileRecord&) { return ++seen == 3 ? 42 : 0; }), 42);
  EXPECT_EQ(seen, 3);
  FoundFileRecord record;
  EXPECT_EQ(store.ReadRecordById(folder, record), 0);
  EXPECT_EQ(record.Name(), "DCIM");
  EXPECT_EQ(store.ReadRecordById(253, record), kErrorInvalidParameter);
}

// A folder of more records than one read of the log brings, filed out of id order and mixed with
// another folder's, part of them still pending: each comes once, whole, files before folders and
// by name regardless of case, equal names in filing order.
TEST_F(ScanLogStoreTest, LargeFolderListsEveryRecordOnceInOrder) {
  constexpr std::uint32_t kRecords = 700;
  std::vector<std::uint32_t> ids;
  // No flush follows, so batches went out at records 201, 401 and 601: 600 records are in the main
  // file and 100 are pending when the folder is listed.
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    FoundFileRecord* slot = store.NewRecord();
    ASSERT_NE(slot, nullptr);
    // Names repeat every 50 records, in other cases of letter: ties for the sort.
    std::string name = "n" + std::to_string(i % 50) + (i % 2 == 0 ? ".jpg" : ".JPG");
    if (i % 3 == 0) name[0] = 'N';
    slot->SetName(name);
    slot->folderFlag = i % 97 == 0 ? 1 : 0;
    slot->ownKey = slot->folderFlag != 0 ? 1000 + i : 0;
    slot->intactFlag = 1;
    slot->size = 1000 + i;
    ids.push_back(slot->recordId);
  }
  // Filed in a scattered order; every fourth record goes to another folder.
  std::vector<std::uint32_t> filed;
  for (std::uint32_t k = 0; k < kRecords; ++k) {
    // 263 and 700 have no common factor, so k * 263 % 700 meets each index exactly once: 0, 263,
    // 526, 89 and so on. Every fourth goes to key 90, which leaves 525 records for key 70.
    const std::uint32_t id = ids[(k * 263) % kRecords];
    const bool other = k % 4 == 3;
    store.AddRelation(other ? 90 : 70, 1, id, 0);
    if (!other) filed.push_back(id);
  }
  std::vector<FoundFileRecord> expected;
  for (const std::uint32_t id : filed) {
    FoundFileRecord record;
    // The expected records are read one at a time, by a way separate from the listing's larger
    // reads, so a record mixed up or cut at the edge of a read shows as a difference.
    ASSERT_EQ(store.ReadRecordById(id, record), 0);
    expected.push_back(record);
  }
  const auto key = [](const FoundFileRecord& r) {
    std::string name(r.Name());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::make_pair(r.IsFolder(), name);
  };
  // A stable sort keeps records with equal keys in the order of filed, which is the filing order
  // that the listing must keep too. In the key, false for files sorts before true for folders.
  std::stable_sort(expected.begin(), expected.end(),
                   [&](const FoundFileRecord& a, const FoundFileRecord& b) { return key(a) < key(b); });
  std::vector<FoundFileRecord> list;
  ASSERT_EQ(store.ListChildren({70, 1}, list), 0);
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].recordId, expected[i].recordId);
    EXPECT_EQ(list[i].size, expected[i].size);
    EXPECT_EQ(list[i].Name(), expected[i].Name());
  }
}

// Bytes this process has read so far (/proc/self/io), or nothing where the kernel does not tell.
std::optional<std::uint64_t> BytesReadSoFar() {
  const std::string text = ReadText("/proc/self/io");
  const std::size_t at = text.find("rchar: ");
  if (at == std::string::npos) return std::nullopt;
  // The 7 skips \"rchar: \", and the conversion stops at the end of the number. This counter grows
  // with each read call, even when the data comes from the page cache, so it measures what the
  // program asked for, not disk activity.
  return std::stoull(text.substr(at + 7));
}

// A folder whose records lie among twenty other folders' (as an MFT files them) is listed by
// reading its own records, not the log around them; a log cut short keeps what it still holds.
TEST_F(ScanLogStoreTest, AFolderAmongOthersReadsOnlyItsOwnRecords) {
  if (!BytesReadSoFar()) GTEST_SKIP() << "no /proc/self/io";
  constexpr std::uint32_t kFolders = 20, kRecords = 2000;
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    // Runs of two records per folder, so both joined and lone reads occur.
    Add("f" + std::to_string(i) + ".txt", 100 + (i / 2) % kFolders, 1);
  }
  ASSERT_EQ(store.FlushLog(), 0);
  store.CloseLog();
  // Opening reads the side files, so it has to happen before the counter is first taken; otherwise
  // their bytes would count as part of the listing.
  ASSERT_EQ(store.OpenLogIn(dir.path(), "Fast_0_2026121816 5"), 0);
  // What reading the counter itself costs is taken off.
  const std::uint64_t probe = *BytesReadSoFar();
  const std::uint64_t before = *BytesReadSoFar();
  std::vector<FoundFileRecord> list;
  ASSERT_EQ(store.ListChildren({107, 1}, list), 0);
  // The two counter readings in a row differ by the cost of one reading, and that cost is also
  // contained in the span from before to the end.
  const std::uint64_t read = *BytesReadSoFar() - before - (before - probe);
  ASSERT_EQ(list.size(), kRecords / kFolders);
  // Exactly 100 * 346 = 34600 bytes: any gap of other folders' records read along with a pair
  // would make this larger.
  EXPECT_EQ(read, list.size() * kRecordBytes);
  for (const FoundFileRecord& r : list) EXPECT_EQ((std::stoul(std::string(r.Name()).substr(1)) / 2) % kFolders, 7u);

  // The main file loses its last records: those before the cut are still listed.
  store.CloseLog();
  // This leaves 1000 whole records and 100 bytes of a torn one, while the relations still name all
  // 2000.
  ASSERT_EQ(::truncate((dir.path() + "/Fast_0_2026121816 5").c_str(), 1000 * kRecordBytes + 100), 0);
  ASSERT_EQ(store.OpenLogIn(dir.path(), "Fast_0_2026121816 5"), 0);
  list.clear();
  EXPECT_EQ(store.ListChildren({107, 1}, list), 0);
  // In the first 1000 records the pattern of 40 occurs 25 times, with two records of folder 107 in
  // each, so 50 remain. Losing the others is not an error.
  EXPECT_EQ(list.size(), 50u);
}

// A saved log walked again and again (a recovery of everything) is read from its file once; a
// write to it is seen by the reads after it.
TEST_F(ScanLogStoreTest, ASavedLogWalkedOftenIsReadOnceAndAWriteIsSeen) {
  if (!BytesReadSoFar()) GTEST_SKIP() << "no /proc/self/io";
  constexpr std::uint32_t kRecords = 300;
  for (std::uint32_t i = 0; i < kRecords; ++i) Add("f" + std::to_string(i) + ".txt", 100 + i % 3, 1);
  ASSERT_EQ(store.FlushLog(), 0);
  store.CloseLog();
  ASSERT_EQ(store.OpenLogIn(dir.path(), "Fast_0_2026121816 5"), 0);
  const std::uint64_t probe = *BytesReadSoFar();
  const std::uint64_t before = *BytesReadSoFar();
  std::uint32_t visited = 0;
  for (int walk = 0; walk < 3; ++walk) {
    ASSERT_EQ(store.ForEachRecord([&](const FoundFileRecord&) {
      ++visited;
      return 0;
    }),
              0);
  }
  std::vector<FoundFileRecord> list;
  // A listing after the walks has to be served from what they already read, or its 100 records
  // would be added to the byte count below.
  ASSERT_EQ(store.ListChildren({101, 1}, list), 0);
  const std::uint64_t read = *BytesReadSoFar() - before - (before - probe);
  EXPECT_EQ(visited, 3 * kRecords);
  EXPECT_EQ(list.size(), kRecords / 3);
  // Three walks and a listing together cost one pass over the file: 300 * 346 = 103800 bytes.
  EXPECT_EQ(read, std::uint64_t{kRecords} * kRecordBytes);
  // The records are held in memory by now, so the change must reach that copy as well as the file;
  // a stale copy would show the old flag to both reads that follow.
  ASSERT_EQ(store.SetIntactFlag(list.front().recordId, 7), 0);
  FoundFileRecord again;
  ASSERT_EQ(store.ReadRecordById(list.front().recordId, again), 0);
  EXPECT_EQ(again.intactFlag, 7u);
  std::uint32_t flagged = 0;
  ASSERT_EQ(store.ForEachRecord([&](const FoundFileRecord& r) {
    flagged += r.intactFlag == 7;
    return 0;
  }),
            0);
  EXPECT_EQ(flagged, 1u);
}

TEST_F(ScanLogStoreTest, TruncateCutsRecordsAndWhatNamesThem) {
  Add("DCIM", 5, 0, true, 70);
  Add("a.txt", 70, 1);
  Add("Later", 5, 0, true, 80);
  Add("b.txt", 80, 1);
  // All four records are still pending, as nothing was flushed. The call itself brings the main
  // file and both side files to the shortened state.
  ASSERT_EQ(store.TruncateRecords(2), 0);
  EXPECT_EQ(SizeOf(store.MainPath()), 2u * kRecordBytes);
  // 4294967366 is 2^32 + 70, the key for (70, 1). Id 3 leaves the list of key 5, and the key of
  // the folder \"Later\" goes entirely because its only record was cut.
  EXPECT_EQ(ReadText(dir.File(RelationFileName("Fast_0_2026121816 5"))), " | 5 - [1] | 4294967366 - [2]");
  EXPECT_EQ(SizeOf(dir.File(DirInfoFileName("Fast_0_2026121816 5"))), 268u);
  // New records take the ids after the kept ones.
  FoundFileRecord* slot = store.NewRecord();
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->recordId, 3u);
}

TEST(ScanLogStoreOpenTest, AFailedBatchWriteIsReportedByTheNextFlush) {
  test::TempDir dir;
  // Opening /dev/full works but writes to it fail for lack of space, so the error appears at the
  // first batch and not when the log is opened.
  ASSERT_EQ(::symlink("/dev/full", dir.File("Fast_1").c_str()), 0);
  ScanLogStore store;
  ASSERT_EQ(store.OpenLogIn(dir.path(), "Fast_1"), 0);
  // The 201st call triggers the failing write of the first 200 records, yet it still returns a
  // slot. A scan therefore learns of the failure from FlushLog, not from NewRecord.
  for (int i = 0; i < 201; ++i) ASSERT_NE(store.NewRecord(), nullptr);
  EXPECT_EQ(store.FlushLog(), kErrorDiskFull);
  EXPECT_EQ(store.FlushLog(), 0);  // reported once; nothing new failed since
}

TEST(ScanLogStoreOpenTest, UnusableWhenTheFolderCannotBeMade) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("blocker"), {1}));
  ScanLogStore store;
  // A folder cannot be made below a regular file, so opening fails and the store stays closed. The
  // calls after it must cope with that state.
  EXPECT_NE(store.OpenLogIn(dir.File("blocker") + "/7/", "Fast_1"), 0);
  EXPECT_FALSE(store.IsOpen());
  EXPECT_EQ(store.NewRecord(), nullptr);
  std::vector<FoundFileRecord> list;
  EXPECT_EQ(store.ListChildren({0, 0}, list), 0);
  // A closed store makes a search return 0, where an open one returns 1 even if it was stopped
  // early; listing returns 0 in both cases.
  EXPECT_EQ(store.SearchByType("*.other", list), 0);
  EXPECT_TRUE(list.empty());
  // The folder is usable this time, so it is the name that is refused: it must be a plain file
  // name that cannot lead out of the folder or be empty.
  for (const char* bad : {"", "..", "a/b"}) EXPECT_EQ(store.OpenLogIn(dir.path(), bad), kErrorInvalidParameter) << bad;
}

TEST(LogNamesTest, FormatsKeepTheirPaddingRules) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  // Month, day and hour are written without padding and the minute is padded with a space to two
  // places, so 1, 5, 7 and 3 become \"157 3\". tm_mon counts from 0, which makes 0 the month 1.
  EXPECT_EQ(FormatLogName(LogKind::kFast, 2048, t), "Fast_2048_2026157 3");
  t.tm_mon = 11, t.tm_mday = 18, t.tm_hour = 16, t.tm_min = 45;
  EXPECT_EQ(FormatLogName(LogKind::kFileType, 0, t), "File_Type_0_202612181645");
  EXPECT_EQ(FormatLogName(LogKind::kProFat, 63, t), "Pro_Fat_63_202612181645");
  EXPECT_EQ(FormatLogName(LogKind::kProNtfs, -1, t), "Pro_Ntfs_-1_202612181645");
  // The name's ending decides what counts as a companion file, which keeps side files apart from
  // the main logs they belong to.
  EXPECT_TRUE(IsCompanionFileName("Fast_0_1_Relation"));
  EXPECT_FALSE(IsCompanionFileName("Fast_0_1"));
}

}  // namespace
}  // namespace palisade::scanlog
