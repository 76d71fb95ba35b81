// The results' filter over records with one field changed a row: where found, damaged, size and
// the day last written, each bound included, folders always kept.

#include <gtest/gtest.h>

#include "session/file_filter.h"

namespace palisade::session {
namespace {

// 2026-03-15 10:20:30 as a FILETIME.
constexpr std::uint64_t kMarch15 = 134774ull * 864000000000ull + 20527ull * 864000000000ull + (10 * 3600 + 20 * 60 + 30) * 10000000ull;

// The carved flag picks the engine kind, which the origin cases turn on, and the intact flag
// chooses between 1 and kDataUnlikeType. The folder flag is left to the caller.
FoundFileRecord File(std::uint64_t size, std::uint64_t writeTime, bool carved, bool intact) {
  FoundFileRecord record;
  record.size = size;
  record.writeTime = writeTime;
  record.engineKind = carved ? EngineKind::kFileType : EngineKind::kProfessionalFat;
  record.intactFlag = intact ? 1 : kDataUnlikeType;
  return record;
}

TEST(FileFilterTest, DaysAndFileTimesAgree) {
  // The time of day, 10:20:30, is dropped.
  EXPECT_EQ(DayOfFileTime(kMarch15), (Day{2026, 3, 15}));
  // 2000 is a leap year although it is a century, because 400 divides it.
  EXPECT_EQ(DayOfFileTime(FileTimeOfDay(Day{2000, 2, 29})), (Day{2000, 2, 29}));
  // A FILETIME counts 100 ns steps from the start of 1601, so that day begins at 0. Yet 0 read
  // back means no time at all, so this one day does not survive the round trip.
  EXPECT_EQ(FileTimeOfDay(Day{1601, 1, 1}), 0u);
  EXPECT_EQ(DayOfFileTime(0), std::nullopt);
  // FileTimeOfDay gives the day's midnight, so 10:20:30 lies between the starts of the 15th and
  // the 16th.
  EXPECT_LE(FileTimeOfDay(Day{2026, 3, 15}), kMarch15);
  EXPECT_GT(FileTimeOfDay(Day{2026, 3, 16}), kMarch15);
}

TEST(FileFilterTest, EachSwitchKeepsWhatItSays) {
  // Its 5000 bytes sit exactly on the lower size bound set below.
  const FoundFileRecord plain = File(5000, kMarch15, false, true);
  struct Case {
    const char* name;
    FileFilter filter;
    FoundFileRecord record;
    bool kept;
  };
  FileFilter named;
  named.origin = FileOrigin::kNamed;
  FileFilter carved;
  carved.origin = FileOrigin::kCarved;
  FileFilter damaged;
  damaged.hideDamaged = true;
  FileFilter sizes;
  sizes.minBytes = 5000;
  sizes.maxBytes = 6000;
  FileFilter days;
  // Equal ends must still keep the whole day, not just its midnight. The neighbouring rows shift
  // the time by 864000000000 steps, one day, to the 14th and the 16th.
  days.fromDay = Day{2026, 3, 15};
  days.toDay = Day{2026, 3, 15};
  FileFilter fromOnly;
  fromOnly.fromDay = Day{2026, 3, 16};
  // With no size, no time and a damaged mark, this record passes the day filter through its folder
  // flag alone.
  FoundFileRecord folder = File(0, 0, false, false);
  folder.folderFlag = 1;
  const Case cases[] = {
      {"nothing set keeps all", {}, File(0, 0, false, false), true},
      {"a file system's entry as named", named, plain, true},
      {"a carved file not as named", named, File(5000, kMarch15, true, true), false},
      {"a carved file as carved", carved, File(5000, kMarch15, true, true), true},
      {"a named file not as carved", carved, plain, false},
      {"whole kept", damaged, plain, true},
      {"damaged left out", damaged, File(5000, kMarch15, false, false), false},
      {"lower bound included", sizes, plain, true},
      {"upper bound included", sizes, File(6000, kMarch15, false, true), true},
      {"below", sizes, File(4999, kMarch15, false, true), false},
      {"above", sizes, File(6001, kMarch15, false, true), false},
      {"on the one day", days, plain, true},
      {"the day before", days, File(5000, kMarch15 - 864000000000ull, false, true), false},
      {"the day after", days, File(5000, kMarch15 + 864000000000ull, false, true), false},
      {"no time while days are set", days, File(5000, 0, false, true), false},
      {"before a lone start", fromOnly, plain, false},
      {"a folder passes everything", days, folder, true},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since every row shares one check.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.filter.Keeps(c.record), c.kept);
  }
  // An untouched filter reports that it narrows nothing; a single bound is enough to change that.
  EXPECT_FALSE(FileFilter{}.Narrows());
  EXPECT_TRUE(fromOnly.Narrows());
}

}  // namespace
}  // namespace palisade::session
