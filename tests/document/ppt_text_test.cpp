// Old PowerPoint text found by its records when no converter reads the file: the slides' text of
// the carving corpus's presentation, whole or with its compound-file header destroyed, a line a
// paragraph run; bytes that only look like a record give nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

#include "document/document_view.h"
#include "document/ppt_text.h"
#include "tests/support/test_support.h"

namespace palisade::document {
namespace {

std::vector<std::uint8_t> Slides() {
  return palisade::test::ReadFileBytes(palisade::test::SourceDir() + "/tests/fixtures/carving/slides.ppt");
}

TEST(PptTextTest, TheSlidesTextRecordsGiveTheirText) {
  const std::vector<std::uint8_t> file = Slides();
  ASSERT_FALSE(file.empty());
  std::string text;
  ASSERT_TRUE(PowerPointRecordsText(file, 65536, text));
  EXPECT_NE(text.find("Palisade carving corpus\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Click to edit the outline text format\nSecond Outline Level\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('*'), std::string::npos) << "a slide-number field was taken for text";

  // Cut short: at most the characters asked for, whole UTF-8 characters only.
  std::string cut;
  ASSERT_TRUE(PowerPointRecordsText(file, 10, cut));
  EXPECT_EQ(cut, text.substr(0, 10));
}

TEST(PptTextTest, BytesThatOnlyLookLikeARecordGiveNothing) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<std::uint8_t> header = {0, 0, 0xA0, 0x0F};
  const auto with = [&header](std::vector<std::uint8_t> rest) {
    std::vector<std::uint8_t> b = header;
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  const Case cases[] = {
      {"length past the end", with({10, 0, 0, 0, 'a', 0})},
      {"odd length of UTF-16", with({3, 0, 0, 0, 'a', 0, 'b'})},
      {"a control character", with({2, 0, 0, 0, 0x01, 0})},
      {"a lone surrogate", with({2, 0, 0, 0, 0x00, 0xD8})},
      {"empty", with({0, 0, 0, 0})},
      {"too short for a header", {0, 0, 0xA0, 0x0F, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    EXPECT_FALSE(PowerPointRecordsText(c.bytes, 100, text));
    EXPECT_TRUE(text.empty()) << text;
  }
  std::string text;
  ASSERT_TRUE(PowerPointRecordsText(with({4, 0, 0, 0, 0xE4, 0, 'b', 0}), 100, text));
  EXPECT_EQ(text, "\xC3\xA4" "b\n");
}

// Its compound-file header destroyed, catppt refuses the file; the preview shows the slides' text
// rather than its bytes.
TEST(PptTextTest, APresentationNoConverterReadsShowsItsSlidesText) {
  std::vector<std::uint8_t> file = Slides();
  ASSERT_GT(file.size(), 512u);
  std::fill(file.begin(), file.begin() + 512, 0);
  palisade::test::TempDir dir;
  const std::string path = dir.File("damaged.ppt");
  ASSERT_TRUE(palisade::test::WriteFileBytes(path, file));
  DocumentContext context;
  context.scanLogFolder = dir.path() + "/";
  context.officeProgram = "";
  std::unique_ptr<IDocumentView> view = CreateDocumentView("ppt", context);
  ASSERT_NE(view, nullptr);
  std::string text;
  ASSERT_EQ(view->Convert(path, text), 0);
  EXPECT_NE(text.find("Palisade carving corpus"), std::string::npos) << text;
}

}  // namespace
}  // namespace palisade::document
