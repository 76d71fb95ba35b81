// Office files whose parts inflate to gigabytes: each is read in a child process whose peak
// resident memory is measured, so a reader that holds the inflated part, or copies one long
// shared string into every cell, fails here instead of taking the test runner down.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "document/document_view.h"
#include "document/office_text.h"
#include "tests/support/test_support.h"

namespace palisade::document {
namespace {

// Far above what the readers need (a few MiB, more under the sanitizers' bookkeeping) and far
// below what the files inflate to.
constexpr long kPeakLimitKiB = 300 * 1024;

std::string Bomb(const std::string& kind) {
  return palisade::test::CachedFixture("office-bomb." + kind, [&kind](const std::string& path) {
    return palisade::test::RunCommand("python3 " +
                                      palisade::test::ShellQuote(palisade::test::SourceDir() +
                                                                 "/tests/document/office_bombs.py") +
                                      " " + kind + " " + palisade::test::ShellQuote(path)) == 0;
  });
}

struct ChildRun {
  bool exitedZero = false;
  long peakKiB = 0;
};

// Runs `read` in a child: it exits 0 when the reading gave what it should.
ChildRun InChild(const std::function<bool()>& read) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(read() ? 0 : 1);
  ChildRun run;
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
  run.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

struct BombCase {
  const char* kind;
  std::function<bool(Bytes)> read;
};

TEST(OfficeBombs, EachIsReadInBoundedMemoryAndGivesItsText) {
  const BombCase cases[] = {
      // One 64 KiB string named by 100,000 cells: the grid shows it capped, once per row.
      {"xlsx",
       [](Bytes zip) {
         CellGrid cells;
         if (SpreadsheetCells(zip, kExcelRows, kExcelColumns, cells) != OfficeRead::kRead) return false;
         return cells.size() == kExcelRows && cells[0].size() == 2 && cells[0][1] == "short" &&
                cells[1][0].size() == kCellTextBytes && cells[1][0].starts_with("longlong");
       }},
      // 1.4 GB of spaces before the only word: the preview's share of them, and the word.
      {"odt",
       [](Bytes zip) {
         std::string text;
         if (WordprocessingText(zip, kWordCharacters, text) != OfficeRead::kRead) return false;
         return text.size() < 16 * kWordCharacters && text.starts_with(std::string(kWordCharacters, ' ')) &&
                text.find("word") != std::string::npos;
       }},
      // 21 slides of 16 MiB each: the first slide's text up to the cap, nothing of the rest.
      {"pptx",
       [](Bytes zip) {
         std::string text;
         if (PresentationText(zip, kPowerPointSlides, kPowerPointCharacters, text) != OfficeRead::kRead) return false;
         return text.starts_with("slide1 xxx") && text.size() <= 4 * kPowerPointCharacters + 64 &&
                text.find("slide2 ") == std::string::npos;
       }},
      // Rows of long cells, each row repeated: ten rows of ten capped cells.
      {"ods",
       [](Bytes zip) {
         CellGrid cells;
         if (SpreadsheetCells(zip, kExcelRows, kExcelColumns, cells) != OfficeRead::kRead) return false;
         return cells.size() == kExcelRows && cells[9].size() == kExcelColumns &&
                cells[9][9] == std::string(kCellTextBytes, 'c');
       }},
  };
  for (const BombCase& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = Bomb(c.kind);
    ASSERT_FALSE(path.empty()) << "could not build the fixture (python3)";
    const std::vector<std::uint8_t> bytes = palisade::test::ReadFileBytes(path);
    const ChildRun run = InChild([&] { return c.read(Bytes(bytes)); });
    EXPECT_TRUE(run.exitedZero);
    EXPECT_LT(run.peakKiB, kPeakLimitKiB);
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

std::size_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Memory running out in the middle of a reading ends that reading (as too large, with nothing
// kept, when it was ours that failed; as damaged data when libarchive's was), never the program:
// each bomb read in a child whose address space leaves it almost nothing to allocate.
TEST(OfficeBombs, RunningOutOfMemoryEndsTheReadingNotTheProgram) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  for (const char* kind : {"xlsx", "odt", "pptx", "ods"}) {
    SCOPED_TRACE(kind);
    const std::string path = Bomb(kind);
    ASSERT_FALSE(path.empty()) << "could not build the fixture (python3)";
    const std::vector<std::uint8_t> bytes = palisade::test::ReadFileBytes(path);
    const ChildRun run = InChild([&] {
      const rlim_t limit = AddressSpaceInUse() + (64u << 10);
      const rlimit cap{limit, limit};
      if (::setrlimit(RLIMIT_AS, &cap) != 0) return false;
      std::string text;
      CellGrid cells;
      const OfficeRead read = std::string_view(kind) == "pptx" ? PresentationText(Bytes(bytes), 20, 65536, text)
                              : std::string_view(kind) == "odt" ? WordprocessingText(Bytes(bytes), 2048, text)
                                                                : SpreadsheetCells(Bytes(bytes), 10, 10, cells);
      return read != OfficeRead::kTooLarge || (text.empty() && cells.empty());
    });
    EXPECT_TRUE(run.exitedZero);
  }
}

}  // namespace
}  // namespace palisade::document
