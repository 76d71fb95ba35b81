// The user's own file types: the signatures file's lines read (bad ones named with their line
// number, never fatal), and files of those types carved beside the built-in ones, to their
// footer or to the next file within their maximum size.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/signature_table.h"
#include "engine/carving/user_signatures.h"
#include "tests/engine/carving/carve_fixture.h"

namespace palisade::carving::test {
namespace {

using palisade::test::TempDir;

// Leaves the carver without user types again, whatever a test did.
struct NoUserTypesAfter {
  ~NoUserTypesAfter() { UseUserSignatures({}); }
};

TEST(UserSignatures, GoodLinesAreTypesAndBadOnesAreNamedByTheirLine) {
  const std::string text =
      "\xEF\xBB\xBF# my types, saved by an editor that writes a byte order mark\r\n"
      "qbw 0 \"QBW1\"\n"
      "\n"
      ".Raw2 8 0x00FFAA55 footer=\"END\\x00\" max=2M   # a comment after it\n"
      "key 0 \"A \\\"quoted\\\" head\" footer=FEED max=512K\n"
      "jpg 0 FFD8FF\n"
      "abc 0 \"AB\n"
      "abc 600 4142\n"
      "abc 510 414243\n"
      "abc 0 4G\n"
      "abc 0 41 \n"
      "abc 0 4142 max=0\n"
      "abc 0 4142 footer=\"\"\n"
      "abc 0 4142 colour=blue\n"
      "qbw 0 5152\n"
      "a/b 0 4142\n"
      "abc 0 \"\\q1\"\n"
      "abc\n"
      "ok2 0 4142 max=64G\n";
  const UserSignatureFile file = ParseUserSignatures(text);
  ASSERT_EQ(file.signatures.size(), 4u);
  const UserSignature& qbw = file.signatures[0];
  EXPECT_EQ(qbw.extension, "qbw");
  EXPECT_EQ(qbw.offset, 0u);
  EXPECT_EQ(qbw.header, "QBW1");
  EXPECT_EQ(qbw.footer, "");
  EXPECT_EQ(qbw.maxSize, kDefaultUserMaxSize);
  EXPECT_EQ(qbw.type, kFirstUserType);
  const UserSignature& raw = file.signatures[1];
  EXPECT_EQ(raw.extension, "raw2");
  EXPECT_EQ(raw.offset, 8u);
  EXPECT_EQ(raw.header, std::string("\x00\xFF\xAA\x55", 4));
  EXPECT_EQ(raw.footer, std::string("END\0", 4));
  EXPECT_EQ(raw.maxSize, 2u << 20);
  EXPECT_EQ(raw.type, kFirstUserType + 1);
  EXPECT_EQ(file.signatures[2].header, "A \"quoted\" head");
  EXPECT_EQ(file.signatures[2].footer, "\xFE\xED");
  EXPECT_EQ(file.signatures[2].maxSize, 512u << 10);
  EXPECT_EQ(file.signatures[3].maxSize, std::uint64_t{64} << 30);

  const std::map<unsigned, std::string> expected = {
      {6, ".jpg is a type Palisade carves already"},
      {7, "no closing quote"},
      {8, "must be a number below 512"},
      {9, "within the first 512 bytes"},
      {10, "neither hex bytes"},
      {11, "at least 2 bytes"},
      {12, "max: '0' must be a size"},
      {13, "footer: no bytes given"},
      {14, "'colour=blue' is neither footer=BYTES nor max=SIZE"},
      {15, ".qbw is given on an earlier line"},
      {16, "the extension 'a/b' must be"},
      {17, "unknown escape \\q"},
      {18, "expected: extension offset header"},
  };
  ASSERT_EQ(file.problems.size(), expected.size());
  for (const SignatureFileProblem& problem : file.problems) {
    SCOPED_TRACE(problem.line);
    ASSERT_EQ(expected.count(problem.line), 1u) << problem.message;
    EXPECT_NE(problem.message.find(expected.at(problem.line)), std::string::npos) << problem.message;
  }
}

TEST(UserSignatures, OversizedFilesAndLinesAndTooManyTypesAreBounded) {
  TempDir temp;
  std::string text;
  for (int i = 0; i < 60; ++i) text += "t" + std::to_string(i) + " 0 \"TYPE" + std::to_string(i) + "\"\n";
  text += std::string(2000, 'x') + "\n";
  const UserSignatureFile many = ParseUserSignatures(text);
  EXPECT_EQ(many.signatures.size(), kMostUserTypes);
  ASSERT_FALSE(many.problems.empty());
  EXPECT_EQ(many.problems.back().line, kMostUserTypes + 1);  // the rest is left out after the limit
  EXPECT_NE(many.problems.back().message.find("more than 48 types"), std::string::npos);
  EXPECT_NE(ParseUserSignatures(std::string(2000, 'x')).problems.at(0).message.find("longer than 1024"),
            std::string::npos);

  // A huge file is read only in its first 64 KiB, in whole lines; a missing one is no problem.
  std::string big = "big 0 \"BIG!\"\n";
  while (big.size() < 200'000) big += "# filler line of a file that grew far too large\n";
  const std::string path = temp.File("signatures.txt");
  ASSERT_TRUE(palisade::test::WriteFileBytes(path, std::vector<std::uint8_t>(big.begin(), big.end())));
  const UserSignatureFile read = ReadUserSignatures(path);
  ASSERT_EQ(read.signatures.size(), 1u);
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_EQ(read.problems[0].line, 0u);
  EXPECT_NE(read.problems[0].message.find("larger than 64 KiB"), std::string::npos);
  const UserSignatureFile missing = ReadUserSignatures(temp.File("none.txt"));
  EXPECT_TRUE(missing.signatures.empty() && missing.problems.empty());
  // A FIFO in its place would block a plain read for ever: it is named and left alone.
  const std::string fifo = temp.File("fifo.txt");
  ASSERT_EQ(palisade::test::RunCommand("mkfifo " + palisade::test::ShellQuote(fifo)), 0);
  const UserSignatureFile notRegular = ReadUserSignatures(fifo);
  ASSERT_EQ(notRegular.problems.size(), 1u);
  EXPECT_NE(notRegular.problems[0].message.find("not a regular file"), std::string::npos);
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(UserSignatures, FilesOfTheUsersTypesAreCarvedBesideTheBuiltInOnes) {
  NoUserTypesAfter reset;
  const UserSignatureFile file = ParseUserSignatures(
      "qbw 0 \"QBW1\" max=8K\n"
      "blk 4 \"BLK\" footer=\"--END--\"\n");
  ASSERT_TRUE(file.problems.empty());
  UseUserSignatures(file.signatures);
  ASSERT_NE(FindRowByExtension("BLK"), nullptr);
  EXPECT_EQ(FirstRowOfType(kFirstUserType)->extension, "qbw");
  const auto types = CarvedTypes();
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(std::count_if(types.begin(), types.end(), [](const CarvedType& t) { return t.name == "blk"; }), 1);

  // A footer file whose footer straddles the carver's 64 KiB blocks; one within its first unit;
  // a file without footer that runs to the next header, and one cut at its maximum size.
  std::vector<std::uint8_t> longBlk = Bytes("1234BLK");
  const auto body = RandomBytes(65536 + 512 - 3 - longBlk.size(), 4);
  longBlk.insert(longBlk.end(), body.begin(), body.end());
  const auto footer = Bytes("--END--");
  longBlk.insert(longBlk.end(), footer.begin(), footer.end());
  const auto shortBlk = Bytes("0000BLK short body --END-- and slack after it");
  std::vector<std::uint8_t> qbw = Bytes("QBW1");
  const auto qbwBody = RandomBytes(3000, 5);
  qbw.insert(qbw.end(), qbwBody.begin(), qbwBody.end());
  std::vector<std::uint8_t> bigQbw = Bytes("QBW1");
  const auto bigBody = RandomBytes(20000, 6);
  bigQbw.insert(bigQbw.end(), bigBody.begin(), bigBody.end());

  DiskBuilder b;
  b.Noise(2, 1);
  const std::uint64_t longAt = b.Place(longBlk);
  b.Noise(3, 2);
  const std::uint64_t shortAt = b.Place(shortBlk);
  const std::uint64_t qbwAt = b.Place(qbw);
  const std::uint64_t jpegAt = b.Place(ReadCorpus("exif.jpg"));
  b.Zeros(1);
  const std::uint64_t bigAt = b.Place(bigQbw);
  b.Noise(60, 3);
  const auto image = b.Finish();

  TempDir temp;
  auto byStart = CarveImage(image, temp);
  ASSERT_EQ(byStart.count(longAt), 1u);
  EXPECT_EQ(byStart[longAt].Name(), std::to_string(longAt) + ".blk");
  EXPECT_EQ(byStart[longAt].size, longBlk.size());
  EXPECT_EQ(byStart[shortAt].size, shortBlk.size() - std::string_view(" and slack after it").size());
  EXPECT_EQ(byStart[qbwAt].Name(), std::to_string(qbwAt) + ".qbw");
  EXPECT_EQ(byStart[qbwAt].size, (jpegAt - qbwAt) * 512);
  EXPECT_EQ(byStart.count(jpegAt), 1u);
  EXPECT_EQ(byStart[bigAt].size, 8192u);
  EXPECT_EQ(byStart.size(), 5u);
}

TEST(UserSignatures, AShortHeaderStartsFilesButEndsNoOther) {
  NoUserTypesAfter reset;
  UseUserSignatures(ParseUserSignatures("ab 0 \"AB\"\n").signatures);
  // A photo's second unit that happens to begin with the two bytes ends no file being carved;
  // looked at alone (nothing being carved), it starts one.
  auto jpeg = ReadCorpus("exif.jpg");
  ASSERT_GT(jpeg.size(), 1024u);
  jpeg[512] = 'A', jpeg[513] = 'B';
  MemoryDisk disk([&] {
    DiskBuilder b;
    b.Place(jpeg);
    b.Zeros(2);
    return b.Finish();
  }());
  const std::uint8_t* first = disk.At(0);
  EXPECT_EQ(RecogniseUnit(disk.ctx, first, 512).type, kTypeJpg);
  disk.ctx.seekingEnd = true;
  EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(1), 512).type, NoType);
  disk.ctx.seekingEnd = false;
  EXPECT_EQ(RecogniseUnit(disk.ctx, disk.At(1), 512).type, kFirstUserType);
}

}  // namespace
}  // namespace palisade::carving::test
