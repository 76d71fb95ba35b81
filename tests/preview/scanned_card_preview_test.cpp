// The preview on a card scanned by the real engine: the found files' bytes come from the engine's
// own extraction, as the result views will hand them over.

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QTextDocument>
#include <QTextEdit>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "document/raw_text.h"
#include "engine/engine_factory.h"
#include "engine/file_category.h"
#include "preview/media_player.h"
#include "preview/preview_controller.h"
#include "preview/preview_panel.h"
#include "shell/language_store.h"
#include "shell/scan_folder_index.h"
#include "tests/support/test_support.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace palisade::preview {
namespace {

using palisade::test::RunCommand;
using palisade::test::ShellQuote;
using palisade::test::TempDir;

// Builds a small FAT16 image, deletes the files copied onto it, scans it with the engine and hands
// the found records to a preview controller. One test compares what the panel shows for several
// file types with the fixtures; the other follows real mpv processes through /proc. In both, a
// QApplication must exist before the panel, and the scan folder is started before the engine is
// created because its path also goes into the document context. The extract lambda calls back into
// the engine, so the engine has to outlive the previews.
std::string Carving(const std::string& name) { return palisade::test::SourceDir() + "/tests/fixtures/carving/" + name; }

// A FAT16 card holding real files, all deleted afterwards.
const char* const kCardFiles[][2] = {{"jfif.jpg", "PHOTO.JPG"}, {"document.docx", "REPORT.DOCX"},
                                     {"archive.zip", "BUNDLE.ZIP"}, {"font.ttf", "FONT.TTF"},
                                     {"workbook.xlsx", "SHEET.XLSX"}, {"tone.mp3", "SONG.MP3"},
                                     {"font.ttf", "BROKEN.MP3"}};

// The builder runs against the path CachedFixture hands it, and a failed command makes it return
// false. Callers take an empty path to mean that there is no image.
std::string CardImage() {
  return palisade::test::CachedFixture("preview-card-songs.img", [](const std::string& path) {
    const std::string m = " -i " + ShellQuote(path) + " ";
    if (RunCommand("truncate -s 16M " + ShellQuote(path)) != 0) return false;
    // With 512-byte sectors, four to a cluster make 2 KiB clusters, so 16 MiB holds about 8192 of
    // them, inside the range FAT16 allows (4085 to 65524).
    if (RunCommand("mkfs.vfat -F 16 -s 4 " + ShellQuote(path) + " >/dev/null") != 0) return false;
    for (const auto& file : kCardFiles) {
      if (RunCommand("mcopy" + m + ShellQuote(Carving(file[0])) + " ::/" + file[1]) != 0) return false;
    }
    // Deleting waits until every copy is made. Mixed into the first loop, it would free directory
    // entries and clusters for the next mcopy to reuse, and the earlier file could no longer be
    // found whole.
    for (const auto& file : kCardFiles) {
      if (RunCommand(std::string("mdel") + m + "::/" + file[1]) != 0) return false;
    }
    return true;
  });
}

TEST(ScannedCardPreviewTest, DeletedFilesPreviewFromTheEnginesExtraction) {
  PALISADE_REQUIRE_TOOL("mcopy");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  // QApplication keeps a reference to argc and uses argv for as long as it lives, hence the
  // statics. It is created only when no earlier test has done so, since a process may hold just
  // one.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    static int argc = 1;
    static char name[] = "preview_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  TempDir texts;
  RunCommand("cp " + ShellQuote(palisade::test::SourceDir() + "/config.ini") + " " + ShellQuote(texts.path()) +
             " && cp -r " + ShellQuote(palisade::test::SourceDir() + "/Languages") + " " + ShellQuote(texts.path()));
  // The store opens the copies in the temporary folder, not the settings in the source tree.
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
      // Deleting on FAT overwrites the first byte of the short name, so the comparison starts at
      // the second: "PHOTO.JPG" is looked up as "hoto.jpg". The card's names still differ after
      // that cut. A miss records a failure and yields an empty record.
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
    // The inner scope destroys the controller before the panel it points to, and before the
    // language store is detached.
    CPreviewController controller(nullptr, &panel, context);
    ASSERT_EQ(controller.Preview(record("PHOTO.JPG"), extract), 1);
    EXPECT_TRUE(panel.HasPicture());
    EXPECT_EQ(panel.Picture().size(), QSize(160, 120));

    ASSERT_EQ(controller.Preview(record("REPORT.DOCX"), extract), 1);
    EXPECT_TRUE(panel.Edit()->toPlainText().contains("A short document for the carver tests."))
        << panel.Edit()->toPlainText().toStdString();

    ASSERT_EQ(controller.Preview(record("SHEET.XLSX"), extract), 1);
    // Cells are expected with tabs between them and rows with line breaks.
    EXPECT_TRUE(panel.Edit()->toPlainText().contains("item\tcount\napples\t3\npears\t5"));

    ASSERT_EQ(controller.Preview(record("BUNDLE.ZIP"), extract), 1);
    EXPECT_TRUE(panel.Edit()->toPlainText().startsWith("-------------------"));

    ASSERT_EQ(controller.Preview(record("FONT.TTF"), extract), 1);
    const std::vector<std::uint8_t> font = palisade::test::ReadFileBytes(Carving("font.ttf"));
    // A font has no readable form here, so the panel should show the same text RawText makes of
    // the fixture's bytes.
    QString expected = QString::fromStdString(document::RawText(font));
    // The document turns line breaks into paragraph separators, so the expected text gets them
    // too. The CR LF pair goes first: "a\r\nb" must become one separator, while replacing the
    // single characters first would give two.
    expected.replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator));
    expected.replace(QChar('\r'), QChar::ParagraphSeparator).replace(QChar('\n'), QChar::ParagraphSeparator);
    QString shown = panel.Edit()->document()->toRawText();
    shown.replace(QChar('\r'), QChar::ParagraphSeparator).replace(QChar('\n'), QChar::ParagraphSeparator);
    EXPECT_EQ(shown, expected);
  }
  // The store is a local of this test, so the texts must let go of it before it is destroyed.
  ui::UseLanguageStore(nullptr);
}

// The mpv processes this test process started.
std::vector<pid_t> PlayerChildren() {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Process folders have numeric names; entries such as "self" or "meminfo" are skipped.
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const std::size_t close = line.rfind(')');
    // A process that ended after the folder was listed leaves an empty line and is skipped here.
    if (close == std::string::npos || line.find("(mpv)") == std::string::npos) continue;
    // For "4242 (mpv) S 4200 ..." the text two past the closing bracket is "S 4200 ...", which
    // gives state S and parent 4200.
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // A zombie has ended but still has its entry until it is reaped, so it does not count as a
    // running player.
    if (parent == ::getpid() && state != 'Z') children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

// Arguments in cmdline end with a NUL; turned into spaces, they let a caller search for an option
// and its neighbour as one string.
std::string CommandLine(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

TEST(ScannedCardPreviewTest, TheRealMpvPlaysAFoundSongAndEndsWithTheProgram) {
  PALISADE_REQUIRE_TOOL("mcopy");
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  PALISADE_REQUIRE_TOOL("mpv");
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    static int argc = 1;
    static char name[] = "preview_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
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
      if (r.Name().ends_with(name.substr(1))) return r;
    }
    ADD_FAILURE() << "not found: " << name;
    return FoundFileRecord{};
  };
  const ExtractFunction extract = [&engine](const FoundFileRecord& r, std::string& path, std::uint8_t* memory,
                                            std::uint32_t& byteCount, ExtractCallback progress, void* user) {
    return engine->Extract(&r, path, memory, byteCount, progress, user);
  };
  CPreviewPanel panel;
  document::DocumentContext context;
  context.scanLogFolder = ScanFolderIndex::Instance().BaseFolder() + "/";
  // Held by pointer so that the test can destroy the controller at a chosen moment, while the
  // panel and engine still stand.
  auto controller = std::make_unique<CPreviewController>(nullptr, &panel, context);
  // The player as the program finds it; no sound card or screen here, and the song plays on.
  PlayerChoice mpv = FindPlayer();
  ASSERT_TRUE(mpv.program.endsWith("mpv")) << mpv.program.toStdString();
  // Null outputs need no devices, and the endless loop keeps the process alive while /proc is
  // read.
  mpv.options << "--ao=null" << "--vo=null" << "--loop-file=inf";
  controller->Player().SetPlayer(mpv);
  // Counts, not flags, so that a second start can be told from the first.
  int started = 0, failed = 0;
  QObject::connect(&controller->Player(), &CMediaPlayer::PlaybackStarted, [&] { ++started; });
  QObject::connect(&controller->Player(), &CMediaPlayer::PlaybackFailed, [&] { ++failed; });
  // The cannot-play message is answered as a user would.
  QTimer answer;
  // The timer also fires inside a message box's own event loop, so the box is closed even while
  // the test itself is waiting.
  QObject::connect(&answer, &QTimer::timeout, [] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<ui::CMessageBox*>(top); box != nullptr && box->isVisible()) {
        if (auto* ok = box->FindControlAs<QAbstractButton>("okbtn")) ok->click();
      }
    }
  });
  answer.start(20);

  ASSERT_EQ(controller->Preview(record("SONG.MP3"), extract), 1);
  // Preview returns before playback is confirmed; the signal arrives through the event loop, which
  // qWaitFor keeps running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return started > 0; }, 15000)) << "mpv never showed its position";
  EXPECT_EQ(failed, 0);
  const std::vector<pid_t> players = PlayerChildren();
  ASSERT_EQ(players.size(), 1u);
  const std::string tmp = context.scanLogFolder + "tmp.avi";
  // The "--" ends mpv's options, so what follows is taken as a file name.
  EXPECT_NE(CommandLine(players[0]).find(" -- " + tmp), std::string::npos) << CommandLine(players[0]);
  // The picture previewed last ("tmp.jpg" beside it) is no cover of the song.
  EXPECT_NE(CommandLine(players[0]).find("--cover-art-auto=no"), std::string::npos);
  EXPECT_EQ(palisade::test::ReadFileBytes(tmp), palisade::test::ReadFileBytes(Carving("tone.mp3")));

  // A "song" mpv cannot read prints no position: the cannot-play message; the first player
  // was ended before its file was rewritten.
  ASSERT_EQ(controller->Preview(record("BROKEN.MP3"), extract), 1);
  // Signal 0 delivers nothing and just tests whether the process exists. A zombie would still
  // exist, so a non-zero result means the first player was both ended and reaped.
  EXPECT_NE(::kill(players[0], 0), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed > 0; }, 15000));
  // BROKEN.MP3 holds the font's bytes, so it must fail without ever counting as started.
  EXPECT_EQ(started, 1);

  // A failed song must not stop the next one from playing.
  ASSERT_EQ(controller->Preview(record("SONG.MP3"), extract), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return started > 1; }, 15000));
  const std::vector<pid_t> second = PlayerChildren();
  ASSERT_EQ(second.size(), 1u);
  controller.reset();  // the program ends
  // No events run between the reset and this check, so the destructor itself has to end the player
  // and reap it.
  EXPECT_NE(::kill(second[0], 0), 0) << "mpv outlived the program";
  EXPECT_TRUE(PlayerChildren().empty());
}

}  // namespace
}  // namespace palisade::preview
