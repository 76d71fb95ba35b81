// The small rules of a recovery: the name a found file gets on disk, the SHA-256 the report
// carries, the type groups and categories, and the keys of the tick set.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/image_digest.h"
#include "session/recovered_name.h"
#include "session/tick_set.h"

namespace palisade::session {
namespace {

// Each replaced byte gives one underscore and runs are not merged, so bell, CR and LF become
// three. Bytes from 0x80 up pass through, which keeps UTF-8 names whole. A dot is normally kept,
// but a name that is only ".." would mean the parent folder, so both its dots are replaced. An
// empty name still has to yield something a file can be called.
TEST(RecoveredName, ControlCharactersAndSlashesBecomeUnderscores) {
  struct Case {
    const char* name;
    std::string found;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "IMG_0013.JPG", "IMG_0013.JPG"},
      {"escape sequence", "a\x1b[2Jb.txt", "a_[2Jb.txt"},
      {"bell, CR and LF", "x\a\r\ny", "x___y"},
      {"delete", "del\x7f.doc", "del_.doc"},
      {"slash inside", "2024/05/01.jpg", "2024_05_01.jpg"},
      {"dot-dot", "..", "__"},
      {"empty", "", "_"},
      {"UTF-8 stays", "Fr\xc3\xbchling \xe2\x82\xac.txt", "Fr\xc3\xbchling \xe2\x82\xac.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecoveredName(c.found), c.expected);
  }
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // The 56-byte input fills one block too far for its padding: 56 + 1 + 8 bytes is 65, so the
  // digest needs a second block.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size());
    palisade::Sha256 whole;
    whole.Update(bytes.data(), bytes.size());
    EXPECT_EQ(whole.FinishHex(), c.digest);
    // Pieces that straddle the 64-byte blocks give the same digest.
    palisade::Sha256 pieces;
    // Only the 1000-byte input reaches past a block: its tenth piece covers bytes 63 to 69, and
    // its last is 6 bytes long. The empty input makes no Update call at all, so FinishHex must
    // work on a fresh object.
    for (std::size_t at = 0; at < bytes.size(); at += 7) pieces.Update(bytes.data() + at, std::min<std::size_t>(7, bytes.size() - at));
    EXPECT_EQ(pieces.FinishHex(), c.digest);
  }
}

TEST(TypeGroups, ExtensionsFoldIntoTheGroupsTheViewsShow) {
  // The text after the last dot decides, whatever its letter case; no dot, or nothing after it,
  // gives "unknow", spelled exactly so.
  const std::pair<const char*, const char*> cases[] = {
      {"A.JPEG", "jpg"}, {"b.jpg", "jpg"},     {"scan.TIFF", "tif"}, {"letter.docx", "doc"},
      {"page.htm", "html"}, {"README", "unknow"}, {"trailing.", "unknow"}, {"archive.tar.gz", "gz"},
  };
  for (const auto& [name, group] : cases) EXPECT_EQ(TypeGroupOf(name), group) << name;
  for (Category c : {Category::kPhoto, Category::kAudio, Category::kVideo, Category::kDocument, Category::kArchive,
                     Category::kOthers}) {
    EXPECT_EQ(CategoryFromWord(CategoryWord(c)), c);
  }
  EXPECT_FALSE(CategoryFromWord("pictures"));
  EXPECT_EQ(CategoryOfFile("README"), Category::kOthers);
  EXPECT_EQ(CategoryOfFile("IMG_0001.JPG"), Category::kPhoto);
}

// Also builds lookup keys, where the size plays no part.
FoundEntry Entry(std::uint16_t volume, EngineKind engine, std::uint32_t id, std::uint64_t size) {
  FoundEntry e;
  e.record.volumeId = volume;
  e.record.engineKind = engine;
  e.record.recordId = id;
  e.record.size = size;
  return e;
}

TEST(TickSet, RecordsOfOtherVolumesAndEnginesNeverCollide) {
  TickSet ticks;
  EXPECT_TRUE(ticks.Tick(Entry(1, EngineKind::kFastFat, 7, 100)));
  EXPECT_TRUE(ticks.Tick(Entry(2, EngineKind::kFastFat, 7, 200)));
  EXPECT_TRUE(ticks.Tick(Entry(1, EngineKind::kFileType, 7, 400)));
  EXPECT_FALSE(ticks.Tick(Entry(1, EngineKind::kFastFat, 7, 999)));  // already ticked: the first copy stays
  EXPECT_EQ(ticks.Count(), 3u);
  // 100 + 200 + 400: the refused tick's 999 is neither added nor put in place of the 100.
  EXPECT_EQ(ticks.TotalBytes(), 700u);
  // The size here is 0, not the 200 ticked, so the entry is found by volume, engine and record id
  // alone.
  EXPECT_TRUE(ticks.Untick(Entry(2, EngineKind::kFastFat, 7, 0).record));
  EXPECT_FALSE(ticks.IsTicked(Entry(2, EngineKind::kFastFat, 7, 0).record));
  EXPECT_TRUE(ticks.IsTicked(Entry(1, EngineKind::kFileType, 7, 0).record));
  // Ordered by (volume << 16 | engine), then record id.
  ticks.SetAll({Entry(1, EngineKind::kFastFat, 3, 1), Entry(1, EngineKind::kFastFat, 9, 1)}, true);
  std::vector<std::uint32_t> order;
  for (const FoundEntry& e : ticks.Entries()) order.push_back(e.record.recordId);
  // Volume 1's two entries with id 7 outlived the untick; 3 and 9 sort around the kFastFat one,
  // and the kFileType one comes last despite its lower id.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 7, 9, 7}));
  ticks.SetAll(ticks.Entries(), false);
  EXPECT_TRUE(ticks.Empty());
}

}  // namespace
}  // namespace palisade::session
