// Archive listings spend a bounded budget: a few hundred KB of packed zeros that unpack to 64 GiB
// are listed in seconds with the reason they were cut, Cancel ends a listing at once, and a long
// archive says how many entries it left out.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "document/archive_reader.h"
#include "document/document_view.h"
#include "platform/error_codes.h"
#include "tests/support/test_support.h"

namespace palisade::document {
namespace {

using palisade::test::ShellQuote;
using Clock = std::chrono::steady_clock;

std::string PackedZeros() {
  return palisade::test::CachedFixture("zeros-64g.tar.bz2", [](const std::string& path) {
    return palisade::test::RunCommand("python3 " + ShellQuote(palisade::test::SourceDir() + "/tests/document/zeros_tar_bz2.py") +
                                      " " + ShellQuote(path) + " 64") == 0;
  });
}

ListingLimits Limits(std::size_t maxEntries, std::uint64_t maxUnpackedBytes, std::int32_t maxMilliseconds,
                     std::function<bool()> cancelled = nullptr) {
  ListingLimits limits;
  limits.maxEntries = maxEntries;
  limits.maxUnpackedBytes = maxUnpackedBytes;
  limits.maxMilliseconds = maxMilliseconds;
  limits.cancelled = std::move(cancelled);
  return limits;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
// The unpacking's own processor time: a busy machine stretches the wall clock, not this.
double CpuSecondsSince(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

TEST(ArchiveListing, PackedZerosAreCutByTheBudgetWithTheReason) {
  const std::string zeros = PackedZeros();
  ASSERT_FALSE(zeros.empty()) << "could not build the fixture (python3)";

  // As the preview lists it: the entry, then why the listing stops there.
  DocumentContext context;
  std::unique_ptr<IDocumentView> view = CreateDocumentView("bz2", context);
  ASSERT_NE(view, nullptr);
  std::string text;
  const std::clock_t cpuStart = std::clock();
  ASSERT_EQ(view->Convert(zeros, text), 0);
  EXPECT_LT(CpuSecondsSince(cpuStart), 8.0);
  EXPECT_NE(text.find("68719476736"), std::string::npos) << text;
  EXPECT_NE(text.find("zeros.bin\n... and more, not listed (the archive unpacks to more than 1024 MiB)"), std::string::npos)
      << text;

  // The time limit, and Cancel, hold inside the one entry.
  struct Case {
    const char* what;
    ListingLimits limits;
    std::int32_t result;
    const char* says;
    double seconds;
  };
  Clock::time_point start = Clock::now();
  const Case cases[] = {
      {"the time limit", Limits(10000, UINT64_MAX, 500), kErrorSuccess,
       "(reading the archive took longer than 0.5 seconds)", 2.0},
      {"Cancel", Limits(10000, UINT64_MAX, 60000, [&start] { return SecondsSince(start) > 0.3; }), ScanCancelled, "",
       1.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string listing;
    start = Clock::now();
    EXPECT_EQ(ListArchiveFile(zeros, listing, c.limits), c.result);
    EXPECT_LT(SecondsSince(start), c.seconds);
    EXPECT_NE(listing.find(c.says), std::string::npos) << listing;
  }
}

TEST(ArchiveListing, ALongArchiveSaysHowManyEntriesItLeftOut) {
  palisade::test::TempDir dir;
  ASSERT_EQ(palisade::test::RunCommand("cd " + ShellQuote(dir.path()) + " && for i in $(seq 1 12); do echo $i > f$i; done && tar cf a.tar f*"), 0);
  std::string listing;
  ASSERT_EQ(ListArchiveFile(dir.File("a.tar"), listing, Limits(5, 1ull << 30, 10000)), kErrorSuccess);
  EXPECT_NE(listing.find("\n... and 7 more (a listing shows at most 5 entries)\n"), std::string::npos) << listing;
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 2 + 5 + 1) << listing;
}

}  // namespace
}  // namespace palisade::document
