// The preview on a card scanned by the real engine: the found files' bytes come from the engine's
// own extraction, as the result views will hand them over.

#include <QApplication>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "document/raw_text.h"
#include "engine/engine_factory.h"
#include "engine/file_category.h"
#include "preview/preview_controller.h"
#include "preview/preview_panel.h"
#include "shell/language_store.h"
#include "shell/scan_folder_index.h"
#include "tests/support/test_support.h"
#include "ui/texts.h"

namespace palisade::preview {
namespace {

using palisade::test::RunCommand;
using palisade::test::ShellQuote;
using palisade::test::TempDir;

std::string Carving(const std::string& name) { return palisade::test::SourceDir() + "/tests/fixtures/carving/" + name; }

// A FAT16 card holding real files, all deleted afterwards.
const char* const kCardFiles[][2] = {{"jfif.jpg", "PHOTO.JPG"}, {"document.docx", "REPORT.DOCX"},
                                     {"archive.zip", "BUNDLE.ZIP"}, {"font.ttf", "FONT.TTF"},
                                     {"workbook.xlsx", "SHEET.XLSX"}};

std::string CardImage() {
  return palisade::test::CachedFixture("preview-card.img", [](const std::string& path) {
    const std::string m = " -i " + ShellQuote(path) + " ";
    if (RunCommand("truncate -s 16M " + ShellQuote(path)) != 0) return false;
    if (RunCommand("mkfs.vfat -F 16 -s 4 " + ShellQuote(path) + " >/dev/null") != 0) return false;
    for (const auto& file : kCardFiles) {
      if (RunCommand("mcopy" + m + ShellQuote(Carving(file[0])) + " ::/" + file[1]) != 0) return false;
    }
    for (const auto& file : kCardFiles) {
      if (RunCommand(std::string("mdel") + m + "::/" + file[1]) != 0) return false;
    }
    return true;
  });
}

TEST(ScannedCardPreviewTest, DeletedFilesPreviewFromTheEnginesExtraction) {
  PALISADE_REQUIRE_TOOL("mcopy");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    static int argc = 1;
    static char name[] = "preview_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  TempDir texts;
  RunCommand("cp " + ShellQuote(palisade::test::SourceDir() + "/config.ini") + " " + ShellQuote(texts.path()) +
             " && cp -r " + ShellQuote(palisade::test::SourceDir() + "/Languages") + " " + ShellQuote(texts.path()));
  shell::LanguageStore store(texts.File("config.ini"), texts.File("Languages/"));
  ui::UseLanguageStore(&store);

  const std::string image = CardImage();
  ASSERT_FALSE(image.empty());
  ScanFolderIndex::Instance().StartNewScanFolder();
  std::unique_ptr<IFileRecoveryParse> engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'P', false);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  std::vector<FoundFileRecord> found;
  ASSERT_EQ(engine->ListFolder(nullptr, 0, found), 0);
  const auto record = [&found](std::string_view name) {
    for (const FoundFileRecord& r : found) {
      if (palisade::LowerAscii(r.Name()).ends_with(palisade::LowerAscii(name.substr(1)))) return r;
    }
    ADD_FAILURE() << "not found: " << name;
    return FoundFileRecord{};
  };
  const ExtractFunction extract = [&engine](const FoundFileRecord& r, std::string& path, std::uint8_t* memory,
                                            std::uint32_t& byteCount, ExtractCallback progress, void* user) {
    return engine->Extract(&r, path, memory, byteCount, progress, user);
  };

  CPreviewPanel panel;
  panel.resize(520, 420);
  panel.show();
  document::DocumentContext context;
  context.scanLogFolder = ScanFolderIndex::Instance().BaseFolder();
  if (!context.scanLogFolder.ends_with('/')) context.scanLogFolder += '/';
  context.officeProgram = "";
  {
    CPreviewController controller(nullptr, &panel, context);
    ASSERT_EQ(controller.Preview(record("PHOTO.JPG"), extract), 1);
    EXPECT_TRUE(panel.HasPicture());
    EXPECT_EQ(panel.Picture().size(), QSize(160, 120));

    ASSERT_EQ(controller.Preview(record("REPORT.DOCX"), extract), 1);
    EXPECT_TRUE(panel.Edit()->toPlainText().contains("A short document for the carver tests."))
        << panel.Edit()->toPlainText().toStdString();

    ASSERT_EQ(controller.Preview(record("SHEET.XLSX"), extract), 1);
    EXPECT_TRUE(panel.Edit()->toPlainText().contains("itemcountapples3pears5"));

    ASSERT_EQ(controller.Preview(record("BUNDLE.ZIP"), extract), 1);
    EXPECT_TRUE(panel.Edit()->toPlainText().startsWith("-------------------"));

    ASSERT_EQ(controller.Preview(record("FONT.TTF"), extract), 1);
    const std::vector<std::uint8_t> font = palisade::test::ReadFileBytes(Carving("font.ttf"));
    QString expected = QString::fromStdString(document::RawText(font));
    expected.replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator));
    expected.replace(QChar('\r'), QChar::ParagraphSeparator).replace(QChar('\n'), QChar::ParagraphSeparator);
    QString shown = panel.Edit()->document()->toRawText();
    shown.replace(QChar('\r'), QChar::ParagraphSeparator).replace(QChar('\n'), QChar::ParagraphSeparator);
    EXPECT_EQ(shown, expected);
  }
  ui::UseLanguageStore(nullptr);
}

}  // namespace
}  // namespace palisade::preview
