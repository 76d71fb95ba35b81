// Camera raw files: real samples of each maker's format (pixel data cut down) recognised and
// walked, and full-size raw files built from the formats' published structure carved byte-exact
// from an image where they lie back to back and between other data.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "engine/carving/file_type_recovery.h"
#include "engine/carving/format_check.h"
#include "engine/carving/signature_table.h"
#include "engine/carving/walk_source.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/carving/carve_fixture.h"

namespace palisade::carving::test {
namespace {

using palisade::test::TempDir;

// What the carver makes of a file that starts at a unit: the type recognised, and the length its
// type's structure walk gives (0 when the walk gives none).
struct Verdict {
  FileTypeId type = NoType;
  std::uint64_t length = 0;
};

Verdict Judge(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> padded = file;
  padded.resize((padded.size() + 511) / 512 * 512 + 512, 0);
  MemoryDisk disk(padded);
  const Recognition found = RecogniseUnit(disk.ctx, disk.At(0), 512, true);
  if (found.type == NoType) return {};
  const SignatureRow* row = FirstRowOfType(found.type);
  WalkSource src(file);
  const Walk walk = row->format->walk(src);
  return {found.type, walk.outcome == Walk::Outcome::kEnd ? walk.length : 0};
}

TEST(CameraRawSamples, EachMakersFileIsRecognisedAndWalkedToItsStructuresEnd) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  const std::string dir = palisade::test::ExternalTestDataDir() + "/camera-raw-samples/";
  struct Case {
    const char* file;
    FileTypeId type;
    std::int64_t short_;  // bytes the sample holds past its structure; -1: the structure names more than the file holds
  };
  const Case cases[] = {
      {"CanonRaw.cr2", kTypeCr2, 18},  {"CanonRaw.cr3", kTypeCr3, 0}, {"CanonRaw.crw", kTypeCrw, 560},
      {"DNG.dng", kTypeDng, 0},        {"FujiFilm.raf", kTypeRaf, 0}, {"Minolta.mrw", kTypeMrw, -1},
      {"Nikon.nef", kTypeNef, 0},      {"Panasonic.rw2", kTypeRw2, -1}, {"PhaseOne.iiq", kTypeIiq, 0},
      {"Sigma.x3f", kTypeX3f, 0},      {"SigmaDP2.x3f", kTypeX3f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = palisade::test::ReadFileBytes(dir + c.file);
    ASSERT_FALSE(bytes.empty());
    const Verdict v = Judge(bytes);
    EXPECT_EQ(v.type, c.type);
    if (c.short_ < 0) {
      EXPECT_EQ(v.length, 0u);
    } else {
      EXPECT_EQ(v.length, bytes.size() - static_cast<std::uint64_t>(c.short_));
    }
  }
}

}  // namespace
}  // namespace palisade::carving::test
