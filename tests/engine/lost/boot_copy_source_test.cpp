// A volume read with its backup boot sectors standing in for the ones at its start: exactly the
// bytes of that range come from the copy, whatever piece a read takes, and nothing else changes.

#include "engine/lost/boot_copy_source.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/error_codes.h"

namespace palisade::lost {
namespace {

TEST(BootCopySource, ReadsTheCopyInPlaceOfTheVolumesFirstBytesOnly) {
  // Every byte differs from its neighbours, so a shifted copy cannot pass.
  std::vector<std::uint8_t> medium(8192);
  std::iota(medium.begin(), medium.end(), std::uint8_t{7});
  const BootCopy copy{1024, 4096, 1024};  // the volume at 1024; its copy at 4096
  std::vector<std::uint8_t> expected = medium;
  std::copy_n(medium.begin() + 4096, 1024, expected.begin() + 1024);

  struct Read {
    const char* name;
    std::uint64_t offset;
    std::size_t count;
  };
  for (const Read& read : {Read{"before", 0, 1024}, Read{"whole copy", 1024, 1024}, Read{"into it", 512, 1024},
                           Read{"out of it", 1536, 1024}, Read{"across it", 0, 8192}, Read{"after", 2048, 4096},
                           Read{"past the end", 7680, 4096}}) {
    SCOPED_TRACE(read.name);
    BootCopySource source(std::make_shared<MemoryByteSource>(medium), copy);
    std::vector<std::uint8_t> buffer(read.count, 0xEE);
    std::size_t got = 0;
    ASSERT_EQ(source.ReadAt(read.offset, buffer.data(), read.count, got), kErrorSuccess);
    ASSERT_EQ(got, std::min<std::size_t>(read.count, medium.size() - read.offset));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got),
                           expected.begin() + static_cast<std::ptrdiff_t>(read.offset)));
    // Bytes held in memory are the medium's own: none are handed out where the copy stands.
    const auto view = source.View(read.offset, read.count);
    const bool touches = read.offset < 2048 && 1024 < read.offset + read.count;
    EXPECT_EQ(view.empty(), touches);
  }
}

TEST(BootCopySource, AMediumOfItsOwnOnlyWhenTheCopyFits) {
  std::vector<std::uint8_t> bytes(4096, 1);
  std::shared_ptr<const Medium> medium;
  ASSERT_EQ(MediumOfSource(std::make_unique<MemoryByteSource>(bytes), medium), kErrorSuccess);
  EXPECT_EQ(WithBootCopy(medium, {}), medium);
  EXPECT_EQ(WithBootCopy(medium, {0, 3584, 1024}), medium);  // the copy would pass the end
  const auto copied = WithBootCopy(medium, {0, 3584, 512});
  ASSERT_NE(copied, medium);
  EXPECT_EQ(copied->LengthBytes(), medium->LengthBytes());
  EXPECT_EQ(copied->SectorBytes(), medium->SectorBytes());
}

}  // namespace
}  // namespace palisade::lost
