/*
 * Drives the preview controller, its panel and its progress window with real fixture files, and
 * checks what a user would see. The fixture builds a language store, a panel and a controller.
 * Each preview hands the controller a record and a fake extraction, which fills a temporary file
 * or a memory buffer. Windows that open during a preview are answered by timers set beforehand,
 * because the call returns only when the preview is over. Media tests replace the player with a
 * shell script or use mpv. The language store must be in use before the panel exists and must
 * outlive it.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTimer>
#include <QToolButton>
#include <QLabel>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "document/raw_text.h"
#include "engine/preview_file.h"
#include "platform/error_codes.h"
#include "platform/unique_fd.h"
#include "preview/picture_window.h"
#include "preview/preview_controller.h"
#include "preview/preview_panel.h"
#include "preview/preview_process_wnd.h"
#include "shell/language_store.h"
#include "tests/support/test_support.h"
#include "ui/message_box.h"
#include "ui/texts.h"

// fontconfig keeps a cache for the life of the process that LeakSanitizer reports; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace palisade::preview {
namespace {

using palisade::test::TempDir;

// Builds the one QApplication on the first call and hands out the same one later. The arguments
// are static because Qt keeps referring to argc and argv for as long as the application lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "preview_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

std::string Carving(const std::string& name) { return palisade::test::SourceDir() + "/tests/fixtures/carving/" + name; }

// The message boxes that are open now.
std::vector<ui::CMessageBox*> OpenBoxes() {
  // Walks every widget, not just the top-level ones, so a box that has a parent is found too. The
  // cast drops other kinds of widget, and hidden boxes are left out.
  std::vector<ui::CMessageBox*> boxes;
  for (QWidget* top : QApplication::allWidgets()) {
    auto* box = qobject_cast<ui::CMessageBox*>(top);
    if (box != nullptr && box->isVisible()) boxes.push_back(box);
  }
  return boxes;
}

// Counts the pixels that are not white.
int NonWhitePixels(const QImage& image) {
  int count = 0;
  // One pixel format for every input lets the loop compare plain colour values. The mask drops the
  // top byte, so 0xFFFFFFFF becomes 0xFFFFFF and counts as white.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      if ((rgb.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++count;
  return count;
}

// A JPEG with an Exif segment whose orientation says "rotate 90 degrees clockwise to show".
std::vector<std::uint8_t> RotatedJpeg(const std::vector<std::uint8_t>& jpeg) {
  // The length counts itself but not the two marker bytes: 2 for the length, 6 for the Exif name,
  // 8 for the TIFF header, 2 for the entry count, 12 for the entry and 4 for the next IFD make 34,
  // or 0x22. "II" makes the TIFF numbers little-endian, so 0x12, 0x01 reads as tag 0x0112.
  const std::uint8_t app1[] = {
      0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,                      // APP1, length 34
      'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,                          // TIFF header, IFD at 8
      0x01, 0x00,                                                            // one entry
      0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,  // Orientation = 6
      0x00, 0x00, 0x00, 0x00};                                               // no next IFD
  // The first two bytes are the start-of-image marker, which must stay in front; the new segment
  // goes right behind it and the rest follows unchanged. The input must hold at least these two
  // bytes.
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), std::begin(app1), std::end(app1));
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Extraction of a found file as the engines do it, from a real file: pictures, audio, video and
// documents into the named temporary file of the ScanLog folder, the rest into memory; progress
// in steps. `slow` makes every step take 20 ms (a slow card).
struct FileExtraction {
  // Ends with a slash, as SetUp sets it, and is the same folder the controller gets in its
  // context.
  std::string logFolder;
  std::map<std::string, std::vector<std::uint8_t>> files;  // by found name
  bool slow = false;
  // Used only when `slow` is set: 500 steps of 20 ms make about 10 s.
  int slowSteps = 500;
  // Atomic, like `running`, because the extraction can run on the worker while the test reads them
  // on the main thread.
  std::atomic<int> calls = 0;
  std::atomic<bool> running = false;

  // The returned function captures `this`, so the object must outlive every extraction started
  // with it. The fixture keeps it as a member and destroys the controller first.
  ExtractFunction Function() {
    return [this](const FoundFileRecord& record, std::string& path, std::uint8_t* memory, std::uint32_t& byteCount,
                  ExtractCallback progress, void* user) -> std::int32_t {
      ++calls;
      running = true;
      // Clears `running` on every way out, including the early error returns, so a test can tell
      // whether the extraction has really ended.
      struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
      } done{running};
      const auto found = files.find(std::string(record.Name()));
      // A name the test did not add fails before `path` and `byteCount` are touched.
      if (found == files.end()) return kErrorInvalidParameter;
      const std::vector<std::uint8_t>& data = found->second;
      // The path decides the route for the rest of the function: an empty one means the bytes go
      // into `memory`, any other means they go into that file.
      path = PreviewFilePath(logFolder, record.Name(), PreviewDocuments::kCategoryLists);
      FileHandle fd;
      // The file is created before the first progress step, so a stopped extraction has a file to
      // remove, as a real one would.
      if (!path.empty() && CreatePreviewFile(path, fd) != 0) return kErrorWriteFault;
      // On entry `byteCount` is the room in `memory`. A file of 5000 bytes with room for 4096 is
      // cut to 4096; a file on disk is never cut.
      const std::size_t limit = path.empty() ? std::min<std::size_t>(data.size(), byteCount) : data.size();
      const int steps = slow ? slowSteps : 4;
      for (int step = 1; step <= steps; ++step) {
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Integer percentages: 4 steps report 25, 50, 75 and 100, while step 1 of 500 reports 0.
        // Any result other than 0 from the callback is a stop: the file is removed, the count is
        // set to zero and the callback's code is passed back.
        if (const std::int32_t rc = progress(user, step * 100 / steps, 0); rc != 0) {
          if (!path.empty()) ::unlink(path.c_str());
          byteCount = 0;
          return rc;
        }
      }
      if (path.empty()) {
        std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(limit), memory);
        byteCount = static_cast<std::uint32_t>(limit);
      } else {
        // The content is written only after the last step, so a stop never leaves a partly written
        // file. The count stays 0 on this route because nothing was put into `memory`.
        if (::write(fd.Get(), data.data(), data.size()) != static_cast<ssize_t>(data.size())) return kErrorWriteFault;
        byteCount = 0;
      }
      return 0;
    };
  }
};

// The braces zero every field first, so a test sees only the name and the two flags set here.
FoundFileRecord Record(const std::string& name, bool folder = false) {
  FoundFileRecord record{};
  record.SetName(name);
  record.folderFlag = folder ? 1 : 0;
  record.intactFlag = 1;
  return record;
}

// Gives each test its own texts, log folder, panel and controller, so no temporary file or
// language choice carries over to the next.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No widget may be created before the application exists.
    App();
    namespace fs = std::filesystem;
    const std::string source = palisade::test::SourceDir();
    // Working copies, so a test that switches the language acts on the temporary folder and not on
    // the source tree.
    fs::copy_file(source + "/config.ini", m_texts.File("config.ini"));
    fs::copy(source + "/Languages", m_texts.File("Languages"), fs::copy_options::recursive);
    m_store = std::make_unique<shell::LanguageStore>(m_texts.File("config.ini"), m_texts.File("Languages/"));
    ui::UseLanguageStore(m_store.get());
    m_extraction.logFolder = m_logs.path() + "/";
    m_panel = std::make_unique<CPreviewPanel>();
    m_panel->resize(520, 420);
    m_panel->show();
    document::DocumentContext context;
    context.scanLogFolder = m_logs.path() + "/";
    context.officeProgram = "";
    m_controller = std::make_unique<CPreviewController>(nullptr, m_panel.get(), context);
  }
  // The controller holds a bare pointer to the panel, so it goes first. The store is taken out of
  // use only after the panel is gone and while `m_store` still owns it, so no dangling pointer is
  // left behind.
  void TearDown() override {
    m_controller.reset();
    m_panel.reset();
    ui::UseLanguageStore(nullptr);
  }
  void Add(const std::string& name, const std::string& source) { m_extraction.files[name] = palisade::test::ReadFileBytes(source); }
  // The tests expect 1 when something was shown, even if it is only a message, 2 when the user
  // stopped it and 0 for a folder.
  int Preview(const std::string& name) { return m_controller->Preview(Record(name), m_extraction.Function()); }
  QString PanelText() const { return m_panel->Edit()->toPlainText(); }
  QImage PanelPixels() const {
    // Pending layout and paint events run first, or the grab could show the state before the last
    // change.
    QCoreApplication::processEvents();
    return m_panel->Edit()->viewport()->grab().toImage();
  }
  static void SaveWindow(QWidget* window, const std::string& name) {
    const std::string folder = palisade::test::BinaryDir() + "/screenshots";
    std::filesystem::create_directories(folder);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QString::fromStdString(folder + "/Preview_" + name + ".png")));
  }
  // Saves the panel into the build's screenshots folder for a person to look at.
  void Save(const std::string& name) {
    const std::string folder = palisade::test::BinaryDir() + "/screenshots";
    std::filesystem::create_directories(folder);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_panel->grab().save(QString::fromStdString(folder + "/Preview_" + name + ".png")));
  }

  // Members are destroyed in reverse order, so the store goes before the folder that holds its
  // files.
  TempDir m_texts;
  TempDir m_logs;
  std::unique_ptr<shell::LanguageStore> m_store;
  FileExtraction m_extraction;
  std::unique_ptr<CPreviewPanel> m_panel;
  std::unique_ptr<CPreviewController> m_controller;
};

TEST_F(PreviewTest, PicturesShowScaledAndTurnedAsTheirExifSays) {
  Add("photo.jpg", Carving("jfif.jpg"));
  // The same picture as photo.jpg apart from the Exif segment, so a difference in the shown size
  // can come only from the orientation.
  m_extraction.files["turned.jpg"] = RotatedJpeg(palisade::test::ReadFileBytes(Carving("jfif.jpg")));
  Add("image.png", Carving("image.png"));
  ASSERT_EQ(Preview("photo.jpg"), 1);
  ASSERT_TRUE(m_panel->HasPicture());
  EXPECT_EQ(m_panel->Picture().size(), QSize(160, 120));
  EXPECT_GT(NonWhitePixels(PanelPixels()), 1000);
  Save("jpeg");
  // The temporary picture is gone once shown.
  struct stat st{};
  // The copy is called tmp.jpg whatever the found name was, so looking for photo.jpg would prove
  // nothing.
  EXPECT_NE(::stat((m_logs.path() + "/tmp.jpg").c_str(), &st), 0);

  ASSERT_EQ(Preview("turned.jpg"), 1);
  ASSERT_TRUE(m_panel->HasPicture());
  // A quarter turn swaps the sides: 160 by 120 becomes 120 by 160.
  EXPECT_EQ(m_panel->Picture().size(), QSize(120, 160));

  ASSERT_EQ(Preview("image.png"), 1);
  EXPECT_TRUE(m_panel->HasPicture());
  EXPECT_GT(NonWhitePixels(PanelPixels()), 100);

  // A picture larger than the panel is scaled into it with its aspect ratio kept.
  QImage big(2000, 1000, QImage::Format_RGB32);
  big.fill(Qt::darkBlue);
  ASSERT_TRUE(big.save(QString::fromStdString(m_logs.File("big.png"))));
  // Goes straight to the panel, without the controller or an extraction, so only the scaling is
  // tested.
  ASSERT_TRUE(m_panel->ShowPicture(QString::fromStdString(m_logs.File("big.png"))));
  const QImage shown = PanelPixels();
  EXPECT_LE(NonWhitePixels(shown), shown.width() * shown.height());
  // The picture is the first fragment of the first text block, and its format carries the size it
  // is displayed at, not the size of the file.
  const QTextImageFormat image = m_panel->Edit()->document()->begin().begin().fragment().charFormat().toImageFormat();
  EXPECT_LE(image.width(), m_panel->Edit()->viewport()->width());
  EXPECT_NEAR(image.width() / image.height(), 2.0, 0.05);
  EXPECT_LT(image.width(), 2000);
}

// A picture opens in a window of its own, by Enlarge or a double click: fitted to the window,
// larger than in the panel, then zoomed and fitted again; a second picture takes the same window,
// and a text has nothing to enlarge. In German too.
TEST_F(PreviewTest, APictureEnlargesInAWindowOfItsOwn) {
  QImage wide(2400, 1200, QImage::Format_RGB32);
  wide.fill(Qt::darkGreen);
  ASSERT_TRUE(wide.save(QString::fromStdString(m_logs.File("wide.png"))));
  Add("wide.png", m_logs.File("wide.png"));
  Add("photo.jpg", Carving("jfif.jpg"));
  m_extraction.files["notes.txt"] = {'h', 'i', '\n'};

  ASSERT_EQ(Preview("notes.txt"), 1);
  EXPECT_FALSE(m_panel->EnlargeButton()->isEnabled()) << "a text has nothing to enlarge";
  EXPECT_EQ(m_panel->Enlarge(), nullptr);

  ASSERT_EQ(Preview("wide.png"), 1);
  ASSERT_TRUE(m_panel->EnlargeButton()->isEnabled());
  EXPECT_EQ(m_panel->EnlargeButton()->accessibleName(), m_panel->EnlargeButton()->text());
  // Kept as the lower bound for the window: enlarging must give more than this width.
  const int panelWidth = m_panel->Edit()->document()->begin().begin().fragment().charFormat().toImageFormat().width();
  m_panel->EnlargeButton()->click();
  CPictureWindow* window = m_panel->PictureWindow();
  ASSERT_NE(window, nullptr);
  // Lets the window be shown and laid out; the room measured below has no final size before that.
  QCoreApplication::processEvents();
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "wide.png");
  EXPECT_TRUE(window->Fitted());
  // Fitted to the room it opened with (it was once fitted to the room before its layout: a stamp),
  // and again when the window grows.
  const QWidget* room = window->Canvas()->parentWidget();
  EXPECT_GT(window->Canvas()->pixmap().width(), room->width() * 9 / 10) << "not fitted to the window it opened in";
  window->resize(1000, 700);
  QCoreApplication::processEvents();
  const QSize fitted = window->Canvas()->pixmap().size();
  EXPECT_GT(fitted.width(), room->width() * 9 / 10);
  EXPECT_GT(fitted.width(), panelWidth) << "the window shows it no larger than the panel";
  EXPECT_LE(fitted.width(), 1000);
  EXPECT_NEAR(static_cast<double>(fitted.width()) / fitted.height(), 2.0, 0.02);
  // Zooming in multiplies the fitted factor by 1.25. The label is the rounded percentage: a fit of
  // 0.4 gives 0.4 * 125 + 0.5 = 50.5, cut to "50 %".
  const double fit = window->Zoom();
  QTest::keyClick(window, Qt::Key_Plus);
  EXPECT_NEAR(window->Zoom(), fit * 1.25, 1e-9);
  EXPECT_GT(window->Canvas()->pixmap().width(), fitted.width());
  EXPECT_EQ(window->findChild<QLabel*>("LblZoom")->text(), QStringLiteral("%1 %").arg(static_cast<int>(fit * 125 + 0.5)));
  QTest::keyClick(window, Qt::Key_0);
  EXPECT_TRUE(window->Fitted());
  EXPECT_EQ(window->Canvas()->pixmap().size(), fitted);
  SaveWindow(window, "enlarged");

  // A double click on the next picture shows it in the same window, fitted again; in German.
  ASSERT_EQ(m_store->SetCurrentLanguage("German"), 0);
  // The window is already open with its English texts, so they have to be looked up again after
  // the switch.
  ui::ApplyTextIds(window);
  ASSERT_EQ(Preview("photo.jpg"), 1);
  // The click goes to the viewport because that is the widget of a QTextEdit that receives mouse
  // events.
  QTest::mouseDClick(m_panel->Edit()->viewport(), Qt::LeftButton, {}, m_panel->Edit()->viewport()->rect().center());
  EXPECT_EQ(m_panel->PictureWindow(), window);
  EXPECT_EQ(window->windowTitle(), "photo.jpg");
  EXPECT_EQ(window->Canvas()->pixmap().size(), QSize(160, 120)) << "a small picture is shown at its own size";
  EXPECT_EQ(window->findChild<QToolButton*>("BtnZoomIn")->text(), ui::MessageText("MSG1377"));
  EXPECT_EQ(ui::MessageText("MSG1377"), "Hineinzoomen");
  EXPECT_EQ(window->findChild<QToolButton*>("BtnZoomFit")->accessibleName(), "An Fenster anpassen");
  ASSERT_EQ(m_store->SetCurrentLanguage("English"), 0);
  window->close();
}

TEST_F(PreviewTest, ADamagedPictureShowsTheNoPreviewMessage) {
  std::vector<std::uint8_t> broken = palisade::test::ReadFileBytes(Carving("jfif.jpg"));
  broken.resize(40);  // the header and nothing of the picture
  m_extraction.files["broken.jpg"] = broken;
  // A picture that cannot be decoded still counts as a finished preview; only the content of the
  // panel differs.
  ASSERT_EQ(Preview("broken.jpg"), 1);
  EXPECT_FALSE(m_panel->HasPicture());
  EXPECT_EQ(PanelText(), ui::MessageText("MSG0905"));
  // The alignment is a set of flags, so the horizontal centre bit is tested alone and a vertical
  // flag would not disturb it.
  EXPECT_EQ(m_panel->Edit()->document()->begin().blockFormat().alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  Save("damaged_jpeg");
}

TEST_F(PreviewTest, DocumentsAndArchivesShowTheirTextOrFirstPage) {
  Add("report.docx", Carving("document.docx"));
  Add("old.doc", Carving("document.doc"));
  Add("sheet.xlsx", Carving("workbook.xlsx"));
  Add("bundle.zip", Carving("archive.zip"));
  Add("paper.pdf", Carving("document.pdf"));

  ASSERT_EQ(Preview("report.docx"), 1);
  EXPECT_TRUE(PanelText().contains("A short document for the carver tests.")) << PanelText().toStdString();
  Save("docx");
  // The text of an old .doc is checked only where catdoc is installed; elsewhere this step is left
  // out and the test goes on.
  if (palisade::test::HaveTool("catdoc")) {
    ASSERT_EQ(Preview("old.doc"), 1);
    EXPECT_TRUE(PanelText().contains("A short document for the carver tests.")) << PanelText().toStdString();
  }
  ASSERT_EQ(Preview("sheet.xlsx"), 1);
  // Cells of a row are parted by tabs and rows by line breaks.
  EXPECT_TRUE(PanelText().contains("item\tcount\napples\t3\npears\t5")) << PanelText().toStdString();
  ASSERT_EQ(Preview("bundle.zip"), 1);
  EXPECT_TRUE(PanelText().startsWith("-------------------")) << PanelText().toStdString();
  Save("zip");
  // The copies are removed once shown.
  for (const char* name : {"report.docx", "old.doc", "sheet.xlsx", "bundle.zip"}) {
    struct stat st{};
    // These copies keep their found names, unlike the pictures. Where catdoc is missing, old.doc
    // was never extracted and the check holds as well.
    EXPECT_NE(::stat(m_logs.File(name).c_str(), &st), 0) << name;
  }

  if (palisade::test::HaveTool("pdftoppm")) {
    ASSERT_EQ(Preview("paper.pdf"), 1);
    ASSERT_TRUE(m_panel->HasPicture());
    EXPECT_GT(NonWhitePixels(PanelPixels()), 100);
    Save("pdf");
  }
}

TEST_F(PreviewTest, OtherFilesShowTheirRawBytesAndTheHexView) {
  Add("font.ttf", Carving("font.ttf"));
  const std::vector<std::uint8_t> font = m_extraction.files["font.ttf"];
  // Makes sure that the text contains at least the two line breaks checked below.
  ASSERT_GT(font.size(), 2048u);
  ASSERT_EQ(Preview("font.ttf"), 1);
  // The panel holds the raw text: a character per byte, dots for zero bytes, a break after
  // every 1024 (QTextEdit keeps each line as a paragraph).
  const std::string raw = document::RawText(font);
  EXPECT_EQ(raw[0], '.');  // the font starts 00 01 00 00
  // toRawText keeps the characters as the document stores them, while toPlainText would replace
  // some, such as non-breaking spaces.
  const QString text = m_panel->Edit()->document()->toRawText();
  QString expected = QString::fromStdString(raw);
  ASSERT_EQ(expected.mid(1024, 2), QStringLiteral("\r\n"));
  // The first break adds two characters, so the second one stands at 2 * 1024 + 2 = 2050.
  ASSERT_EQ(expected.mid(2 * 1024 + 2, 2), QStringLiteral("\r\n"));
  // The pair is replaced before the single characters, so that one break becomes one separator and
  // not two. Lone CR and LF bytes of the font are then mapped alike on both sides.
  expected.replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator));
  const QString shown = QString(text).replace(QChar('\r'), QChar::ParagraphSeparator).replace(QChar('\n'), QChar::ParagraphSeparator);
  QString wanted = expected;
  wanted.replace(QChar('\r'), QChar::ParagraphSeparator).replace(QChar('\n'), QChar::ParagraphSeparator);
  EXPECT_EQ(shown.size(), wanted.size());
  // Looks for the first position that differs, so a failure prints a number and not the whole
  // font. Only a full match reaches the end of `wanted`.
  std::size_t firstDifference = 0;
  while (firstDifference < static_cast<std::size_t>(std::min(shown.size(), wanted.size())) &&
         shown[firstDifference] == wanted[firstDifference])
    ++firstDifference;
  EXPECT_EQ(firstDifference, static_cast<std::size_t>(wanted.size()));
  Save("ttf");

  ASSERT_TRUE(m_panel->HexButton()->isEnabled());
  m_panel->HexButton()->click();
  EXPECT_TRUE(m_panel->IsHexView());
  EXPECT_TRUE(PanelText().startsWith(QStringLiteral("00000000  00 01 00 00"))) << PanelText().left(80).toStdString();
  Save("hex");
  m_panel->HexButton()->click();
  EXPECT_FALSE(m_panel->IsHexView());
  // Switching back must restore exactly the raw text that stood there before the hex view.
  EXPECT_EQ(m_panel->Edit()->document()->toRawText(), text);
}

TEST_F(PreviewTest, AFolderShowsItsNoticeAndExtractsNothing) {
  EXPECT_EQ(m_controller->Preview(Record("DCIM", true), m_extraction.Function()), 0);
  // The counter proves that the extraction was not even started, which the notice alone would not
  // show.
  EXPECT_EQ(m_extraction.calls, 0);
  EXPECT_EQ(PanelText(), ui::MessageText("MSG0904"));
  EXPECT_EQ(m_panel->Edit()->document()->begin().blockFormat().alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  Save("folder");
}

TEST_F(PreviewTest, StoppingASlowExtractionAsksShowsNothingAndWaitsForTheWorker) {
  Add("slow.jpg", Carving("jfif.jpg"));
  m_extraction.slow = true;
  bool asked = false;
  bool workerEndedFirst = false;
  // Preview does not return until its window has closed, so the clicks are planned here, when the
  // hook receives the window.
  m_controller->SetWindowHook([&](QWidget* widget) {
    auto* window = qobject_cast<CPreviewProcessWnd*>(widget);
    ASSERT_NE(window, nullptr);
    // Samples the worker at the moment of closing; after Preview returns it would be too late to
    // tell which of the two ended first.
    QObject::connect(window, &ui::KitWindow::Closed, [&, window] {
      workerEndedFirst = !m_extraction.running && !window->WorkerRunning();
    });
    // The delay lets the extraction get under way. The answer's timer is armed before the Stop
    // button is clicked, so it is already waiting if the click stays inside the question's own
    // event loop.
    QTimer::singleShot(150, window, [&, window] {
      // Answer the question once it shows, then press Stop.
      QTimer::singleShot(100, window, [&, window] {
        auto* question = qobject_cast<ui::CMessageBox*>(window->OpenQuestion());
        ASSERT_NE(question, nullptr);
        asked = true;
        question->FindControlAs<QAbstractButton>("okbtn")->click();
      });
      window->FindControlAs<QAbstractButton>("cancelbtn")->click();
    });
  });
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(Preview("slow.jpg"), 2);
  EXPECT_LT(timer.elapsed(), 5000);  // the whole extraction would take 10 s
  EXPECT_TRUE(asked);
  EXPECT_TRUE(workerEndedFirst);
  EXPECT_FALSE(m_panel->HasPicture());
  EXPECT_TRUE(PanelText().isEmpty());
}

// Stop during an archive's listing (64 GiB of packed zeros, listed for seconds until its budget
// runs out) ends the listing within a second of the answer.
TEST_F(PreviewTest, StoppingAnArchiveListingEndsItWithinASecond) {
  // The archive is built by a script and kept under this name, with 64 as the size it is told to
  // make. The builder reports success only when the script exits with 0.
  const std::string zeros = palisade::test::CachedFixture("zeros-64g.tar.bz2", [](const std::string& path) {
    return palisade::test::RunCommand("python3 " +
                                      palisade::test::ShellQuote(palisade::test::SourceDir() + "/tests/document/zeros_tar_bz2.py") +
                                      " " + palisade::test::ShellQuote(path) + " 64") == 0;
  });
  ASSERT_FALSE(zeros.empty()) << "could not build the fixture (python3)";
  Add("zeros.tar.bz2", zeros);
  QElapsedTimer sinceAnswer;
  // Stays at -1 if the window never closes, which the check for at least 0 then catches.
  qint64 closedAfter = -1;
  m_controller->SetWindowHook([&](QWidget* widget) {
    auto* window = qobject_cast<CPreviewProcessWnd*>(widget);
    ASSERT_NE(window, nullptr);
    QObject::connect(window, &ui::KitWindow::Closed, [&] { closedAfter = sinceAnswer.elapsed(); });
    // `slow` is off here, so the extraction needs only four quick steps and the stop falls into
    // the listing that follows.
    QTimer::singleShot(300, window, [&, window] {
      QTimer::singleShot(100, window, [&, window] {
        auto* question = qobject_cast<ui::CMessageBox*>(window->OpenQuestion());
        ASSERT_NE(question, nullptr);
        // The clock starts just before the answer, so the delays before it do not count towards
        // the second allowed.
        sinceAnswer.start();
        question->FindControlAs<QAbstractButton>("okbtn")->click();
      });
      window->FindControlAs<QAbstractButton>("cancelbtn")->click();
    });
  });
  EXPECT_EQ(Preview("zeros.tar.bz2"), 2);
  EXPECT_GE(closedAfter, 0);
  EXPECT_LT(closedAfter, 1000);
  EXPECT_TRUE(PanelText().isEmpty());
}

TEST_F(PreviewTest, AnswerNoToTheStopQuestionLetsThePreviewFinish) {
  Add("slow.png", Carving("image.png"));
  m_extraction.slow = true;
  // 40 steps of 20 ms take at least 800 ms, so the extraction is still running when Stop is
  // pressed at about 100 ms and answered at about 200 ms.
  m_extraction.slowSteps = 40;
  m_controller->SetWindowHook([&](QWidget* widget) {
    auto* window = qobject_cast<CPreviewProcessWnd*>(widget);
    QTimer::singleShot(100, window, [window] {
      QTimer::singleShot(100, window, [window] {
        // This is the question's own button, the "no". The progress window has a button of the
        // same name, which is the Stop clicked below.
        if (auto* question = qobject_cast<ui::CMessageBox*>(window->OpenQuestion()))
          question->FindControlAs<QAbstractButton>("cancelbtn")->click();
      });
      window->FindControlAs<QAbstractButton>("cancelbtn")->click();
    });
  });
  EXPECT_EQ(Preview("slow.png"), 1);
  EXPECT_TRUE(m_panel->HasPicture());
}

// A stand-in for the media player: records its arguments and pid, prints `output`, then plays on
// for `seconds` and ends with `status`.
std::string PlayerScript(const TempDir& dir, const std::string& output, int seconds, int status = 0) {
  // The script, its arguments and its pid all go into `dir`, so each player needs a folder of its
  // own.
  const std::string path = dir.File("player");
  // With status 0, `exec` turns the shell into the sleep, so the recorded pid is the process that
  // plays and ending it leaves no child behind. Another status needs the shell to stay and exit
  // with it. The output stands in single quotes and must not contain one. The stream is closed at
  // the end of the statement, before the script can be run.
  std::ofstream(path) << "#!/bin/sh\necho \"$@\" > " << dir.File("args") << "\necho $$ > " << dir.File("pid")
                      << "\nprintf '%s\\n' '" << output << "'\n"
                      << (status == 0 ? "exec sleep " + std::to_string(seconds)
                                      : "sleep " + std::to_string(seconds) + "; exit " + std::to_string(status))
                      << "\n";
  ::chmod(path.c_str(), 0700);
  return path;
}

TEST_F(PreviewTest, APlayerIsStartedWithTheFileAndEndedAtExit) {
  TempDir bin;
  // The script would go on for 60 s, longer than the test should take, so a player found gone was
  // ended by the controller.
  m_controller->Player().SetPlayer({QString::fromStdString(PlayerScript(bin, "A: 00:00:01 (12%)", 60)), {}, "%"});
  bool failed = false;
  QObject::connect(&m_controller->Player(), &CMediaPlayer::PlaybackFailed, [&] { failed = true; });
  Add("song.mp3", Carving("tone.mp3"));
  ASSERT_EQ(Preview("song.mp3"), 1);
  QElapsedTimer wait;
  wait.start();
  pid_t pid = 0;
  // The script writes its pid some time after the start. Until then the read yields nothing and
  // `pid` stays 0; the 10 s limit keeps a script that never starts from hanging the test.
  while (wait.elapsed() < 10000 && pid == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::ifstream(bin.File("pid")) >> pid;
  }
  ASSERT_GT(pid, 0);
  std::string args;
  std::getline(std::ifstream(bin.File("args")), args);
  EXPECT_NE(args.find(m_logs.path() + "/tmp.avi"), std::string::npos) << args;
  // Unlike a picture, the file must stay on disk while the player reads it. It is named tmp.avi
  // even for a song.
  EXPECT_EQ(palisade::test::ReadFileBytes(m_logs.path() + "/tmp.avi"), m_extraction.files["song.mp3"]);
  EXPECT_EQ(m_controller->Player().RunningCount(), 1);
  EXPECT_FALSE(failed);

  // A second song ends the first player before its file is rewritten.
  ::unlink(bin.File("pid").c_str());
  // The old pid file was removed first, so the wait below can only read the pid of the second
  // player.
  ASSERT_EQ(Preview("song.mp3"), 1);
  // Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody
  // has waited for still exists, so this also shows that it was reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "the first player still runs";
  EXPECT_EQ(m_controller->Player().RunningCount(), 1);

  pid_t second = 0;
  wait.restart();
  while (wait.elapsed() < 10000 && second == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::ifstream(bin.File("pid")) >> second;
  }
  m_controller.reset();  // the program ends
  // Must come before the probe: with 0, kill would ask about the test's own process group and
  // succeed.
  ASSERT_GT(second, 0);
  EXPECT_NE(::kill(second, 0), 0) << "the player outlived the program";
  struct stat st{};
  EXPECT_NE(::stat((m_logs.path() + "/tmp.avi").c_str(), &st), 0);
}

TEST_F(PreviewTest, APlayerThatNeverShowsProgressOrEndsOnAnErrorGivesTheCannotPlayMessage) {
  // No position at all; and mpv without a sound output, which shows 0% once and gives up.
  const struct {
    const char* output;
    int status;
  } cases[] = {{"Failed to recognize file format.", 0}, {"00:00:00 (0%)", 2}};
  Add("clip.avi", Carving("clip.avi"));
  for (const auto& c : cases) {
    TempDir bin;
    m_controller->Player().SetPlayer({QString::fromStdString(PlayerScript(bin, c.output, 0, c.status)), {}, "%"});
    QString shownError;
    QTimer poll;
    // The box can open while events are being handled, so a timer looks for it and presses its
    // button.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (ui::CMessageBox* box : OpenBoxes()) {
        shownError = ui::MessageText("MSG1207");
        box->FindControlAs<QAbstractButton>("okbtn")->click();
      }
    });
    poll.start(20);
    // Returns 1 because the player was started; the failure only comes to light later, while the
    // loop below handles events.
    ASSERT_EQ(Preview("clip.avi"), 1);
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 10000 && shownError.isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(shownError, ui::MessageText("MSG1207")) << c.output;
  }
}

// A video with a sound track plays in mpv where there is no sound device (as in this test): mpv
// would give up on it, and the panel said the player could not play the file. Twice in a run.
TEST_F(PreviewTest, AVideoPlaysInMpvWithoutASoundDevice) {
  if (!palisade::test::HaveTool("mpv") || !palisade::test::HaveTool("ffmpeg")) GTEST_SKIP() << "mpv or ffmpeg missing";
  TempDir made;
  ASSERT_EQ(palisade::test::RunCommand("ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=1:size=160x120:rate=10 -f lavfi -i "
                                       "sine=frequency=440:duration=1 -shortest " + palisade::test::ShellQuote(made.File("av.mp4"))),
            0);
  Add("clip.mp4", made.File("av.mp4"));
  PlayerChoice mpv = FindPlayer({});
  // The option added next is mpv's own, so the test must not go on with another player.
  ASSERT_TRUE(mpv.program.endsWith("mpv"));
  mpv.options << QStringLiteral("--vo=null");  // no screen either
  m_controller->Player().SetPlayer(mpv);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    bool started = false, failed = false;
    // The lambdas refer to variables of this round, so both connections are kept and cut before
    // the round ends. Otherwise the second round's signals would write to variables that no longer
    // exist.
    const auto a = QObject::connect(&m_controller->Player(), &CMediaPlayer::PlaybackStarted, [&] { started = true; });
    const auto b = QObject::connect(&m_controller->Player(), &CMediaPlayer::PlaybackFailed, [&] { failed = true; });
    // The box that says the player could not play it, answered should it come.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (ui::CMessageBox* box : OpenBoxes()) box->FindControlAs<QAbstractButton>("okbtn")->click();
    });
    poll.start(20);
    ASSERT_EQ(Preview("clip.mp4"), 1);
    QElapsedTimer wait;
    wait.start();
    // Ends when the one-second clip has played out, when a failure is reported or after 15 s.
    while (wait.elapsed() < 15000 && (m_controller->Player().RunningCount() > 0 && !failed)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Delivers what was still queued when the loop ended, so a late failure is not missed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(started);
    EXPECT_FALSE(failed) << "mpv gave up on the video";
    EXPECT_FALSE(PanelText().contains(ui::MessageText("MSG1207"))) << PanelText().toStdString();
    QObject::disconnect(a);
    QObject::disconnect(b);
  }
}

TEST_F(PreviewTest, WithoutAPlayerThePanelNamesThePackageToInstall) {
  // An empty choice stands for a machine on which no player was found.
  m_controller->Player().SetPlayer({});
  Add("clip.mp4", Carving("clip.mp4"));
  // The hint takes the place of the video and counts as a finished preview.
  ASSERT_EQ(Preview("clip.mp4"), 1);
  EXPECT_TRUE(PanelText().contains("mpv")) << PanelText().toStdString();
  Save("no_player");
}

}  // namespace
}  // namespace palisade::preview
