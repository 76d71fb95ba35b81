#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/error_codes.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

// Whatever stands where a small file was expected, the read answers at once with a code.
TEST(ReadWholeFileTest, OnlyRegularFilesWithinTheLimitAreRead) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("plain"), {'a', '\n', 'b'}));
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);  // no writer: a blocking open would wait forever
  struct Case {
    std::string path;
    std::size_t limit;
    std::int32_t code;
    std::string text;
  };
  const Case cases[] = {
      {dir.File("plain"), 16, kErrorSuccess, "a\nb"},
      {dir.File("plain"), 2, kErrorNotEnoughMemory, ""},
      {dir.File("folder"), 16, kErrorAccessDenied, ""},
      {dir.File("fifo"), 16, kErrorAccessDenied, ""},
      {dir.File("missing"), 16, kErrorFileNotFound, ""},
      {"/proc/self/mem", 16, kErrorReadFault, ""},  // opens, then every read fails
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(ReadWholeFile(c.path, text, c.limit), c.code) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
  }
  EXPECT_EQ(ReadFirstLine(dir.File("plain")), "a");
  EXPECT_EQ(ReadFirstLine(dir.File("folder")), "");
  EXPECT_FALSE(ReadFirstLine("/proc/self/mountinfo").empty());  // a size of 0, content all the same
}

}  // namespace
}  // namespace palisade
