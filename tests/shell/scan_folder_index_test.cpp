/*
 * Tests the index that remembers unfinished scans and the numbered folders holding their logs. The
 * index lives in a "config" file of an 8-byte counter followed by fixed-size records, and a save
 * goes through "config.tmp". The tests write such files byte by byte, load them with a
 * ScanFolderIndex and check what it finds, saves and deletes. A find can itself delete: a record
 * that no longer matches its volume or image goes together with its folder. The later tests make
 * sure that no record or path can lead outside the log folder.
 */
#include "shell/scan_folder_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/error_codes.h"
#include "platform/user_folders.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

// Uses lstat so that a symbolic link counts by itself, even when its target is gone. The tests on
// links depend on this to tell a removed link from a removed target.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The file inside makes a plain rmdir fail, so a folder that disappears was really emptied first.
void MakeFolderWithFile(const std::string& folder) {
  ASSERT_EQ(CreateFolderTree(folder), 0);
  ASSERT_TRUE(test::WriteFileBytes(folder + "/Fast_0_1", {1, 2, 3}));
}

// A 1120-byte record built field by field at the offsets of the file format.
std::vector<std::uint8_t> RawRecord(std::uint32_t drive, std::uint64_t start, std::uint64_t free,
                                    const std::u16string& image, const std::u16string& folder) {
  // The zero fill also ends both strings, as only their characters are written below. Each string
  // field has 520 bytes, or 260 units (80 to 600 and 600 to 1120). Nothing checks the length here,
  // so callers must pass at most 259 units to keep a terminator.
  std::vector<std::uint8_t> bytes(kIndexRecordBytes, 0);
  StoreLe32(bytes.data(), drive);
  StoreLe32(bytes.data() + 4, 0xDEADBEEF);  // alignment gap: never looked at
  StoreLe64(bytes.data() + 8, start);
  StoreLe64(bytes.data() + 16, 1000);
  // The five resume values take offsets 24 to 56 and get 100 to 104, all different, so two swapped
  // fields would be noticed.
  for (int i = 0; i < 5; ++i) StoreLe64(bytes.data() + 24 + 8 * i, 100 + i);
  StoreLe64(bytes.data() + 64, free);
  StoreLe64(bytes.data() + 72, 0);
  for (std::size_t i = 0; i < image.size(); ++i) StoreLe16(bytes.data() + 80 + 2 * i, image[i]);
  for (std::size_t i = 0; i < folder.size(); ++i) StoreLe16(bytes.data() + 600 + 2 * i, folder[i]);
  return bytes;
}

// Turns each byte into one unit, which is right for ASCII only.
std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

class ScanFolderIndexTest : public ::testing::Test {
 protected:
  // Writes the little-endian counter, then the records, then a number of filler bytes that stand
  // for a record cut off in the middle. Another name lets a test leave a temporary file in place
  // of the config.
  void WriteConfig(std::uint64_t counter, const std::vector<std::vector<std::uint8_t>>& records,
                   std::size_t tail = 0, const std::string& name = "config") {
    std::vector<std::uint8_t> bytes(8);
    StoreLe64(bytes.data(), counter);
    for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    bytes.resize(bytes.size() + tail, 0x5A);
    ASSERT_EQ(CreateFolderTree(base), 0);
    ASSERT_TRUE(test::WriteFileBytes(base + "/" + name, bytes));
  }

  test::TempDir dir;
  // Initialized from dir, which therefore has to be declared before it.
  std::string base = dir.File("ScanLog");
};

TEST_F(ScanFolderIndexTest, FirstRunNumbersFoldersFromOneAndClearsLeftOvers) {
  // A folder without a config to account for it: the counter still starts at 0, and the leftover
  // has to go once number 2 is handed out.
  MakeFolderWithFile(base + "/2");
  ScanFolderIndex index(base);
  EXPECT_EQ(index.ScanCounter(), 0u);
  index.StartNewScanFolder();
  EXPECT_EQ(index.GetScanFolder(), base + "/1/");
  index.StartNewScanFolder();
  EXPECT_EQ(index.GetScanFolder(), base + "/2/");
  // The number is reserved and the old folder cleared, but the new folder is not created yet. A
  // caller makes it before writing a log.
  EXPECT_FALSE(Exists(base + "/2"));
  // Each number handed out is saved at once: the next process, or one beside, goes on from it.
  ScanFolderIndex next(base);
  next.StartNewScanFolder();
  EXPECT_EQ(next.GetScanFolder(), base + "/3/");
  // The first index last handed out 2 itself. Getting 4 shows that it takes the counter from the
  // file again, where the other index has stored 3.
  index.StartNewScanFolder();
  EXPECT_EQ(index.GetScanFolder(), base + "/4/");
}

TEST_F(ScanFolderIndexTest, ConfigWithATornTailLoadsItsWholeRecords) {
  const std::u16string image = u"/img/card-\u00e9.img";
  // The file has 8 + 3 * 1120 + 100 bytes, so three whole records fit and the 100 bytes left over
  // are ignored.
  WriteConfig(12,
              {RawRecord(1, 2048, 777, u"", Wide(base + "/3/")), RawRecord(128, 0, 0, image, Wide(base + "/4/")),
               RawRecord(2, 63, 0, u"", Wide(base + "/12/"))},
              100);
  ScanFolderIndex index(base);
  EXPECT_EQ(index.ScanCounter(), 12u);
  ASSERT_EQ(index.Records().size(), 3u);
  const IndexRecord& first = index.Records()[0];
  EXPECT_EQ(first.driveNumber, 1u);
  EXPECT_EQ(first.volumeStart, 2048u);
  EXPECT_EQ(first.sectorCount, 1000u);
  EXPECT_EQ(first.position, (ResumePosition{100, 101, 102, 103, 104}));
  EXPECT_EQ(first.freeBytes, 777u);
  EXPECT_EQ(first.scanFolder, base + "/3/");
  // The single unit 00E9 becomes the two UTF-8 bytes C3 A9.
  EXPECT_EQ(index.Records()[1].imagePath, "/img/card-\xc3\xa9.img");

  // Saved again, every field lands where it was read from (the gap at offset 4 is written 0).
  ASSERT_EQ(index.SaveIndex(), 0);
  const std::vector<std::uint8_t> saved = test::ReadFileBytes(base + "/config");
  // The torn tail is not written back.
  ASSERT_EQ(saved.size(), 8 + 3 * kIndexRecordBytes);
  std::vector<std::uint8_t> expected = RawRecord(128, 0, 0, image, Wide(base + "/4/"));
  StoreLe32(expected.data() + 4, 0);
  // The second record covers bytes 1128 to 2247. Finding it unchanged there proves the field
  // offsets, the conversion back to UTF-16 and the order of the records.
  EXPECT_EQ(std::vector<std::uint8_t>(saved.begin() + 8 + 1120, saved.begin() + 8 + 2240), expected);
}

TEST_F(ScanFolderIndexTest, ShortOrMissingConfigGivesAnEmptyIndex) {
  ScanFolderIndex missing(base);
  EXPECT_TRUE(missing.Records().empty());
  ASSERT_EQ(CreateFolderTree(base), 0);
  // Three bytes are too few even for the counter, so the file is treated like a missing one.
  ASSERT_TRUE(test::WriteFileBytes(base + "/config", {1, 2, 3}));
  ScanFolderIndex shortFile(base);
  EXPECT_EQ(shortFile.ScanCounter(), 0u);
  EXPECT_TRUE(shortFile.Records().empty());
}

// A save stopped before its last step can leave only the temporary file. Loading takes it over
// under the final name, so neither counter nor records are lost.
TEST_F(ScanFolderIndexTest, LeftOverTempFileIsTakenWhenConfigIsMissing) {
  WriteConfig(5, {RawRecord(1, 0, 0, u"", Wide(base + "/5/"))}, 0, "config.tmp");
  ScanFolderIndex index(base);
  EXPECT_EQ(index.ScanCounter(), 5u);
  EXPECT_EQ(index.Records().size(), 1u);
  EXPECT_TRUE(Exists(base + "/config"));
  EXPECT_FALSE(Exists(base + "/config.tmp"));
}

TEST_F(ScanFolderIndexTest, FailedSaveLeavesTheOldConfigIntact) {
  WriteConfig(5, {RawRecord(1, 0, 0, u"", Wide(base + "/5/"))});
  const std::vector<std::uint8_t> before = test::ReadFileBytes(base + "/config");
  ScanFolderIndex index(base);
  // Changes the counter in memory only; the file keeps 5 until a save succeeds.
  index.SetScanCounter(9);
  // Something in the way of the new file: the save stops before it could replace anything.
  ASSERT_EQ(::mkdir((base + "/config.tmp").c_str(), 0700), 0);
  EXPECT_NE(index.SaveIndex(), 0);
  EXPECT_EQ(test::ReadFileBytes(base + "/config"), before);
  ASSERT_EQ(::rmdir((base + "/config.tmp").c_str()), 0);
  // The failed save has not lost the new counter, so trying again once the way is free is enough.
  ASSERT_EQ(index.SaveIndex(), 0);
  EXPECT_EQ(ScanFolderIndex(base).ScanCounter(), 9u);
  EXPECT_FALSE(Exists(base + "/config.tmp"));
}

TEST_F(ScanFolderIndexTest, ChangedFreeBytesDropTheRecordAndItsFolder) {
  // Recorded with 4096 free bytes; the volume is not mounted now, so it reports 0.
  WriteConfig(3, {RawRecord(1, 2048, 4096, u"", Wide(base + "/3/")), RawRecord(1, 4096, 0, u"", Wide(base + "/2/"))});
  MakeFolderWithFile(base + "/3");
  MakeFolderWithFile(base + "/2");
  ScanFolderIndex index(base);
  IndexRecord record;
  // A value no record has, to show that a failed search clears the caller's record and does not
  // leave old data in it.
  record.driveNumber = 99;
  // The place on the disk matches, but 4096 recorded free bytes against 0 now mean that the volume
  // has changed. Old logs would no longer fit it, so the search removes both the record and folder
  // 3.
  EXPECT_FALSE(index.FindDiskScan(1, 2048, 1000, "", record));
  EXPECT_EQ(record.driveNumber, 0u);
  EXPECT_FALSE(index.Resuming());
  EXPECT_FALSE(Exists(base + "/3"));
  ASSERT_EQ(index.Records().size(), 1u);

  // This record was stored with 0 free bytes, which equals what is reported now, so the scan can
  // be resumed and its folder stays.
  ASSERT_TRUE(index.FindDiskScan(1, 4096, 1000, "", record));
  EXPECT_TRUE(index.Resuming());
  EXPECT_EQ(index.GetScanFolder(), base + "/2/");
  // The last of the five resume values, 100 + 4.
  EXPECT_EQ(record.position.filesFound, 104u);
  EXPECT_TRUE(Exists(base + "/2/Fast_0_1"));
}

TEST_F(ScanFolderIndexTest, ImageIsFoundUntilItIsRewritten) {
  const std::string image = dir.File("card.img");
  const std::string IMAGE = dir.File("CARD.img");
  ASSERT_TRUE(test::WriteFileBytes(image, std::vector<std::uint8_t>(4096, 0)));
  ASSERT_TRUE(test::WriteFileBytes(IMAGE, std::vector<std::uint8_t>(4096, 0)));
  {
    ScanFolderIndex index(base);
    index.StartNewScanFolder();
    const std::string folder = index.GetScanFolder();
    // Has to come after StartNewScanFolder, which clears whatever already has the new number.
    MakeFolderWithFile(folder);
    ASSERT_EQ(index.SaveScanPosition("", kImageDriveNumber, 0, 8, ResumePosition{0, 8, 4, 4, 2}, folder, image), 0);
  }
  // A new index after the first one is gone, so what it finds can only have come from the saved
  // file.
  ScanFolderIndex index(base);
  IndexRecord record;
  EXPECT_FALSE(index.FindImageScan(IMAGE, record));  // letter case makes another image
  ASSERT_TRUE(index.FindImageScan(image, record));
  EXPECT_EQ(record.scanFolder, base + "/1/");
  EXPECT_EQ(record.position.extentDone, 4u);
  EXPECT_EQ(record.imageWriteTime, FileWriteTime(image));
  // This is the number of 100 ns steps between the start of FILETIME in 1601 and 1970, so a Unix
  // time stored without conversion would fail here.
  EXPECT_GT(record.imageWriteTime, 116444736000000000u);  // after 1970 in FILETIME units

  // Saving again updates the position only.
  ASSERT_EQ(index.SaveScanPosition("", kImageDriveNumber, 0, 8, ResumePosition{0, 0, 0, 8, 3}, "ignored", image), 0);
  ASSERT_EQ(ScanFolderIndex(base).Records().size(), 1u);
  EXPECT_EQ(ScanFolderIndex(base).Records()[0].scanFolder, base + "/1/");

  // Leaves the access time alone and sets the write time to one billion seconds after 1970. The
  // content stays the same, so the write time alone decides that the image counts as rewritten.
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
  // As with a changed volume, the search itself removes the record and the folder of the old logs.
  EXPECT_FALSE(index.FindImageScan(image, record));
  EXPECT_FALSE(Exists(base + "/1"));
  EXPECT_TRUE(index.Records().empty());
}

TEST_F(ScanFolderIndexTest, DeleteStaysInsideTheScanLogFolder) {
  const std::string outside = dir.File("precious");
  MakeFolderWithFile(outside);
  MakeFolderWithFile(base + "/7");
  // Links inside a scan folder and as a scan folder are removed as links.
  ASSERT_EQ(::symlink(outside.c_str(), (base + "/7/link").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (base + "/8").c_str()), 0);
  WriteConfig(8, {RawRecord(1, 0, 0, u"", Wide(outside + "/")), RawRecord(2, 0, 0, u"", Wide(base + "/7/")),
                  RawRecord(3, 0, 0, u"", Wide(base + "/7/"))});
  ScanFolderIndex index(base);

  EXPECT_EQ(index.DeleteScanFolder(outside + "/"), kErrorAccessDenied);
  // The path begins with the log folder but leaves it through "..", so comparing the beginning of
  // the text is not enough.
  EXPECT_EQ(index.DeleteScanFolder(base + "/../precious/"), kErrorAccessDenied);
  // The log folder itself is refused too; deleting it would take the config and the logs of all
  // scans.
  EXPECT_EQ(index.DeleteScanFolder(base + "/"), kErrorAccessDenied);
  // Only the link named 8 goes. Following it would empty the folder it points to, which the check
  // for Fast_0_1 below would reveal.
  EXPECT_EQ(index.DeleteScanFolder(base + "/8/"), 0);
  EXPECT_EQ(index.DeleteScanFolder(base + "/7/"), 0);
  EXPECT_TRUE(Exists(outside + "/Fast_0_1"));
  EXPECT_FALSE(Exists(base + "/7"));
  EXPECT_FALSE(Exists(base + "/8"));
  EXPECT_TRUE(Exists(base + "/config"));
  // The outside record was dropped by the first call, one of the two "/7/" records by the last.
  ASSERT_EQ(index.Records().size(), 1u);
  // Two records share folder 7, and one call removes just the first of them, that of drive 2.
  EXPECT_EQ(index.Records()[0].driveNumber, 3u);
  // A folder that is already gone counts as deleted.
  EXPECT_EQ(index.DeleteScanFolder(base + "/99/"), 0);
}

// A damaged or planted "config": a scan folder elsewhere, one that climbs out with "..", and one
// that is a link out of the ScanLog folder. A resume must never write its logs there.
TEST_F(ScanFolderIndexTest, RecordsNamingAFolderOutsideAreIgnoredAndListed) {
  const std::string outside = dir.File("etc");
  MakeFolderWithFile(outside);
  ASSERT_EQ(CreateFolderTree(base), 0);
  // The text of this path looks fine, as it is a plain number below the log folder. Only a look at
  // the disk shows that it is a link.
  ASSERT_EQ(::symlink(outside.c_str(), (base + "/5").c_str()), 0);
  WriteConfig(5, {RawRecord(1, 0, 0, u"", Wide(outside + "/")), RawRecord(2, 0, 0, u"", Wide(base + "/../etc/")),
                  RawRecord(3, 0, 0, u"", Wide(base + "/5/")), RawRecord(4, 0, 0, u"", Wide(base + "/3/")),
                  RawRecord(5, 0, 0, u"", Wide(base + "/"))});
  ScanFolderIndex index(base);
  ASSERT_EQ(index.Records().size(), 1u);
  // Folder 3 does not exist on disk, yet its record stays: a record is ignored for where its
  // folder lies, not because the folder is absent. The last record fails because it names the log
  // folder itself.
  EXPECT_EQ(index.Records()[0].driveNumber, 4u);
  ASSERT_EQ(index.IgnoredRecords().size(), 4u);
  // The entry contains the refused path, so a user can be told which folder was meant.
  EXPECT_NE(index.IgnoredRecords()[0].find(outside), std::string::npos);
  IndexRecord record;
  EXPECT_FALSE(index.FindDiskScan(3, 0, 1000, "", record));
  EXPECT_TRUE(index.FindDiskScan(4, 0, 1000, "", record));
  // The next save leaves them out; what lies outside is untouched.
  ASSERT_EQ(index.SaveIndex(), 0);
  EXPECT_EQ(ScanFolderIndex(base).Records().size(), 1u);
  EXPECT_TRUE(ScanFolderIndex(base).IgnoredRecords().empty());
  EXPECT_TRUE(Exists(outside + "/Fast_0_1"));
}

TEST_F(ScanFolderIndexTest, FindLogTakesTheMainFileOfAPrefix) {
  const std::string folder = base + "/4/";
  ASSERT_EQ(CreateFolderTree(folder), 0);
  // The three names beginning with "Fast_" differ only in their endings, and a folder is listed in
  // no fixed order, so the main file has to be chosen by its name. The hidden file and the one
  // with the longer prefix must not match "Fast_".
  for (const char* name : {"Fast_0_2026121816 5_Relation", "Fast_0_2026121816 5_DirInfo", ".Fast_hidden",
                           "Pro_Fat_0_2026121816 5", "Fast_0_2026121816 5"}) {
    ASSERT_TRUE(test::WriteFileBytes(folder + name, {}));
  }
  ScanFolderIndex index(base);
  std::string name = "unchanged";
  ASSERT_EQ(index.FindLogInScanFolder("Fast_", name, folder), 0);
  EXPECT_EQ(name, "Fast_0_2026121816 5");
  ASSERT_EQ(index.FindLogInScanFolder("Pro_Fat_", name, folder), 0);
  EXPECT_EQ(name, "Pro_Fat_0_2026121816 5");
  // No match is not an error: the call returns 0 and leaves the name as it was. A caller has to
  // set the name beforehand to notice this.
  name = "unchanged";
  ASSERT_EQ(index.FindLogInScanFolder("Pro_Ntfs_", name, folder), 0);
  EXPECT_EQ(name, "unchanged");
  // A folder that does not exist is reported, unlike one without a matching file.
  EXPECT_EQ(index.FindLogInScanFolder("Fast_", name, base + "/5/"), kErrorFileNotFound);
}

TEST(IndexRecordTest, PathsThatAreNotUtf8SurviveAndLongOnesDoNotFit) {
  IndexRecord record;
  // Mixes bytes that are not valid UTF-8 with a character of one UTF-16 unit and one that needs a
  // surrogate pair.
  record.imagePath = std::string("/media/\xff\xfe raw \xe2\x82\xac \xf0\x9f\x93\xb7.img");
  record.scanFolder = "/s/1/";
  std::array<std::uint8_t, kIndexRecordBytes> bytes{};
  record.EncodeTo(bytes);
  // "/media/" fills units 0 to 6, so the byte FF is unit 7. An invalid byte is stored as DC00 plus
  // its value, a lone low surrogate that valid text never contains, so decoding can turn it back
  // into the same byte.
  EXPECT_EQ(LoadLe16(bytes.data() + 80 + 2 * 7), 0xDCFF);
  EXPECT_EQ(IndexRecord::DecodeFrom(bytes), record);
  EXPECT_TRUE(record.Fits());
  record.imagePath = "/" + std::string(258, 'a');
  // The slash and 258 letters make 259 units, which with the terminator fill the field of 260
  // exactly. One more letter leaves no room for the terminator.
  EXPECT_TRUE(record.Fits());
  record.imagePath += "a";
  EXPECT_FALSE(record.Fits());
}

}  // namespace
}  // namespace palisade
