#include "storage/drive_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace palisade {
namespace {

// PALISADE_DRIVES is split at ":" here and at ";" on Windows, where every absolute path holds a
// ":"; empty items are passed over and a drive's name is its file's.
TEST(DriveTableTest, DrivesVariableSplitsAtTheSystemsSeparator) {
  struct Case {
    std::string value;
    std::vector<std::pair<std::string, std::string>> drives;  // path, name
  };
#if defined(_WIN32)
  const Case cases[] = {
      {"C:\\images\\card.img", {{"C:\\images\\card.img", "card.img"}}},
      {"C:\\a.img;;D:/b/stick.img;", {{"C:\\a.img", "a.img"}, {"D:/b/stick.img", "stick.img"}}},
      {"\\\\.\\PhysicalDrive2", {{"\\\\.\\PhysicalDrive2", "PhysicalDrive2"}}},
  };
#else
  const Case cases[] = {
      {"/images/card.img", {{"/images/card.img", "card.img"}}},
      {"/a.img::/b/stick.img:", {{"/a.img", "a.img"}, {"/b/stick.img", "stick.img"}}},
      {"/dev/sdb", {{"/dev/sdb", "sdb"}}},
  };
#endif
  for (const Case& c : cases) {
    const test::ScopedEnv env(kDrivesVariable, c.value);
    const std::vector<DriveTableEntry> table = DriveTable();
    ASSERT_EQ(table.size(), c.drives.size()) << c.value;
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].path, c.drives[i].first) << c.value;
      EXPECT_EQ(table[i].name, c.drives[i].second) << c.value;
      EXPECT_TRUE(table[i].fromEnvironment);
    }
    std::string path;
    ASSERT_EQ(ResolveDrive(0, path), 0);
    EXPECT_EQ(path, c.drives[0].first);
    EXPECT_NE(ResolveDrive(static_cast<std::int32_t>(table.size()), path), 0);
  }
}

}  // namespace
}  // namespace palisade
