// The results page's "Thumbnails" view on a card of 500 deleted photos (2048 x 1536 JPEGs, FAT32
// made with mtools), scanned by the fast engine; the thumbnails come through the engine's own
// extraction as in the program. Measured: the time from the switch to the first screenful, the
// whole grid's thumbnails per second (scrolled a page at a time), and a second view of the same
// scan served from the scan folder's cache. The plain measure is a full-size decode of the same
// photos from memory in the same run; ratio_to_plain is thumbnails per second over decodes per
// second. Runs under Qt's offscreen platform; the card is made in a temporary folder and removed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScrollBar>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "preview/results_thumbnails.h"
#include "preview/thumbnail_grid_ui.h"
#include "session/scan_run.h"
#include "session/tick_set.h"
#include "ui/results/results_view.h"

namespace palisade {
namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int kPhotos = 500;
constexpr int kDistinct = 5;

QApplication& App() {
  static int argc = 1;
  static char name[] = "thumbnail_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class Quiet final : public session::ScanObserver {
 public:
  void OnProgress(const session::ScanProgress&) override {}
};

int Run(const std::string& command) { return std::system(command.c_str()); }

// A camera-like picture: fine detail, so that it compresses as a photo does.
QByteArray Photo(int seed) {
  QImage image(2048, 1536, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      line[x] = qRgb((x * 7 + seed * 40 + ((x * y) >> 9)) & 255, (y * 3 + seed * 17) & 255, ((x ^ y) + seed) & 255);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 88);
  return bytes;
}

bool AllVisibleDone(const preview::CThumbnailGridUI& grid) {
  const auto visible = grid.VisibleOrder();
  if (visible.empty()) return false;
  for (const std::size_t i : visible) {
    if (grid.ThumbnailState(i) == preview::CThumbnailGridUI::State::kPending) return false;
  }
  return true;
}

template <typename Done>
double WaitUntil(Done done, double limit = 120) {
  const auto t0 = Clock::now();
  while (!done() && Seconds(t0, Clock::now()) < limit) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return Seconds(t0, Clock::now());
}

// Shows the view's photos as thumbnails; the grid.
preview::CThumbnailGridUI* ShowThumbnails(ui::results::ResultsView& view) {
  preview::CResultsThumbnails* thumbnails = preview::AttachResultsThumbnails(view);
  if (thumbnails == nullptr) return nullptr;
  thumbnails->SetShown(true);
  return thumbnails->Grid();
}

void BM_FiveHundredPhotoThumbnails(benchmark::State& state) {
  App();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("thumbnail-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "photos");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const std::string image = (dir / "card.img").string();
  std::vector<QByteArray> photos;
  for (int i = 0; i < kDistinct; ++i) photos.push_back(Photo(i));
  std::uint64_t bytes = 0;
  for (int i = 0; i < kPhotos; ++i) {
    const QByteArray& photo = photos[static_cast<std::size_t>(i % kDistinct)];
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
    std::ofstream(dir / "photos" / name, std::ios::binary).write(photo.constData(), photo.size());
    bytes += static_cast<std::uint64_t>(photo.size());
  }
  const std::string m = " -i '" + image + "' ";
  const bool made = Run("truncate -s " + std::to_string(bytes / 1'000'000 + 64) + "M '" + image + "'") == 0 &&
                    Run("mkfs.vfat -F 32 '" + image + "' >/dev/null") == 0 && Run("mmd" + m + "::/DCIM") == 0 &&
                    Run("mcopy" + m + "'" + (dir / "photos").string() + "'/* ::/DCIM/") == 0 &&
                    Run("mdel" + m + "'::/DCIM/*.JPG'") == 0;
  session::Source source;
  std::unique_ptr<session::ScanResult> result;
  std::string error;
  if (made && session::ResolveImageSource(image, std::nullopt, source).empty()) {
    if (auto run = session::ScanRun::Open(source, session::ScanMode::kFast, error)) {
      Quiet quiet;
      if (run->Run(quiet).end == session::ScanEnd::kFinished) result = run->TakeResult();
    }
  }
  if (result == nullptr) {
    state.SkipWithError(("the card could not be made or scanned: " + error).c_str());
    std::filesystem::remove_all(dir);
    return;
  }

  for (auto _ : state) {
    // Plain: every photo decoded at full size from memory, one after the other.
    const auto p0 = Clock::now();
    int decoded = 0;
    for (int i = 0; i < kPhotos; ++i) decoded += QImage::fromData(photos[static_cast<std::size_t>(i % kDistinct)]).isNull() ? 0 : 1;
    const double plain = Seconds(p0, Clock::now());

    session::TickSet ticks;
    double firstScreen = 0, whole = 0, cached = 0;
    std::size_t screenful = 0, cells = 0;
    int cachedReads = -1;
    {
      ui::results::ResultsView view(*result, ticks);
      view.resize(1280, 800);
      view.show();
      QCoreApplication::processEvents();
      const auto t0 = Clock::now();
      preview::CThumbnailGridUI* grid = ShowThumbnails(view);
      if (grid == nullptr) {
        state.SkipWithError("the results page has no place for the thumbnails");
        break;
      }
      (void)WaitUntil([grid] { return AllVisibleDone(*grid); });
      firstScreen = Seconds(t0, Clock::now());
      screenful = grid->VisibleOrder().size();
      cells = grid->Count();
      // The rest a page at a time, each page waited for, as a person paging down would.
      QScrollBar* bar = grid->verticalScrollBar();
      while (bar->value() < bar->maximum()) {
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        (void)WaitUntil([grid] { return AllVisibleDone(*grid); });
      }
      whole = Seconds(t0, Clock::now());
    }
    {
      // The scan shown again: the cache in the scan folder.
      ui::results::ResultsView view(*result, ticks);
      view.resize(1280, 800);
      view.show();
      QCoreApplication::processEvents();
      const auto t0 = Clock::now();
      preview::CThumbnailGridUI* grid = ShowThumbnails(view);
      if (grid == nullptr) break;
      (void)WaitUntil([grid] { return AllVisibleDone(*grid); });
      cached = Seconds(t0, Clock::now());
      cachedReads = grid->ReadCount();
    }
    const double thumbsPerSecond = static_cast<double>(cells) / whole;
    const double decodesPerSecond = decoded / plain;
    state.SetIterationTime(whole);
    state.counters["photos"] = static_cast<double>(cells);
    state.counters["photo_kib"] = static_cast<double>(bytes) / kPhotos / 1024;
    state.counters["screenful"] = static_cast<double>(screenful);
    state.counters["first_screen_ms"] = firstScreen * 1000;
    state.counters["cached_screen_ms"] = cached * 1000;
    state.counters["cached_reads"] = cachedReads;
    state.counters["thumbs_per_s"] = thumbsPerSecond;
    state.counters["plain_decodes_per_s"] = decodesPerSecond;
    state.counters["ratio_to_plain"] = thumbsPerSecond / decodesPerSecond;
    state.counters["first_screen_ratio_to_plain"] = firstScreen / (plain / kPhotos * static_cast<double>(screenful));
  }
  result.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FiveHundredPhotoThumbnails)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palisade

BENCHMARK_MAIN();
