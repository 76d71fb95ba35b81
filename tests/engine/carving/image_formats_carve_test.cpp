// Disc and disk images made by Debian's tools (genisoimage, xorriso; qemu-img from a FAT volume made by
// mkfs and mtools), each holding a photo and a big file: their format check passes, and each is
// carved whole and byte-exact from between other files (the sectors and files inside are its own).
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/format_check.h"
#include "tests/engine/carving/carve_fixture.h"

namespace palisade::carving::test {
namespace {

using palisade::test::RunCommand;
using palisade::test::ShellQuote;
using palisade::test::TempDir;

struct ImageCase {
  const char* what;
  const char* extension;
  std::vector<const char*> tools;
  // Makes the image at `out` from `volume` (a FAT volume image) or from the files in `folder`.
  std::string command;
};

// {volume}, {folder} and {out} in a command are replaced by the paths.
std::string Fill(std::string text, const std::string& volume, const std::string& folder, const std::string& out) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{volume}", volume}, {"{folder}", folder},
                                   {"{out}", out}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), ShellQuote(value));
  }
  return text;
}

class ImageFormatsCarve : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageFormatsCarve, IsCarvedWholeWithTheFilesItHolds) {
  const ImageCase& c = GetParam();
  for (const char* tool : c.tools)
    if (!palisade::test::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  TempDir temp;
  const std::string folder = temp.File("files"), volume = temp.File("volume.img"), out = temp.File("made");
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
  ASSERT_TRUE(palisade::test::WriteFileBytes(folder + "/big.bin", RandomBytes(3'000'000, 5)));
  ASSERT_EQ(RunCommand("cp " + ShellQuote(CorpusFile("exif.jpg")) + " " + ShellQuote(folder + "/photo.jpg")), 0);
  if (std::string(c.command).find("{volume}") != std::string::npos) {
    const std::string q = " >/dev/null 2>&1";
    ASSERT_EQ(RunCommand("truncate -s 24M " + ShellQuote(volume) + q), 0);
    ASSERT_EQ(RunCommand("mkfs.vfat -F 16 " + ShellQuote(volume) + q), 0);
    ASSERT_EQ(RunCommand("mcopy -i " + ShellQuote(volume) + " " + ShellQuote(folder + "/big.bin") + " " +
                         ShellQuote(folder + "/photo.jpg") + " ::" + q),
              0);
  }
  std::string log;
  ASSERT_EQ(RunCommand(Fill(c.command, volume, folder, out) + " 2>&1", &log), 0) << log;
  const auto made = palisade::test::ReadFileBytes(out);
  ASSERT_GT(made.size(), 3'000'000u);
  EXPECT_EQ(CheckFormat(c.extension, made), FormatVerdict::kSound);

  DiskBuilder b;
  b.Noise(3, 1);
  const std::uint64_t start = b.Place(made);
  b.Noise(4, 2);
  const std::uint64_t jpeg = b.Place(ReadCorpus("exif.jpg"));
  b.Zeros(2);
  auto byStart = CarveImage(b.Finish(), temp);
  ASSERT_EQ(byStart.count(start), 1u);
  EXPECT_EQ(byStart[start].Name(), std::to_string(start) + "." + c.extension);
  EXPECT_EQ(byStart[start].size, made.size());
  EXPECT_EQ(byStart.count(jpeg), 1u);
  EXPECT_EQ(byStart.size(), 2u);  // the photo inside the image is the image's
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ImageFormatsCarve,
    ::testing::Values(
        ImageCase{"iso", "iso", {"genisoimage"}, "genisoimage -quiet -R -J -o {out} {folder}"},
        // A hybrid image: a boot record with a partition table in its first sector.
        ImageCase{"iso_hybrid", "iso", {"xorriso"},
                  "xorriso -as mkisofs -quiet --protective-msdos-label -R -J -o {out} {folder}"},
        ImageCase{"vhd", "vhd", {"qemu-img", "mkfs.vfat", "mcopy"},
                  "qemu-img convert -f raw -O vpc -o subformat=dynamic {volume} {out}"},
        ImageCase{"vmdk", "vmdk", {"qemu-img", "mkfs.vfat", "mcopy"},
                  "qemu-img convert -f raw -O vmdk {volume} {out}"},
        ImageCase{"vmdk_stream", "vmdk", {"qemu-img", "mkfs.vfat", "mcopy"},
                  "qemu-img convert -f raw -O vmdk -o subformat=streamOptimized {volume} {out}"},
        ImageCase{"vhdx", "vhdx", {"qemu-img", "mkfs.vfat", "mcopy"},
                  "qemu-img convert -f raw -O vhdx {volume} {out}"}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace palisade::carving::test
