#include "preview/thumbnail_grid_ui.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "shell/language_store.h"
#include "tests/support/test_support.h"
#include "ui/texts.h"

namespace palisade::preview {
namespace {

using palisade::test::TempDir;

QApplication& GridApp() {
  if (QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "preview_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

std::thread::id GuiThread() {
  static const std::thread::id id = std::this_thread::get_id();
  return id;
}

std::string Carving(const std::string& name) { return palisade::test::SourceDir() + "/tests/fixtures/carving/" + name; }

// A scan's photos: the carving corpus's pictures over and over, every 7th one cut to its header and
// some JPEGs cut in half.
bool IsCutJpeg(int i) { return i % 11 == 10 && i % 3 != 2 && i % 7 != 6; }

struct PhotoScan {
  std::vector<FoundFileRecord> records;
  std::vector<std::string> contents;
  std::mutex lock;
  std::vector<std::uint32_t> reads;  // record ids in the order they were read
  bool readOffTheGuiThread = false;

  explicit PhotoScan(int count) {
    const std::string sources[] = {Carving("jfif.jpg"), Carving("exif.jpg"), Carving("image.png")};
    std::string bytes[3];
    for (int i = 0; i < 3; ++i) {
      const auto data = palisade::test::ReadFileBytes(sources[i]);
      bytes[i].assign(data.begin(), data.end());
    }
    for (int i = 0; i < count; ++i) {
      FoundFileRecord record{};
      record.recordId = static_cast<std::uint32_t>(i + 1);
      record.volumeId = 'E';
      record.SetName("IMG_" + std::to_string(1000 + i) + (i % 3 == 2 ? ".png" : ".jpg"));
      std::string content = bytes[i % 3];
      if (i % 7 == 6) content.resize(60);                 // the header alone: nothing decodes
      else if (IsCutJpeg(i)) content.resize(content.size() / 2);  // the top half decodes
      record.size = content.size();
      records.push_back(record);
      contents.push_back(std::move(content));
    }
  }
  CThumbnailGridUI::ReadFunction Reader() {
    return [this](const FoundFileRecord& record, std::string& out) {
      std::lock_guard guard(lock);
      reads.push_back(record.recordId);
      if (std::this_thread::get_id() != GuiThread()) readOffTheGuiThread = true;
      out = contents[record.recordId - 1];
      return true;
    };
  }
};

// Runs events until every cell in view has its picture (or `ms` pass); the time it took.
qint64 WaitForScreenful(CThumbnailGridUI& grid, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  std::vector<std::size_t> settled;
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto visible = grid.VisibleOrder();
    const bool done = !visible.empty() && std::all_of(visible.begin(), visible.end(), [&](std::size_t i) {
      return grid.ThumbnailState(i) != CThumbnailGridUI::State::kPending;
    });
    // Done when two looks in a row see the same cells, all with their pictures.
    if (done && visible == settled) break;
    settled = done ? visible : std::vector<std::size_t>();
  }
  return timer.elapsed();
}

TEST(ThumbnailGridTest, TheCellsInViewComeFirstNearestTheMiddleAndTheCacheServesAReopenedScan) {
  GridApp();
  (void)GuiThread();
  TempDir scanFolder;
  PhotoScan scan(500);
  qint64 firstScreen = 0, fromCache = 0;
  std::size_t visibleCount = 0;
  {
    CThumbnailGridUI grid;
    grid.resize(800, 600);
    grid.SetCacheFolder(scanFolder.path());
    grid.SetReader(scan.Reader());
    std::vector<std::pair<std::size_t, bool>> ticks;
    grid.SetTickCallback([&](std::size_t index, bool on) { ticks.emplace_back(index, on); });
    grid.show();
    // The view settles at its size first, so that the cells in view are those of one layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    grid.SetRecords(scan.records);
    WaitForScreenful(grid);
    firstScreen = timer.elapsed();
    const std::vector<std::size_t> visible = grid.VisibleOrder();
    visibleCount = visible.size();
    ASSERT_GT(visible.size(), 10u);
    ASSERT_LT(visible.size(), 100u);
    {
      std::lock_guard guard(scan.lock);
      // Only the cells in view were read, the one nearest the middle first.
      EXPECT_EQ(scan.reads.size(), visible.size());
      ASSERT_FALSE(scan.reads.empty());
      EXPECT_EQ(scan.reads.front(), visible.front() + 1);
      // The engine is only ever asked from the GUI thread.
      EXPECT_FALSE(scan.readOffTheGuiThread);
    }
    for (const std::size_t i : visible) {
      const bool damaged = i % 7 == 6 || IsCutJpeg(static_cast<int>(i));
      EXPECT_EQ(grid.ThumbnailState(i), damaged ? CThumbnailGridUI::State::kDamaged : CThumbnailGridUI::State::kShown) << i;
      EXPECT_EQ(grid.HasPicture(i), i % 7 != 6) << i;
    }
    const std::string folder = palisade::test::BinaryDir() + "/screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(grid.grab().save(QString::fromStdString(folder + "/Preview_thumbnails.png")));

    // Scrolling to the end asks for the cells that come into view.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    WaitForScreenful(grid);
    const auto end = grid.VisibleOrder();
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(grid.ThumbnailState(496), CThumbnailGridUI::State::kDamaged);
    EXPECT_EQ(grid.ThumbnailState(499), CThumbnailGridUI::State::kShown);
    EXPECT_NE(grid.ThumbnailState(end.front()), CThumbnailGridUI::State::kPending);

    // Ticking in the grid reaches the caller; ticks set from outside show.
    QAbstractItemModel* model = grid.model();
    model->setData(model->index(3, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], std::make_pair(std::size_t{3}, true));
    EXPECT_TRUE(grid.IsTicked(3));
    grid.SetTicked(7, true);
    EXPECT_EQ(model->data(model->index(7, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  }
  {
    // The scan reopened: the pictures come from the cache, nothing is read.
    CThumbnailGridUI grid;
    grid.resize(800, 600);
    grid.SetCacheFolder(scanFolder.path());
    std::atomic<int> reads = 0;
    grid.SetReader([&](const FoundFileRecord&, std::string&) {
      ++reads;
      return false;
    });
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    grid.SetRecords(scan.records);
    WaitForScreenful(grid);
    fromCache = timer.elapsed();
    EXPECT_EQ(reads, 0);
    for (const std::size_t i : grid.VisibleOrder()) EXPECT_NE(grid.ThumbnailState(i), CThumbnailGridUI::State::kPending);
    EXPECT_EQ(grid.ThumbnailState(6), CThumbnailGridUI::State::kDamaged);
    EXPECT_EQ(grid.ThumbnailState(5), CThumbnailGridUI::State::kShown);
    // The half that decoded comes back with its mark.
    EXPECT_EQ(grid.ThumbnailState(10), CThumbnailGridUI::State::kDamaged);
    EXPECT_TRUE(grid.HasPicture(10));
  }
  std::cout << "[ figures ] first screenful of " << visibleCount << " thumbnails: " << firstScreen
            << " ms; from the cache: " << fromCache << " ms\n";
}

TEST(ThumbnailGridTest, NothingIsReadWhileAModalWindowRuns) {
  GridApp();
  PhotoScan scan(40);
  CThumbnailGridUI grid;
  grid.resize(600, 400);
  grid.SetReader(scan.Reader());
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // The preview's preparation window and recovery run the engine on their own threads.
  QDialog busy;
  busy.setModal(true);
  busy.show();
  grid.SetRecords(scan.records);
  QTest::qWait(300);
  EXPECT_EQ(grid.ReadCount(), 0);
  EXPECT_EQ(grid.DoneCount(), 0u);
  busy.hide();
  ASSERT_TRUE(QTest::qWaitFor([&grid] { return grid.DoneCount() > 0; }, 10000));
  EXPECT_GT(grid.ReadCount(), 0);
}

// A picture past the pixel budget is marked "too large" from its header alone, not decoded (a
// 30000 x 30000 JPEG would take seconds of a thumbnail thread) nor called damaged (a PNG of that
// size is more than the decoder may allocate); the cache remembers it.
TEST(ThumbnailGridTest, APictureTooLargeForAThumbnailIsMarkedSoWithoutDecodingIt) {
  GridApp();
  (void)GuiThread();
  // The cells' words come from the shipped language texts.
  TempDir texts;
  std::filesystem::copy_file(palisade::test::SourceDir() + "/config.ini", texts.File("config.ini"));
  std::filesystem::copy(palisade::test::SourceDir() + "/Languages", texts.File("Languages"),
                        std::filesystem::copy_options::recursive);
  shell::LanguageStore store(texts.File("config.ini"), texts.File("Languages/"));
  ui::UseLanguageStore(&store);
  struct Restore {
    ~Restore() { ui::UseLanguageStore(nullptr); }
  } restore;
  TempDir scanFolder;
  PhotoScan scan(2);
  const std::string huge = palisade::test::CachedFixture("huge-30000.png", [](const std::string& path) {
    return palisade::test::RunCommand("python3 " +
                                      palisade::test::ShellQuote(palisade::test::SourceDir() + "/tests/preview/huge_png.py") +
                                      " " + palisade::test::ShellQuote(path) + " 30000 30000 1") == 0;
  });
  ASSERT_FALSE(huge.empty()) << "could not build the fixture (python3)";
  const auto bytes = palisade::test::ReadFileBytes(huge);
  scan.contents[1].assign(bytes.begin(), bytes.end());
  scan.records[1].SetName("PANORAMA.png");
  scan.records[1].size = bytes.size();
  // A JPEG whose frame header claims 30000 x 30000 (decoding all of it would take seconds).
  std::string& jpeg = scan.contents[0];
  const std::size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  for (const std::size_t at : {frame + 5, frame + 7}) {
    jpeg[at] = static_cast<char>(30000 >> 8);
    jpeg[at + 1] = static_cast<char>(30000 & 0xFF);
  }
  scan.records.push_back(scan.records[0]);
  scan.records[2].recordId = 3;
  scan.records[2].SetName("MURAL.jpg");
  scan.contents.push_back(jpeg);
  const auto photo = palisade::test::ReadFileBytes(Carving("exif.jpg"));
  scan.contents[0].assign(photo.begin(), photo.end());
  scan.records[0].size = photo.size();
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "from the cache" : "read");
    CThumbnailGridUI grid;
    grid.resize(800, 600);
    grid.SetCacheFolder(scanFolder.path());
    grid.SetReader(scan.Reader());
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.SetRecords(scan.records);
    EXPECT_LT(WaitForScreenful(grid, 20000), 2000);
    EXPECT_EQ(grid.ThumbnailState(0), CThumbnailGridUI::State::kShown);
    EXPECT_EQ(grid.ThumbnailState(1), CThumbnailGridUI::State::kTooLarge);
    EXPECT_EQ(grid.ThumbnailState(2), CThumbnailGridUI::State::kTooLarge);
    EXPECT_EQ(grid.model()->index(1, 0).data(Qt::AccessibleTextRole).toString(), "PANORAMA.png (too large)");
  }
  std::lock_guard guard(scan.lock);
  EXPECT_EQ(scan.reads.size(), 3u);  // the second grid read nothing
}

}  // namespace
}  // namespace palisade::preview
