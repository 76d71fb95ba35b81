/*
 * Checks that image names join device, label and date with hyphens, leaving out an empty label.
 */
#include "imaging/image_name.h"

#include <gtest/gtest.h>

#include <regex>

namespace palisade {
namespace {

TEST(ImageNameTest, NamesSayWhichCardAnImageCameFromInAPlainFileName) {
  struct Case {
    const char* device;
    const char* label;
    const char* expected;
  };
  // A leading dot or hyphen gains an underscore, so "-rf" cannot read as a command option; an
  // empty device becomes "disk".
  const Case cases[] = {
      {"sdb1", "CARD", "sdb1-CARD-2027-01-04.img"},
      {"sdb", "", "sdb-2027-01-04.img"},
      {"card_fat32.img", "", "card_fat32-2027-01-04.img"},
      {"card.img:p1", "a/b\nc d", "card-p1-a_b_c_d-2027-01-04.img"},
      {"..", "", "_..-2027-01-04.img"},
      {"", "", "disk-2027-01-04.img"},
      {"-rf", "", "_-rf-2027-01-04.img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ImageNameOn(c.device, c.label, "2027-01-04"), c.expected);
  }
  // No date is passed in here, so only its digit pattern can be matched.
  EXPECT_TRUE(std::regex_match(ProposedImageName("sdb1", "CARD", 1 << 20), std::regex(R"(sdb1-CARD-\d{4}-\d\d-\d\d\.img)")));
}

}  // namespace
}  // namespace palisade
