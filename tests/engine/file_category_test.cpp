/*
 * Checks how file names are sorted into categories by searching joined "*.ext" lists as text. The
 * order of the lists matters twice: it fixes the joined filter strings, and it decides which
 * category wins when an extension matches more than one list.
 */
#include "engine/file_category.h"

#include <gtest/gtest.h>

namespace palisade {
namespace {

TEST(FileCategoryTest, KnownTypesJoinTheFiveListsInStoreOrder) {
  EXPECT_EQ(KnownTypesText(), std::string(kPictureTypes) + "|" + std::string(kAudioTypes) + "|" +
                                  std::string(kDocumentTypes) + "|" + std::string(kVideoTypes) + "|" +
                                  std::string(kArchiveTypes));
  EXPECT_TRUE(KnownTypesText().starts_with("*.bmp|*.gif|"));
  EXPECT_TRUE(KnownTypesText().ends_with("|*.jar|*.iso"));
  // The two added ones are the "|" separators, so video comes third here, right after audio, while
  // KnownTypesText puts documents between them.
  EXPECT_EQ(AllTypesFilter().find(kVideoTypes), kPictureTypes.size() + 1 + kAudioTypes.size() + 1);
}

TEST(FileCategoryTest, CategoryOfNameFollowsTheListsInTurn) {
  struct Case {
    const char* name;
    FileCategory category;
  };
  // Upper-case names must match too, and a name with no dot or nothing after its last dot falls to
  // kOthers.
  const Case cases[] = {
      {"IMG_0001.JPG", FileCategory::kPicture}, {"song.mp3", FileCategory::kAudio},
      {"clip.rm", FileCategory::kAudio},  // audio is asked before video
      {"clip.MKV", FileCategory::kVideo},       {"a.tar.gz", FileCategory::kArchive},
      {"report.docx", FileCategory::kDocument}, {"readme", FileCategory::kOthers},
      {"a.xyz", FileCategory::kOthers},         {"trailing.", FileCategory::kOthers},
      {"x.jp", FileCategory::kPicture},  // lists are searched as text: ".jp" is in "*.jpg"
      // Kinds the carver finds beyond the first types.
      {"2048.webp", FileCategory::kPicture},    {"2048.heic", FileCategory::kPicture},
      {"2048.flac", FileCategory::kAudio},      {"2048.ogg", FileCategory::kAudio},
      {"2048.xz", FileCategory::kArchive},      {"2048.chm", FileCategory::kDocument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CategoryOfName(c.name), c.category);
  }
  EXPECT_EQ(CategoryFolderName(FileCategory::kPicture), "photo");
  EXPECT_TRUE(ListHasExtension(PreviewDocumentTypes(), "DOTX"));
  // An empty string is found in any text, so a plain search would accept it; it has to be refused
  // separately.
  EXPECT_FALSE(ListHasExtension(PreviewDocumentTypes(), ""));
}

}  // namespace
}  // namespace palisade
