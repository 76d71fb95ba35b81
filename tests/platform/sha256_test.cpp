#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palisade {
namespace {

// The standard's test vectors; the million "a" go in uneven pieces, so that a digest that loses or
// repeats a partial block between updates shows.
TEST(Sha256Test, KnownDigests) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [text, hex] : cases) {
    Sha256 sha;
    ASSERT_TRUE(sha.Ok());
    sha.Update(text.data(), text.size());
    EXPECT_EQ(sha.FinishHex(), hex) << text;
  }
  Sha256 million;
  const std::vector<char> a(1000000, 'a');
  std::size_t done = 0;
  for (std::size_t piece = 1; done < a.size(); piece = piece * 7 % 65521 + 1) {
    const std::size_t n = std::min(piece, a.size() - done);
    million.Update(a.data() + done, n);
    done += n;
  }
  EXPECT_EQ(million.FinishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_FALSE(million.Ok());  // finished
  EXPECT_EQ(million.FinishHex(), "");
}

}  // namespace
}  // namespace palisade
