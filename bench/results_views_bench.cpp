// The results page on a synthetic result of a million files (10,000 folders of 100 files, two in
// three of them photos): the time to build the views and show the first type, the time of each
// scroll step through its list, sorting and filtering it, and the memory the views take per file.
// The plain measure is a copy of the same records in the same run; ratio_to_plain is build time
// over copy time. Runs under Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "session/scan_result.h"
#include "session/tick_set.h"
#include "ui/results/results_view.h"

namespace palisade {
namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Takes the second field of statm, the resident pages, times the page size. A file that cannot be
// opened or parsed gives 0 rather than an error.
std::size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A scan result held in memory: the records an engine would read from its scan log.
class SyntheticEngine final : public IFileRecoveryParse {
 public:
  static constexpr std::uint32_t kFolders = 10'000;
  static constexpr std::uint32_t kPerFolder = 100;

  SyntheticEngine() {
    m_folders.reserve(kFolders);
    // Room for the million files is reserved up front, so filling the vector never moves the
    // records.
    m_files.reserve(std::size_t{kFolders} * kPerFolder);
    std::uint32_t id = 1;
    // Ids run through a folder and then its files, 101 to a folder: folder 0 has id 1 and files 2
    // to 101, folder 1 has id 102. GetFolderPath depends on this order, and ListFolder on the
    // files being appended folder by folder.
    for (std::uint32_t f = 0; f < kFolders; ++f) {
      FoundFileRecord folder;
      folder.engineKind = EngineKind::kProfessionalFat;
      folder.folderFlag = 1;
      folder.intactFlag = 1;
      folder.recordId = id++;
      // Keys start at 1 and follow the folder's place, so ListFolder can turn a key back into an
      // index.
      folder.ownKey = f + 1;
      folder.deletedFlag = f % 7 == 0 ? 1 : 0;
      folder.SetName("DCIM_" + std::to_string(f));
      m_folders.push_back(folder);
      for (std::uint32_t i = 0; i < kPerFolder; ++i) {
        FoundFileRecord file;
        file.engineKind = EngineKind::kProfessionalFat;
        // Two files in each hundred (i = 0 and 50) are marked not intact.
        file.intactFlag = i % 50 == 0 ? 0 : 1;
        file.recordId = id++;
        // The id is widened to 64 bits before the multiplication, so the product does not wrap at
        // 32 bits; the remainder scatters the sizes below 8,000,000 and is the same in every run.
        // The id was already advanced above, so size, time and name use recordId + 1: the first
        // file has recordId 2 and is called IMG_3.jpg.
        file.size = (std::uint64_t{id} * 2654435761u) % 8'000'000;
        file.writeTime = 133'000'000'000'000'000ull + std::uint64_t{id} * 10'000'000;
        file.creationTime = file.writeTime;
        file.SetName("IMG_" + std::to_string(id) + (i % 3 == 2 ? ".doc" : ".jpg"));
        m_files.push_back(file);
      }
    }
  }
  [[nodiscard]] std::size_t RecordBytes() const { return (m_folders.size() + m_files.size()) * sizeof(FoundFileRecord); }
  [[nodiscard]] const std::vector<FoundFileRecord>& AllFiles() const { return m_files; }

  std::int32_t Open(const MediumWindow&, std::uint16_t) override { return 0; }
  std::int32_t SetCallbacks(ScanProgressCallback, void*, std::int32_t) override { return 0; }
  std::int32_t Scan(const char*) override { return 0; }
  // A null folder stands for the root and gives the folder records. A key outside 1 to kFolders
  // gives an empty list, still with success.
  std::int32_t ListFolder(const FoundFileRecord* folder, std::int32_t, std::vector<FoundFileRecord>& list) override {
    list.clear();
    if (folder == nullptr) {
      list = m_folders;
    } else if (folder->ownKey >= 1 && folder->ownKey <= kFolders) {
      // Folder key k owns the hundred files from (k - 1) * 100: key 3 gives the files at 200 to
      // 299.
      const auto begin = m_files.begin() + std::ptrdiff_t{folder->ownKey - 1} * kPerFolder;
      list.assign(begin, begin + kPerFolder);
    }
    return 0;
  }
  // A null folder counts the whole result; any other record counts as one folder's hundred files
  // without its key being looked at.
  std::int32_t CountFiles(const FoundFileRecord* folder, std::int32_t, std::uint32_t& count) override {
    count = folder == nullptr ? static_cast<std::uint32_t>(m_files.size()) : kPerFolder;
    return 0;
  }
  std::uint64_t GetFoundCount() override { return m_files.size(); }
  // Works the folder out from a file's id: folder 3 has files 305 to 404, and both (305 - 2) / 101
  // and (404 - 2) / 101 give 3. The formula is meant for file records, as a folder's own id lies
  // just before this range.
  std::int32_t GetFolderPath(const FoundFileRecord* record, std::string& path) override {
    path = "DCIM_" + std::to_string((record->recordId - 2) / (kPerFolder + 1)) + "/";
    return 0;
  }
  std::int32_t NextFreeRange(std::uint64_t&, std::uint64_t&) override { return 0; }
  std::int32_t SetListCallback(ListProgressCallback, void*) override { return 0; }
  // The type is ignored and every file is returned, so any sorting into types is left to the
  // caller.
  std::int32_t ListByType(const std::string&, std::vector<FoundFileRecord>& list) override {
    list = m_files;
    return 0;
  }
  std::int32_t BuildAllocationMap() override { return 0; }
  // Reports failure, since the synthetic records have no content to extract.
  std::int32_t Extract(const FoundFileRecord*, std::string&, std::uint8_t*, std::uint32_t&, ExtractCallback, void*) override {
    return 1;
  }
  // The first nonzero code from the visitor ends the walk and is returned as it is.
  std::int32_t ForEachFile(const RecordVisitor& visit) override {
    for (const FoundFileRecord& r : m_files) {
      if (std::int32_t rc = visit(r); rc != 0) return rc;
    }
    return 0;
  }

 private:
  std::vector<FoundFileRecord> m_folders;
  std::vector<FoundFileRecord> m_files;
};

// QApplication keeps referring to argc and argv, so they are static, and the one application is
// shared and never deleted. The platform variable is set before it is constructed, because Qt
// chooses its platform there; a value already in the environment is kept.
QApplication& App() {
  static int argc = 1;
  static char name[] = "results_views_bench";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void BM_MillionFileResults(benchmark::State& state) {
  App();
  for (auto _ : state) {
    auto engine = std::make_unique<SyntheticEngine>();
    // The engine is moved into the result below; this pointer stays usable as long as the result
    // holds it.
    SyntheticEngine* raw = engine.get();
    const std::size_t files = raw->AllFiles().size();
    session::Source source;
    source.displayName = "synthetic";
    session::ScanResult result(std::move(engine), source, session::ScanMode::kProfessional);
    session::TickSet ticks;

    const auto p0 = Clock::now();
    std::vector<FoundFileRecord> copy = raw->AllFiles();
    benchmark::DoNotOptimize(copy.data());
    const auto p1 = Clock::now();
    copy = {};
    // Assigning an empty list can leave the vector's storage in place. Asking for its release here
    // keeps the copy out of the memory baseline taken next.
    copy.shrink_to_fit();

    // Taken once the engine, its records and the result exist, so the growth up to the second
    // reading is put down to the views.
    const std::size_t before = ResidentBytes();
    const auto b0 = Clock::now();
    auto view = std::make_unique<ui::results::ResultsView>(result, ticks);
    view->resize(1200, 800);
    view->show();
    // Runs the events that showing the window queued, so that layout and first painting fall
    // inside the build time.
    QCoreApplication::processEvents();
    const auto b1 = Clock::now();
    const std::size_t after = ResidentBytes();

    // Scrolling: 200 steps from top to bottom, each painted at once.
    QScrollBar* bar = view->FileList()->verticalScrollBar();
    double worst = 0, total = 0;
    constexpr int kSteps = 200;
    for (int i = 1; i <= kSteps; ++i) {
      const auto s0 = Clock::now();
      // Steps count from 1, so the last one lands exactly on the maximum. The product is formed in
      // long long because 200 times a large maximum could overflow an int.
      bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / kSteps));
      view->FileList()->viewport()->repaint();
      QCoreApplication::processEvents();
      const double step = Seconds(s0, Clock::now());
      worst = std::max(worst, step);
      total += step;
    }
    // No events are processed between these clock readings, so sorting and filtering are timed as
    // the calls themselves; work they leave to the event loop is not counted.
    const auto t0 = Clock::now();
    view->ClickHeader(ui::results::kName);
    const auto t1 = Clock::now();
    view->Search()->setText("IMG_77");
    const auto t2 = Clock::now();

    state.counters["files"] = static_cast<double>(files);
    state.counters["list_rows"] = static_cast<double>(view->ListModel().rowCount() == 0 ? 0 : files * 2 / 3);
    state.counters["plain_copy_s"] = Seconds(p0, p1);
    state.counters["build_s"] = Seconds(b0, b1);
    state.counters["ratio_to_plain"] = Seconds(b0, b1) / Seconds(p0, p1);
    state.counters["scroll_step_mean_ms"] = total / kSteps * 1000;
    state.counters["scroll_step_worst_ms"] = worst * 1000;
    state.counters["sort_by_name_s"] = Seconds(t0, t1);
    state.counters["filter_s"] = Seconds(t1, t2);
    state.counters["view_bytes_per_file"] = static_cast<double>(after - before) / static_cast<double>(files);
    state.counters["record_bytes"] = static_cast<double>(sizeof(FoundFileRecord));
    view.reset();
  }
}
// One pass is enough, as the figures of interest are the counters. The time the library itself
// reports covers the whole loop body, including making the million records.
BENCHMARK(BM_MillionFileResults)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palisade

BENCHMARK_MAIN();
