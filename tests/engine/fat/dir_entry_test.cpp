// Directory entries: names, long names, timestamps and the plausibility tests, on byte fixtures.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "engine/exfat/entry_set.h"
#include "engine/fat/dir_entry.h"
#include "engine/fat/dir_plausibility.h"
#include "engine/fat/dir_walker.h"
#include "engine/fat/first_letter.h"
#include "engine/fat/long_name.h"
#include "tests/support/test_support.h"

namespace palisade::fat {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs a FAT date: years since 1980 from bit 9, month from bit 5, day in the low five bits.
// Date(2021, 6, 15) is 41 << 9 | 6 << 5 | 15 = 0x52CF. Nothing is range-checked, which lets the
// tests build dates that do not exist, such as month 13.
constexpr std::uint16_t Date(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Packs a FAT time: hour from bit 11, minute from bit 5, seconds halved. 10:17:42 becomes 10 << 11
// | 17 << 5 | 21 = 0x5235. An odd second is lost, since 43 also halves to 21.
constexpr std::uint16_t Time(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// A live archive file entry dated 2021-06-15 10:17:42 with an 11-byte name ("README  TXT").
Bytes ShortEntry(const char* name11, std::uint8_t attributes = kAttrArchive, std::uint32_t size = 1234,
                 std::uint16_t cluster = 7) {
  Bytes e(32, 0);
  // Copies exactly 11 bytes and looks for no terminator, so a shorter name must be padded with
  // spaces by the caller.
  std::memcpy(e.data(), name11, 11);
  e[11] = attributes;
  e[13] = 57;
  // Creation, access and write stamps all differ (10:17:42, the 16th, 10:17:44), so a decoder that
  // reads the wrong field gives a wrong time in the Timestamps test.
  StoreLe16(&e[14], Time(10, 17, 42));
  StoreLe16(&e[16], Date(2021, 6, 15));
  StoreLe16(&e[18], Date(2021, 6, 16));
  StoreLe16(&e[22], Time(10, 17, 44));
  StoreLe16(&e[24], Date(2021, 6, 15));
  // Only the low 16 bits of the first cluster are set; the high half at offset 20 stays zero.
  StoreLe16(&e[26], cluster);
  StoreLe32(&e[28], size);
  return e;
}

// The long-name entries of text (last part first, as on disk) for the short name's checksum.
Bytes LongEntries(const std::u16string& text, const Bytes& shortEntry) {
  // Byte offsets of the 13 UTF-16 units in a long-name entry. They lie in runs of five, six and
  // two because the attribute, checksum and cluster fields sit between them.
  static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const std::uint8_t checksum = LfnChecksum(std::span<const std::uint8_t, 11>(shortEntry.data(), 11));
  // Rounds up to whole parts of 13 units: 13 units give 1 part, 40 give 4, and 248 to 255 give 20.
  // Empty text gives no entries.
  const std::size_t parts = (text.size() + 12) / 13;
  Bytes out;
  // Tests p before decrementing it, so the unsigned counter runs from parts - 1 down to 0 without
  // wrapping inside the body.
  for (std::size_t p = parts; p-- > 0;) {
    Bytes e(32, 0);
    // Ordinals count from 1, and 0x40 marks the name's last part, which is written first. Four
    // parts therefore start with 0x44, 3, 2, 1.
    e[0] = static_cast<std::uint8_t>((p + 1) | (p + 1 == parts ? 0x40 : 0));
    e[11] = kAttrLongName;
    e[13] = checksum;
    for (std::size_t i = 0; i < 13; ++i) {
      const std::size_t at = p * 13 + i;
      // One zero unit ends the text and 0xFFFF fills the rest. For 40 units the last part holds
      // one character, the zero and eleven fillers. A text that fills its parts exactly, such as
      // one of 13 units, gets no zero at all.
      const char16_t unit = at < text.size() ? text[at] : (at == text.size() ? 0 : 0xFFFF);
      StoreLe16(&e[kOffsets[i]], unit);
    }
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

DirEntry Decode(const Bytes& bytes) {
  DirEntry e;
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
  // decode the test is marked failed but runs on with whatever e holds.
  EXPECT_TRUE(DecodeDirEntry(bytes, e));
  return e;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every name the walk hands out, in order.
std::vector<std::string> WalkNames(const Bytes& block, WalkEnd* end = nullptr) {
  // A new buffer for each walk, so a long name left pending at the end of one block cannot attach
  // itself to an entry of the next case.
  LongNameBuffer names;
  std::vector<std::string> out;
  const WalkEnd e = WalkDirectoryBlock(block, names, [&](const WalkedEntry& w) {
    out.push_back(w.name);
    return true;
  });
  if (end != nullptr) *end = e;
  return out;
}

TEST(DirEntryTest, ShortNamesKeepTheCaseAVfatMountShows) {
  struct Case {
    // The raw 11 name bytes. A literal is split where a letter from A to F follows a hex escape,
    // because "\x05BC" would otherwise be read as one long escape.
    const char* bytes;
    std::uint8_t attributes;
    std::uint8_t caseBits;
    const char* expected;
  };
  const Case cases[] = {
      {"README  TXT", kAttrArchive, 0, "README.TXT"},
      {"README  TXT", kAttrArchive, kCaseLowerBase, "readme.TXT"},
      {"README  TXT", kAttrArchive, kCaseLowerExtension, "README.txt"},
      {"README  TXT", kAttrArchive, kCaseLowerBase | kCaseLowerExtension, "readme.txt"},
      {"MAKEFILE   ", kAttrArchive, 0, "MAKEFILE"},
      {"A       B  ", kAttrArchive, 0, "A.B"},
      {"\xE5OTO    JPG", kAttrArchive, 0, "_OTO.JPG"},
      {"\xE5OTO    JPG", kAttrArchive, kCaseLowerBase, "_oto.JPG"},
      {"\x05" "BC     TXT", kAttrArchive, kCaseLowerBase, "\xCF\x83" "bc.TXT"},  // 0x05 stands for 0xE5, sigma in CP437
      {"CAF\x82    TXT", kAttrArchive, 0, "CAF\xC3\xA9.TXT"},                  // CP437 0x82 is e-acute
      {"PHOTOS  JPG", kAttrFolder, 0, "PHOTOS"},                                // folders take no extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Bytes raw = ShortEntry(c.bytes, c.attributes);
    raw[12] = c.caseBits;
    EXPECT_EQ(ShortName(Decode(raw)), c.expected);
  }
}

// A folder's other entries tell a deleted short name's first letter only when they are certain.
TEST(DirEntryTest, LostFirstLetterIsInferredFromTheFolderWhenCertain) {
  struct Sibling {
    const char* bytes;
    const char16_t* longName;  // deleted entries tell their letter through a long name
  };
  struct Case {
    const char* name;
    std::vector<Sibling> folder;
    std::uint8_t caseBits;
    const char* expected;
  };
  const Case cases[] = {
      {"certain", {{"IMG_0012JPG", nullptr}, {"IMG_0014JPG", nullptr}}, 0, "IMG_0013.JPG"},
      {"certain, lower case", {{"IMG_0012JPG", nullptr}, {"IMG_0014JPG", nullptr}}, kCaseLowerBase, "img_0013.JPG"},
      {"one live, one deleted with a long name", {{"IMG_0012JPG", nullptr}, {"\xE5MG_0014JPG", u"img_0014.jpg"}}, 0,
       "IMG_0013.JPG"},
      {"two letters seen", {{"IMG_0012JPG", nullptr}, {"IMG_0014JPG", nullptr}, {"JMG_0015JPG", nullptr}}, 0,
       "_MG_0013.JPG"},
      {"one sibling only", {{"IMG_0012JPG", nullptr}, {"DSC_0014JPG", nullptr}}, 0, "_MG_0013.JPG"},
      {"different lengths", {{"IMG_012 JPG", nullptr}, {"IMG_01  JPG", nullptr}}, 0, "_MG_0013.JPG"},
      {"deleted siblings without long names", {{"\xE5MG_0012JPG", nullptr}, {"\xE5MG_0014JPG", nullptr}}, 0,
       "_MG_0013.JPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Evidence is gathered per folder, so each case starts empty. The deleted entry under test is
    // never added to it.
    FirstLetterEvidence folder;
    for (const Sibling& sibling : c.folder) {
      const Bytes raw = ShortEntry(sibling.bytes);
      std::string longName;
      if (sibling.longName != nullptr) longName = NameFromUnits(std::u16string_view(sibling.longName));
      folder.Add(Decode(raw), longName);
    }
    Bytes deleted = ShortEntry("\xE5MG_0013JPG");
    // The inferred letter must follow the entry's own case bits like the rest of the base name:
    // img_0013 with the lower-base bit, IMG_0013 without it.
    deleted[12] = c.caseBits;
    EXPECT_EQ(ShortNameIn(Decode(deleted), folder), c.expected);
  }
}

TEST(DirEntryTest, Timestamps) {
  Bytes raw = ShortEntry("README  TXT");
  DirEntry e = Decode(raw);
  // 2021-06-15 10:17:44, minute 17.
  EXPECT_EQ(DecodeWriteTime(e), CalendarToFileTime(2021, 6, 15, 10, 17, 44, 0));
  // FAT keeps no time of day for the last access, so the result is midnight of the stored date.
  EXPECT_EQ(DecodeAccessDate(e), CalendarToFileTime(2021, 6, 16, 0, 0, 0, 0));
  // 57 hundredths: 50 ms.
  EXPECT_EQ(DecodeCreationTime(e), CalendarToFileTime(2021, 6, 15, 10, 17, 42, 50));
  // 157 hundredths: one more second and 50 ms.
  e.creationHundredths = 157;
  // The hundredths field can pass 99 because creation seconds are stored in steps of two and the
  // odd second is kept here: 42 plus the carried 1 gives 43.
  EXPECT_EQ(DecodeCreationTime(e), CalendarToFileTime(2021, 6, 15, 10, 17, 43, 50));
  // Known value: 2021-06-15 10:17:44 is 132682258640000000 in 100 ns units since 1601.
  EXPECT_EQ(CalendarToFileTime(2021, 6, 15, 10, 17, 44, 0), 132682258640000000ull);
  // Pins both ends of the range for live entries to calendar dates. The plausibility rows dated
  // 1985 and 2050-01-02 lie just outside this range and depend on it.
  EXPECT_EQ(CalendarToFileTime(1990, 1, 1, 0, 0, 0, 0), kEarliestLiveTime);
  EXPECT_EQ(CalendarToFileTime(2050, 1, 1, 0, 0, 0, 0), kLatestLiveTime);
  // Dates that do not convert give 0.
  e.writeDate = Date(2021, 2, 29);
  EXPECT_EQ(DecodeWriteTime(e), 0u);
  // The same day in a leap year converts, which shows that the refusal above comes from the
  // calendar and not from day 29 itself.
  e.writeDate = Date(2020, 2, 29);
  EXPECT_NE(DecodeWriteTime(e), 0u);
  // Month 13 fits the four-bit field, so it can turn up on a disk and has to be refused when
  // decoded.
  e.writeDate = Date(2021, 13, 1);
  EXPECT_EQ(DecodeWriteTime(e), 0u);
  // Puts a valid date back first, so the zeros that follow can only come from the time field.
  e.writeDate = Date(2021, 1, 1);
  // The five-bit hour field can hold values up to 31, so 24 can be stored although no such hour
  // exists.
  e.writeTime = 24 << 11;
  EXPECT_EQ(DecodeWriteTime(e), 0u);
  e.writeTime = 31;  // 62 seconds
  EXPECT_EQ(DecodeWriteTime(e), 0u);
  e.accessDate = 0;
  EXPECT_EQ(DecodeAccessDate(e), 0u);
}

TEST(DirEntryTest, LfnChecksumOfKnownName) {
  // The checksum the long name of "Fragmented long name.bin" carries on a mkfs.vfat volume.
  const std::uint8_t name[11] = {'F', 'R', 'A', 'G', 'M', 'E', '~', '1', 'B', 'I', 'N'};
  std::uint8_t sum = 0;
  // Recomputes the checksum independently: rotate the 8-bit sum right by one, then add the next
  // byte, dropping any carry. F gives 0x46; R gives 0x23 + 0x52 = 0x75; A gives 0x80 + 0x3A + 0x41
  // = 0xFB.
  for (std::uint8_t b : name) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + b);
  EXPECT_EQ(LfnChecksum(name), sum);
  const std::uint8_t zeros[11] = {};
  // Pins the starting value: rotating zero and adding zero stays zero, while any other start would
  // leave a nonzero sum.
  EXPECT_EQ(LfnChecksum(zeros), 0);
}

TEST(LongNameTest, FortyCharactersOverFourEntriesReplaceTheShortName) {
  const std::u16string text = u"A forty character long name for a photo.";
  // The entry count below depends on this length: three full parts take 39 units and the fortieth
  // needs a part of its own.
  ASSERT_EQ(text.size(), 40u);
  const Bytes shortEntry = ShortEntry("AFORTY~1   ");
  const Bytes lfn = LongEntries(text, shortEntry);
  ASSERT_EQ(lfn.size(), 4u * 32);
  // NEXT.TXT shows that the long name is used up by the short entry it belongs to and does not
  // carry over to the one behind it.
  EXPECT_EQ(WalkNames(Concat({lfn, shortEntry, ShortEntry("NEXT    TXT")})),
            (std::vector<std::string>{"A forty character long name for a photo.", "NEXT.TXT"}));
  EXPECT_TRUE(IsFatDirectoryUnit(Concat({lfn, shortEntry}).data(), 5 * 32));
}

TEST(LongNameTest, NonAsciiCharacters) {
  const Bytes shortEntry = ShortEntry("FOTO~1  JPG");
  // The emoji is a surrogate pair in UTF-16, so two units have to be joined into one four-byte
  // UTF-8 character rather than converted one by one.
  EXPECT_EQ(WalkNames(Concat({LongEntries(u"Fot\u00f6 \U0001F600.jpg", shortEntry), shortEntry})),
            (std::vector<std::string>{"Fot\xC3\xB6 \xF0\x9F\x98\x80.jpg"}));
}

// Names of 248 to 255 characters take 20 long-name entries, live or deleted; the folder goes on
// behind them. A chain of more parts than any name has is dropped, not the folder.
TEST(LongNameTest, TwentyPartNamesAreReadAndLongerChainsDropped) {
  const auto deleteAll = [](Bytes run) {
    // The mark overwrites byte 0 of every entry. In long-name parts that is the ordinal with its
    // 0x40 flag, so a deleted chain can only be put together from the order of its entries.
    for (std::size_t at = 0; at < run.size(); at += 32) run[at] = kDeletedMark;
    return run;
  };
  const Bytes shortEntry = ShortEntry("LONGNA~1TXT");
  const Bytes next = ShortEntry("NEXT    TXT");
  // 248 is the shortest length that needs 20 parts, as 19 parts hold 247 units; 255 is the longest
  // name allowed.
  for (const std::size_t length : {248u, 255u}) {
    SCOPED_TRACE(length);
    std::u16string text(length - 4, u'n');
    text += u".txt";
    const Bytes lfn = LongEntries(text, shortEntry);
    ASSERT_EQ(lfn.size(), 20u * 32);
    const std::string expected = std::string(length - 4, 'n') + ".txt";
    const Bytes live = Concat({lfn, shortEntry, next});
    EXPECT_EQ(WalkNames(live), (std::vector<std::string>{expected, "NEXT.TXT"}));
    EXPECT_TRUE(IsFatDirectoryUnit(live.data(), live.size()));
    // The long name must survive although the short entry's first byte is now the deleted mark, so
    // the checksum stored in the parts no longer matches the name bytes as they stand.
    const Bytes deleted = Concat({deleteAll(Concat({lfn, shortEntry})), next});
    EXPECT_EQ(WalkNames(deleted), (std::vector<std::string>{expected, "NEXT.TXT"}));
    EXPECT_TRUE(IsFatDirectoryUnit(deleted.data(), deleted.size()));
  }
  // 21 deleted parts: the short entry keeps its short name and the walk goes on.
  Bytes part = deleteAll(LongEntries(u"abcdefghijklm", shortEntry));
  Bytes twentyOne;
  // Repeats one full part. With the ordinals overwritten, nothing but the count tells these copies
  // from a real chain.
  for (int i = 0; i < 21; ++i) twentyOne.insert(twentyOne.end(), part.begin(), part.end());
  WalkEnd end;
  EXPECT_EQ(WalkNames(Concat({twentyOne, deleteAll(shortEntry), next}), &end),
            (std::vector<std::string>{"_ONGNA~1.TXT", "NEXT.TXT"}));
  // The walk has to reach the end of the block; the overlong chain must not be taken for the end
  // of the folder.
  EXPECT_EQ(end, WalkEnd::kBlockDone);
}

TEST(LongNameTest, ImplausibleEntryAndDotEntriesDropAPendingName) {
  const Bytes shortEntry = ShortEntry("PIC     JPG");
  const Bytes lfn = LongEntries(u"Holiday picture.jpg", shortEntry);
  Bytes bad = ShortEntry("BAD     TXT");
  bad[11] = 0x40;  // an attribute bit above 0x20
  // BAD.TXT is not handed out, and it still clears the pending name: PIC.JPG appears under its
  // short name, not as "Holiday picture.jpg".
  EXPECT_EQ(WalkNames(Concat({lfn, bad, shortEntry})), (std::vector<std::string>{"PIC.JPG"}));
  Bytes dot = ShortEntry(".          ", kAttrFolder, 0);
  Bytes dotdot = ShortEntry("..         ", kAttrFolder, 0, 0);
  // The walk hands out "." but not "..", and the long name in front of the pair does not reach
  // PIC.JPG.
  EXPECT_EQ(WalkNames(Concat({lfn, dot, dotdot, shortEntry})), (std::vector<std::string>{".", "PIC.JPG"}));
  // The walk ends at an end entry.
  WalkEnd end;
  // An entry starting with a zero byte ends the directory, so the valid entry behind it must not
  // be listed.
  EXPECT_TRUE(WalkNames(Concat({Bytes(32, 0), shortEntry}), &end).empty());
  EXPECT_EQ(end, WalkEnd::kDirectoryEnd);
}

TEST(PlausibilityTest, SingleEntries) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool expected;
  };
  // Works on a copy and returns it, so calls can be nested to change several bytes while the
  // shared base entry stays as it was.
  auto with = [](Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
  };
  // Sets the creation, access and write dates together, so a row does not depend on which of them
  // the test under examination looks at.
  auto dated = [](Bytes b, std::uint16_t date) {
    StoreLe16(&b[16], date);
    StoreLe16(&b[18], date);
    StoreLe16(&b[24], date);
    return b;
  };
  const Bytes file = ShortEntry("README  TXT");
  const Bytes label = [] {
    Bytes b = ShortEntry("MY CARD    ", kAttrVolumeLabel, 0, 0);
    return b;
  }();
  // Entries of attribute 0 face stricter tests than archive files: a reserved case bit passes with
  // the archive bit and fails without it. Deleted entries are let off some rules for live ones,
  // such as the date range and a folder's zero size. Bytes 0xAF and 0x53 form the date 0x53AF,
  // whose month field is 13. Ordinals 0x54 and 0x55 are 20 and 21 with the last-part flag.
  const Case cases[] = {
      {"live archive file", file, true},
      {"read-only file without the archive bit", with(file, 11, 0x01), true},
      {"file of attribute 0", with(file, 11, 0), true},
      {"deleted file of attribute 0", with(with(file, 11, 0), 0, kDeletedMark), true},
      {"attribute 0 with a reserved case bit", with(with(file, 11, 0), 12, 0x01), false},
      {"attribute 0 with 200 hundredths", with(with(file, 11, 0), 13, 200), false},
      {"attribute 0 without a write date", with(with(with(file, 11, 0), 24, 0), 25, 0), false},
      {"attribute 0 with a creation date of month 13", with(with(with(file, 11, 0), 16, 0xAF), 17, 0x53), false},
      {"attribute 0, data but no cluster", with(with(file, 11, 0), 26, 0), false},
      {"archive file with a reserved case bit", with(file, 12, 0x01), true},
      {"live file dated 1985", dated(file, Date(1985, 3, 1)), false},
      {"the same entry deleted", with(dated(file, Date(1985, 3, 1)), 0, kDeletedMark), true},
      {"live file dated 2050-01-02", dated(file, Date(2050, 1, 2)), false},
      {"empty file with a cluster", ShortEntry("EMPTY   TXT", kAttrArchive, 0, 5), false},
      {"empty file without cluster", ShortEntry("EMPTY   TXT", kAttrArchive, 0, 0), true},
      {"volume label", label, true},
      {"volume label with a size", with(label, 28, 1), false},
      {"system and label bits", ShortEntry("X       TXT", 0x0C, 0, 0), false},
      {"read-only folder", ShortEntry("DIR        ", kAttrFolder | kAttrReadOnly, 0), false},
      {"live folder with a size", ShortEntry("DIR        ", kAttrFolder, 10), false},
      {"deleted folder with a size", with(ShortEntry("DIR        ", kAttrFolder, 10), 0, kDeletedMark), true},
      {"attribute above 0x3F", with(file, 11, 0x60), false},
      {"lowercase in the name", ShortEntry("readme  TXT"), false},
      {"star in the name", ShortEntry("READ*   TXT"), false},
      {"high bytes allowed", ShortEntry("\x80\x81" "EADME  TXT"), true},
      {"long-name ordinal 20", with(with(Bytes(32, 0x41), 11, kAttrLongName), 0, 0x54), true},
      {"long-name ordinal 21", with(with(Bytes(32, 0x41), 11, kAttrLongName), 0, 0x55), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.bytes;
    // Selects rows by the start of their name, so renaming the long-name rows would skip this
    // step. Their 0x41 filler would then leave cluster 0x4141 in the entry.
    if (std::string(c.name).rfind("long-name", 0) == 0) {
      StoreLe16(&bytes[26], 0);  // long-name entries carry cluster 0
    }
    EXPECT_EQ(IsPlausibleDirEntry(Decode(bytes), nullptr), c.expected);
  }
}

// An entry without the archive bit must fit the volume it lies on, when that is known.
TEST(PlausibilityTest, EntriesWithoutTheArchiveBitFitTheirVolume) {
  Bytes plain = ShortEntry("PHOTO   JPG", 0, 5000, 300);
  // Bounds of 1000 for the cluster and 2,048,000 bytes for the size. Below, cluster 1001 and a
  // size one byte over the limit are each refused.
  const VolumeBounds volume{1000, 1000 * 2048};
  EXPECT_TRUE(IsPlausibleDirEntry(Decode(plain), nullptr, volume));
  EXPECT_FALSE(IsPlausibleDirEntry(Decode(ShortEntry("PHOTO   JPG", 0, 5000, 1001)), nullptr, volume));
  // The entry just refused passes when no bounds are given, so only the volume check can have
  // turned it down.
  EXPECT_TRUE(IsPlausibleDirEntry(Decode(ShortEntry("PHOTO   JPG", 0, 5000, 1001)), nullptr));
  StoreLe32(&plain[28], 1000 * 2048 + 1);
  EXPECT_FALSE(IsPlausibleDirEntry(Decode(plain), nullptr, volume));
  // The size is still one byte too large here; the attribute is the only change, and it alone
  // turns the answer round.
  plain[11] = kAttrArchive;  // the archive bit keeps its entry as before
  EXPECT_TRUE(IsPlausibleDirEntry(Decode(plain), nullptr, volume));
}

TEST(PlausibilityTest, DirectoryUnits) {
  const Bytes file = ShortEntry("README  TXT");
  const Bytes dot = ShortEntry(".          ", kAttrFolder, 0, 9);
  const Bytes dotdot = ShortEntry("..         ", kAttrFolder, 0, 0);
  const Bytes shortEntry = ShortEntry("PIC     JPG");
  const Bytes lfn = LongEntries(u"Holiday picture.jpg", shortEntry);
  Bytes wrongChecksum = lfn;
  // Changes the checksum in the first entry only, so the chain's two parts now disagree with each
  // other as well as with the short name.
  wrongChecksum[13] ^= 1;
  // The entry's first 16 bytes twice: plausible field by field, but a fill pattern.
  Bytes fill = file;
  std::copy_n(file.begin(), 16, fill.begin() + 16);
  // Makes sure the fill row below fails because of the repetition and not because one of the
  // copied fields is implausible.
  ASSERT_TRUE(IsPlausibleDirEntry(Decode(fill), nullptr));
  Bytes noCreation = file;
  StoreLe16(&noCreation[16], 0);
  Bytes spaceInside = ShortEntry("READ ME TXT");
  Bytes loneLead = ShortEntry("\x81" "EADME  TXT");
  Bytes deletedAfterLfn = shortEntry;
  // Only the short entry is marked; its long-name parts stay live. This mixed state must be
  // accepted even though the checksum no longer fits the changed first byte.
  deletedAfterLfn[0] = kDeletedMark;
  const Bytes plain = ShortEntry("PLAIN   TXT", 0);
  const Bytes readOnly = ShortEntry("LOCKED  TXT", kAttrReadOnly);
  Bytes reservedCase = plain;
  reservedCase[12] = 0x20;

  struct Case {
    const char* name;
    Bytes block;
    bool expected;
  };
  // A unit needs at least one entry, so zeros alone fail, and after the end entry every byte must
  // be zero, so one stray 1 fails. A chain may run off the end of the block, as a directory goes
  // on in the next one. Lengths need not be 512: a block under 32 bytes holds no whole entry and
  // passes whatever its content.
  const Case cases[] = {
      {"512 zero bytes", Bytes(512, 0), false},
      {"dot pair then zeros", Concat({dot, dotdot, Bytes(512 - 64, 0)}), true},
      {"file then zeros", Concat({file, Bytes(480, 0)}), true},
      {"files of attribute 0 and 1 then zeros", Concat({plain, readOnly, Bytes(448, 0)}), true},
      {"attribute 0 with a reserved case bit first", Concat({reservedCase, Bytes(480, 0)}), false},
      {"zeros then a stray byte", Concat({file, Bytes(479, 0), Bytes(1, 1)}), false},
      {"long name with its short entry", Concat({lfn, shortEntry, Bytes(512 - 4 * 32, 0)}), true},
      {"long name whose checksum is wrong", Concat({wrongChecksum, shortEntry}), false},
      {"long name before a deleted short entry", Concat({lfn, deletedAfterLfn}), true},
      {"long name cut by the block end", lfn, true},
      {"repeating fill pattern", Concat({file, fill}), false},
      {"creation time that does not convert", noCreation, false},
      {"space inside the base name", spaceInside, false},
      {"lone double-byte lead", loneLead, false},
      {"under 32 bytes", Bytes(31, 0xFF), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsFatDirectoryUnit(c.block.data(), c.block.size()), c.expected);
  }
}

// No sector of real files (the carving corpus, and the external samples when present) and none of
// random bytes passes the FAT or the exFAT directory test: a professional pass would file junk
// folders out of them, and carved files would end there.
TEST(PlausibilityTest, NoSectorOfFilesOrNoiseIsADirectory) {
  std::vector<std::string> folders{palisade::test::SourceDir() + "/tests/fixtures/carving"};
  const std::string external = palisade::test::ExternalTestDataDir();
  if (!external.empty()) {
    for (const char* sub : {"/file-type-fixtures", "/camera-raw-samples"}) folders.push_back(external + sub);
  }
  std::size_t sectors = 0;
  std::vector<std::string> accepted;
  const auto test = [&](const Bytes& bytes, const std::string& what) {
    // Only whole sectors are tested; a shorter tail is skipped. A file of 1300 bytes gives two
    // sectors, at 0 and 512.
    for (std::size_t at = 0; at + 512 <= bytes.size(); at += 512) {
      ++sectors;
      const std::span<const std::uint8_t> sector(bytes.data() + at, 512);
      if (IsFatDirectoryUnit(sector.data(), 512) || exfat::HoldsEntrySet(sector)) {
        accepted.push_back(what + " at " + std::to_string(at));
      }
    }
  };
  // With an error code the iterator does not throw for a folder that cannot be opened; the loop
  // simply finds nothing there.
  std::error_code ignored;
  for (const std::string& folder : folders) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      if (entry.is_regular_file()) test(palisade::test::ReadFileBytes(entry.path().string()), entry.path().filename().string());
    }
  }
  // 32 MiB of noise makes 65,536 sectors.
  Bytes noise(32u << 20);
  // The fixed seed gives the same bytes on every run and platform, so a sector that fails can be
  // found again at the reported offset.
  std::mt19937 random(25);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  test(noise, "noise");
  EXPECT_GT(sectors, 60000u);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(accepted.empty()) << accepted.size() << " sectors, the first: " << accepted.front();
}

}  // namespace
}  // namespace palisade::fat
