#include "platform/error_codes.h"

#include <gtest/gtest.h>

namespace palisade {
namespace {

// Codes an engine hands up as a file's failure are shown to the user: each needs words, not a number.
TEST(SystemMessage, EveryCodeAFailedCopyCanEndWithIsWordedForTheUser) {
  for (const std::int32_t code : {kErrorReadFault, kErrorDiskFull, kErrorAccessDenied, kNotFileRecord,
                                  kAttributeNotFound, kDataNotResident, ScanCancelled}) {
    const std::string text = SystemMessage(code);
    EXPECT_FALSE(text.rfind("Error ", 0) == 0) << code << ": " << text;
    EXPECT_FALSE(text.empty()) << code;
  }
}

}  // namespace
}  // namespace palisade
