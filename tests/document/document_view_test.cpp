/*
 * Runs sample and built files through the view that CreateDocumentView picks for an extension, and
 * checks the text, page picture or listing that comes back. Later tests go one step up: they hand
 * such a view to PreparePreviewContent and check which kind of content it settles on, and when the
 * raw bytes stand in. The conversions share one context, so its log folder, its empty office
 * program and its time limit shape their results. Cases that need an absent tool or the external
 * fixture folder are passed over.
 */
#include "document/document_view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "document/archive_reader.h"
#include "document/preview_content.h"
#include "document/raw_text.h"
#include "tests/support/test_support.h"

namespace palisade::document {
namespace {

using palisade::test::ExternalTestDataDir;
using palisade::test::TempDir;

std::string Carving(const std::string& name) { return palisade::test::SourceDir() + "/tests/fixtures/carving/" + name; }
// ExternalTestDataDir() may be empty, and this path then leads nowhere useful, so a test checks
// for that before it opens the file.
std::string External(const std::string& name) { return ExternalTestDataDir() + "/file-type-fixtures/" + name; }

// GoogleTest builds a new fixture object for each test, so folders, context and a changed time
// limit never carry over from one test to the next.
class DocumentViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_context.scanLogFolder = m_logs.path() + "/";
    m_context.officeProgram = "";  // the direct readers and catdoc tools are under test here
  }
  // Copies `source` under a name with the extension, as the preview's temporary copy is named.
  std::string Copy(const std::string& source, const std::string& name) {
    const std::string path = m_work.File(name);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a string. A failed copy is therefore reported while the test goes on
    // with the path.
    EXPECT_TRUE(palisade::test::WriteFileBytes(path, palisade::test::ReadFileBytes(source)));
    return path;
  }
  std::int32_t Convert(const std::string& extension, const std::string& path, std::string& text) {
    std::unique_ptr<IDocumentView> view = CreateDocumentView(extension, m_context);
    // -1 stands for "no view for this extension", which keeps it apart from the 0 and 87 the tests
    // expect of a conversion.
    if (!view) return -1;
    return view->Convert(path, text);
  }
  // Builds a ZIP from (member, content) pairs with the zip tool.
  std::string Zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members) {
    TempDir tree;
    std::string list;
    for (const auto& [member, content] : members) {
      const std::string full = tree.File(member);
      // Makes the member's parent folder: "word/document.xml" needs "word" under the tree. For a
      // member without a slash, the last slash is the one after the tree's own path, so the
      // command still names a valid folder.
      EXPECT_EQ(palisade::test::RunCommand("mkdir -p " + palisade::test::ShellQuote(full.substr(0, full.rfind('/')))), 0);
      // The unnamed stream is closed at the end of this statement, so the content is on disk
      // before zip reads it.
      std::ofstream(full) << content;
      list += " " + palisade::test::ShellQuote(member);
    }
    // The archive goes into m_work because tree goes out of scope when this function returns.
    const std::string out = m_work.File(name);
    // Changing into the tree first lets the members be named by relative paths, so the archive
    // holds "word/document.xml" and not the temporary folder's path. The && keeps zip from running
    // in the wrong folder if cd fails.
    EXPECT_EQ(palisade::test::RunCommand("cd " + palisade::test::ShellQuote(tree.path()) + " && zip -q -X " +
                                         palisade::test::ShellQuote(out) + list),
              0);
    return out;
  }

  TempDir m_logs;
  TempDir m_work;
  DocumentContext m_context;
};

TEST(DocumentFactory, TheFirstListHoldingTheExtensionDecides) {
  struct Case {
    const char* extension;
    DocumentKind kind;
  };
  const Case cases[] = {
      {"doc", DocumentKind::kWord},  {"docx", DocumentKind::kWord},     {"odt", DocumentKind::kWord},
      {"rtf", DocumentKind::kWord},  {"t", DocumentKind::kWord},  // inside "*.dot"
      {"pptx", DocumentKind::kPowerPoint}, {"odp", DocumentKind::kPowerPoint},
      {"xls", DocumentKind::kExcel}, {"csv", DocumentKind::kExcel},     {"vcf", DocumentKind::kExcel},
      {"pdf", DocumentKind::kPdf},   {"zip", DocumentKind::kArchive},   {"7z", DocumentKind::kArchive},
      {"gz", DocumentKind::kArchive}, {"iso", DocumentKind::kArchive},
      {"jpg", DocumentKind::kNone},  {"ttf", DocumentKind::kNone},      {"", DocumentKind::kNone},
  };
  DocumentContext context;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(DocumentKindOf(c.extension), c.kind);
    // A view must exist exactly when the kind is not kNone, so the two functions cannot drift
    // apart: "jpg" and the empty extension must both give a null view.
    EXPECT_EQ(CreateDocumentView(c.extension, context) != nullptr, c.kind != DocumentKind::kNone);
  }
}

TEST_F(DocumentViewTest, OfficeFilesShowTheirText) {
  struct Case {
    const char* name;
    std::string source;
    const char* extension;
    const char* expected;
    bool external;
  };
  const Case cases[] = {
      {"docx", Carving("document.docx"), "docx", "A short document for the carver tests.", false},
      {"doc through catdoc", Carving("document.doc"), "doc", "A short document for the carver tests.", false},
      {"xlsx", Carving("workbook.xlsx"), "xlsx", "item\tcount\napples\t3\npears\t5\n", false},
      {"xls through xls2csv", Carving("workbook.xls"), "xls", "item\tcount\napples\t3\npears\t5\n", false},
      {"pptx", Carving("slides.pptx"), "pptx", "Palisade", false},
      {"odt", External("fixture.odt"), "odt", "", true},
      {"ods", External("fixture.ods"), "xls", "", true},
      {"rtf through catdoc", External("fixture.rtf"), "rtf", "Test RTF file", true},
      {"external docx", External("fixture.docx"), "docx", "", true},
      {"external pptx", External("fixture.pptx"), "pptx", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.external && ExternalTestDataDir().empty()) continue;
    // The words "catdoc" and "xls2csv" in a case's name decide whether it needs that tool, so
    // renaming a case can change when it is skipped. Using continue drops only this row and lets
    // the others run.
    if (std::string(c.name).find("catdoc") != std::string::npos && !palisade::test::HaveTool("catdoc")) continue;
    if (std::string(c.name).find("xls2csv") != std::string::npos && !palisade::test::HaveTool("xls2csv")) continue;
    std::string text;
    ASSERT_EQ(Convert(c.extension, Copy(c.source, std::string("copy.") + c.extension), text), 0);
    // An empty expected string is found in any text, so for those rows the check for something
    // other than white space below is the one that counts.
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_NE(text.find_first_not_of(" \r\n\t"), std::string::npos) << "no text at all";
  }
}

TEST_F(DocumentViewTest, TheAmountsShownAreCapped) {
  // 5000 characters of Word text show as their first 2048.
  std::string body;
  // Each run holds ten characters in eleven bytes, as \xC3\xA9 is one character in UTF-8; 500 runs
  // make 5000 characters. This shows whether the cap counts characters or bytes.
  for (int i = 0; i < 500; ++i) body += "<w:r><w:t>abcdefghi\xC3\xA9" "</w:t></w:r>";
  const std::string docx = Zip("long.docx", {{"word/document.xml", "<w:document><w:body><w:p>" + body +
                                                                        "</w:p></w:body></w:document>"}});
  std::string text;
  ASSERT_EQ(Convert("docx", docx, text), 0);
  // Cutting the text to 2048 changes nothing, so it is no longer than that; the next check adds
  // one character and gets the same text back, so it is no shorter either.
  EXPECT_EQ(text, FirstCharacters(text, 2048));
  EXPECT_EQ(FirstCharacters(text + "x", 2048), text);
  // The literal is split because a, b and c are hexadecimal digits and would otherwise be read as
  // part of the \xA9 escape.
  EXPECT_TRUE(text.starts_with("abcdefghi\xC3\xA9" "abc"));
  std::size_t characters = 0;
  // Counts without FirstCharacters: bytes of the form 10xxxxxx continue a character and are left
  // out. 2048 characters are 204 whole runs and 8 letters, 2252 bytes in all.
  for (const char ch : text) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  EXPECT_EQ(characters, 2048u);

  // A sheet of 3 rows and 15 columns gives its 30 first cells, a row a line, cells apart by tabs.
  std::string rows;
  for (int r = 1; r <= 3; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 15; ++c) {
      // Column letters run from A to O, so one letter is enough. Row 2, c = 3 gives cell D2 with
      // the value 203, which tells its place if it turns up in the wrong one.
      rows += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) + "\"><v>" +
              std::to_string(r * 100 + c) + "</v></c>";
    }
    rows += "</row>";
  }
  const std::string xlsx = Zip("wide.xlsx", {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}});
  text.clear();
  ASSERT_EQ(Convert("xlsx", xlsx, text), 0);
  std::string expected;
  for (int r = 1; r <= 3; ++r) {
    // The cap is ten columns in each row, so row 1 ends at 109 and row 2 starts at 200; it is not
    // the first 30 cells in reading order, which would take in 110 to 114.
    for (int c = 0; c < 10; ++c) expected += (c == 0 ? "" : "\t") + std::to_string(r * 100 + c);
    expected += "\n";
  }
  EXPECT_EQ(text, expected);

  // 25 slides contribute the first 20, in slide order (slide10 after slide9).
  std::vector<std::pair<std::string, std::string>> slides;
  for (int i = 1; i <= 25; ++i) {
    slides.emplace_back("ppt/slides/slide" + std::to_string(i) + ".xml",
                        "<p:sld><p:sp><p:txBody><a:p><a:r><a:t>S" + std::to_string(i) + "</a:t></a:r></a:p></p:txBody></p:sp></p:sld>");
  }
  text.clear();
  ASSERT_EQ(Convert("pptx", Zip("many.pptx", slides), text), 0);
  expected.clear();
  // Sorting the member names as plain text would put S10 right after S1 and fail here.
  for (int i = 1; i <= 20; ++i) expected += "S" + std::to_string(i) + "\n";
  EXPECT_EQ(text, expected);
}

TEST_F(DocumentViewTest, APdfShowsItsFirstPageAsAPicture) {
  PALISADE_REQUIRE_TOOL("pdftoppm");
  std::string text;
  ASSERT_EQ(Convert("pdf", Copy(Carving("document.pdf"), "copy.pdf"), text), 0);
  // The page arrives as a file at PdfPicturePath, not in the text, so that file is what gets
  // checked.
  const std::vector<std::uint8_t> picture = palisade::test::ReadFileBytes(PdfPicturePath(m_context));
  ASSERT_GT(picture.size(), 100u);
  EXPECT_EQ(std::string(picture.begin(), picture.begin() + 4), "\x89PNG");

  // One that does not render leaves no picture and gives 87.
  ::unlink(PdfPicturePath(m_context).c_str());
  std::ofstream(m_work.File("broken.pdf")) << "%PDF-1.4\nnot really\n";
  EXPECT_EQ(Convert("pdf", m_work.File("broken.pdf"), text), 87);
  struct stat st{};
  EXPECT_NE(::stat(PdfPicturePath(m_context).c_str(), &st), 0);
}

TEST_F(DocumentViewTest, ArchivesListTheirEntriesUnderTheRule) {
  struct Case {
    const char* name;
    std::string source;
    const char* extension;
    bool external;
  };
  const Case cases[] = {
      {"zip", Carving("archive.zip"), "zip", false},   {"7z", Carving("archive.7z"), "7z", false},
      {"cab", Carving("cabinet.cab"), "cab", false},   {"gz", Carving("member.txt.gz"), "gz", false},
      {"rar", External("fixture.rar"), "rar", true},   {"tar", External("fixture.tar"), "tar", true},
      {"jar", External("fixture.jar"), "jar", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.external && ExternalTestDataDir().empty()) continue;
    std::string text;
    ASSERT_EQ(Convert(c.extension, Copy(c.source, std::string("copy.") + c.extension), text), 0);
    ASSERT_TRUE(text.starts_with(std::string(kListingRule))) << text;
    // At least two line ends are asked for, so a bare one-line heading does not pass as a listing.
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2) << text;
  }
  // The zip's own members by name.
  std::string text;
  ASSERT_EQ(Convert("zip", Copy(Carving("archive.zip"), "a.zip"), text), 0);
  std::string names;
  // unzip -Z1 prints one member name per line; the first is looked for in the listing, so the test
  // holds no member name of its own.
  ASSERT_EQ(palisade::test::RunCommand("unzip -Z1 " + palisade::test::ShellQuote(Carving("archive.zip")), &names), 0);
  EXPECT_NE(text.find(names.substr(0, names.find('\n'))), std::string::npos) << text;

  // Data that is no archive gives 87.
  std::ofstream(m_work.File("not.zip")) << "just some text, no archive at all";
  EXPECT_EQ(Convert("zip", m_work.File("not.zip"), text), 87);
}

TEST_F(DocumentViewTest, AConverterThatHangsIsEndedAtItsLimitAndTheRawBytesAreShown) {
  // A catdoc that never answers, first on PATH.
  TempDir bin;
  std::ofstream(bin.File("catdoc")) << "#!/bin/sh\nsleep 60\n";
  ::chmod(bin.File("catdoc").c_str(), 0700);
  // The old PATH stays behind the new folder because the script itself still needs sleep from it.
  palisade::test::ScopedEnv path("PATH", bin.path() + ":" + std::string(::getenv("PATH")));
  m_context.timeoutMs = 300;
  const std::string doc = Copy(Carving("document.doc"), "hang.doc");
  std::unique_ptr<IDocumentView> view = CreateDocumentView("doc", m_context);
  ASSERT_TRUE(view);
  PreviewInput input;
  input.name = "hang.doc";
  input.tempPath = doc;
  input.kind = PreviewKindOf(input.name);
  // The input holds a bare pointer, so the view has to live until PreparePreviewContent has
  // returned.
  input.converter = view.get();
  const auto start = std::chrono::steady_clock::now();
  const PreviewContent content = PreparePreviewContent(input);
  // Five seconds is far above the 300 ms limit, to allow for a slow machine, and far below the
  // script's 60 seconds, so waiting for the script to finish would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(content.kind, PreviewContent::Kind::kText);
  EXPECT_TRUE(content.raw);
  const std::vector<std::uint8_t> bytes = palisade::test::ReadFileBytes(doc);
  // The raw text covers at most the first 8192 bytes; the minimum keeps the range inside a shorter
  // file.
  const std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 8192));
  EXPECT_EQ(content.text, RawText(first));
}

TEST_F(DocumentViewTest, TheOrderOfTestsDecidesWhatIsShown) {
  const std::vector<std::uint8_t> font = palisade::test::ReadFileBytes(Carving("font.ttf"));
  struct Case {
    const char* name;
    std::string file;  // the temporary copy, or "" for memory
    PreviewContent::Kind kind;
    bool raw;
  };
  std::ofstream(m_work.File("notes.txt")) << "plain notes";
  // The media copies are named tmp.avi although the items are an mp3 and an mp4: the kind is taken
  // from the item's name, not from the temporary path.
  const Case cases[] = {
      {"song.mp3", Copy(Carving("tone.mp3"), "tmp.avi"), PreviewContent::Kind::kMedia, false},
      {"clip.mp4", Copy(Carving("clip.mp4"), "tmp.avi"), PreviewContent::Kind::kMedia, false},
      {"photo.jpg", Copy(Carving("exif.jpg"), "tmp.jpg"), PreviewContent::Kind::kPicture, false},
      {"notes.txt", m_work.File("notes.txt"), PreviewContent::Kind::kPicture, true},
      {"font.ttf", "", PreviewContent::Kind::kText, true},
      {"page.pdf", Copy(Carving("document.pdf"), "page.pdf"), PreviewContent::Kind::kPicture, false},
      {"words.docx", Copy(Carving("document.docx"), "words.docx"), PreviewContent::Kind::kText, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewInput input;
    input.name = c.name;
    input.tempPath = c.file;
    // Only the row without a temporary file gets its bytes from memory.
    if (c.file.empty()) input.memory = font;
    input.kind = PreviewKindOf(c.name);
    std::unique_ptr<IDocumentView> view;
    // Other kinds keep a null converter. The extension is what follows the last dot, so
    // "words.docx" asks for a "docx" view.
    if (input.kind.document) view = CreateDocumentView(std::string(c.name).substr(std::string(c.name).rfind('.') + 1), m_context);
    input.converter = view.get();
    input.pdfPicturePath = PdfPicturePath(m_context);
    const PreviewContent content = PreparePreviewContent(input);
    EXPECT_EQ(content.kind, c.kind);
    EXPECT_EQ(content.raw, c.raw);
    EXPECT_FALSE(content.bytes.empty());
    if (c.file.empty()) {
      EXPECT_EQ(content.text, RawText(font));
    }
  }
  // Upper-case extensions must match too, and a video such as mkv counts as audioVideo without
  // counting as audio.
  EXPECT_TRUE(PreviewKindOf("a.MP3").audio);
  EXPECT_TRUE(PreviewKindOf("a.mkv").audioVideo);
  EXPECT_FALSE(PreviewKindOf("a.mkv").audio);
  EXPECT_TRUE(PreviewKindOf("a.PDF").pdf);
  EXPECT_TRUE(PreviewKindOf("a.zip").document);
}

}  // namespace
}  // namespace palisade::document
