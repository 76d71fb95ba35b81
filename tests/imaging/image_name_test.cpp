/*
 * Compares the proposed file name of a card image, as a whole string, with a table of devices,
 * labels and sizes.
 */
#include "imaging/image_name.h"

#include <gtest/gtest.h>

namespace palisade {
namespace {

TEST(ImageNameTest, NamesSayWhichCardAnImageCameFromAndAreSafeAsFileNames) {
  struct Case {
    const char* device;
    const char* label;
    std::uint64_t bytes;
    const char* expected;
  };
  // Sizes count in steps of 1024: 15934357504 / 1073741824 gives 14.84 GB, while 512 stays in
  // bytes. An empty device becomes "disk".
  const Case cases[] = {
      {"sdb1", "CARD", 15934357504ull, "sdb1 (CARD, 14.84 GB).img"},
      {"sdb", "", 15938355200ull, "sdb (14.84 GB).img"},
      {"card.img:p1", "a/b\nc", 1048576, "card.img:p1 (a_b_c, 1.00 MB).img"},
      {"..", "", 512, "_.. (512 Bytes).img"},
      {"", "", 0, "disk (0 Bytes).img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ProposedImageName(c.device, c.label, c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace palisade
