// What a finished copy is worth, from its facts alone, and the one copy a recovery makes: written,
// hashed as it went, its runs those it read, and gone when it was stopped or could not be taken.
#include "session/judge_copy.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/file_runs/run_copier.h"
#include "platform/error_codes.h"
#include "session/copy_out.h"
#include "tests/support/test_support.h"

namespace palisade::session {
namespace {

// Each row is a set of facts with the verdict they must give. No file is written or read, so a new
// outcome needs only a row of its own.
TEST(JudgeCopyTest, TableOfOutcomes) {
  struct Case {
    const char* what;
    CopyFacts facts;
    FileStatus status;
    // The opening words only, since a reason may go on to say more: a mixed copy's continues with
    // the format check's own words.
    std::string reasonStart;  // "" for none
    bool formatWanted;
  };
  // Stands for what a failed format check reports. It is the last of a row's facts, and the judged
  // reason must repeat it.
  const std::string problem = "its content breaks the structure";
  // The facts are filled by position, so a change to the field order of CopyFacts changes what
  // each row means. The first is the error code, the third and fourth the bytes held and the bytes
  // expected: 60 and 100 give "incomplete: holds 60 of 100 bytes".
  const Case cases[] = {
      {"whole and intact", {0, true, 100, 100, kDataIntact, true, false, {}}, FileStatus::kRecovered, "", true},
      {"whole, the format check fails", {0, true, 100, 100, kDataIntact, true, false, problem}, FileStatus::kDamaged,
       problem, true},
      {"shorter than its size", {0, true, 60, 100, kDataIntact, true, false, {}}, FileStatus::kDamaged,
       "incomplete: holds 60 of 100 bytes", false},
      {"the source gave out part-way", {kErrorReadFault, true, 60, 100, kDataIntact, true, false, {}},
       FileStatus::kDamaged, "incomplete: holds 60 of 100 bytes", false},
      {"the source gave nothing", {kErrorReadFault, false, 0, 100, kDataIntact, true, false, {}}, FileStatus::kFailed,
       SystemMessage(kErrorReadFault), false},
      {"the destination full", {kErrorDiskFull, false, 0, 100, kDataIntact, true, false, {}}, FileStatus::kFailed,
       SystemMessage(kErrorDiskFull), false},
      {"mixed, the format says where", {0, true, 100, 100, kDataMixed, true, false, problem}, FileStatus::kDamaged,
       "mixed with another file", true},
      {"overwritten", {0, true, 100, 100, kDataOverwritten, true, false, problem}, FileStatus::kDamaged,
       "overwritten: clusters it had", false},
      {"unlike its type", {0, true, 100, 100, kDataUnlikeType, false, false, {}}, FileStatus::kDamaged,
       "its data no longer starts", false},
      {"stored compressed, nothing decodes it", {kErrorNotSupported, true, 40, 100, kDataIntact, true, true, {}},
       FileStatus::kDamaged, "compressed: part of its data is stored compressed", false},
      {"a compressed part does not decode", {kErrorFileCorrupt, true, 100, 100, kDataIntact, true, false, {}},
       FileStatus::kDamaged, "its compressed data does not decode", false},
      {"another failure of the destination", {kErrorAccessDenied, true, 0, 100, kDataIntact, true, false, {}},
       FileStatus::kFailed, SystemMessage(kErrorAccessDenied), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CopyJudgement judged = JudgeCopy(c.facts);
    EXPECT_EQ(judged.status, c.status);
    // rfind with position 0 can match only at the start, so the result is 0 exactly when the
    // reason begins with the expected words.
    EXPECT_EQ(judged.reason.rfind(c.reasonStart, 0), 0u) << judged.reason;
    // An empty start matches any reason, so the rows that expect none need this check as well.
    if (c.reasonStart.empty()) {
      EXPECT_TRUE(judged.reason.empty());
    }
    // True only in the rows with code 0, full length and data that is intact or mixed. In the
    // others the verdict stands without looking at the format: the overwritten row carries a
    // problem too, yet its reason starts with "overwritten".
    EXPECT_EQ(FormatCheckWanted(c.facts), c.formatWanted);
  }
  // The mixed reason carries the format's word on where the mix begins.
  EXPECT_NE(JudgeCopy({0, true, 100, 100, kDataMixed, true, false, problem}).reason.find("; " + problem),
            std::string::npos);
}

// An engine whose files are the runs the test gives, over a medium in memory.
class RunsEngine final : public IFileRecoveryParse {
 public:
  // m_source is built from the member, not from the parameter, which has been moved from by then.
  // This relies on m_medium being declared before m_source, as members are initialised in that
  // order.
  explicit RunsEngine(std::vector<std::uint8_t> medium) : m_medium(std::move(medium)), m_source(m_medium) {}
  FileRuns runs;
  // What GetFileRuns returns, 0 for success. Tests change it and runs between copies, and the next
  // copy sees the new values.
  std::int32_t runsCode = 0;

  std::int32_t GetFileRuns(const FoundFileRecord*, FileRuns& out) override {
    // The runs are handed out even when runsCode is a failure, so the caller has to go by the
    // code.
    out = runs;
    return runsCode;
  }
  std::int32_t ReadFile(const FoundFileRecord*, const FileRuns& r, std::uint64_t limit, RunSink& sink) override {
    // Copies the runs passed in, not the member, through the real CopyRuns, so short reads and
    // undecodable parts come out as its own codes.
    return CopyRuns(m_source, r, limit, sink);
  }
  // From here on the overrides only satisfy the interface: they report success or zero and leave
  // their output arguments untouched.
  std::int32_t Open(const MediumWindow&, std::uint16_t) override { return 0; }
  std::int32_t SetCallbacks(ScanProgressCallback, void*, std::int32_t) override { return 0; }
  std::int32_t Scan(const char*) override { return 0; }
  std::int32_t ListFolder(const FoundFileRecord*, std::int32_t, std::vector<FoundFileRecord>&) override { return 0; }
  std::int32_t CountFiles(const FoundFileRecord*, std::int32_t, std::uint32_t&) override { return 0; }
  std::uint64_t GetFoundCount() override { return 0; }
  std::int32_t GetFolderPath(const FoundFileRecord*, std::string&) override { return 0; }
  std::int32_t NextFreeRange(std::uint64_t&, std::uint64_t&) override { return 0; }
  std::int32_t SetListCallback(ListProgressCallback, void*) override { return 0; }
  std::int32_t ListByType(const std::string&, std::vector<FoundFileRecord>&) override { return 0; }
  std::int32_t BuildAllocationMap() override { return 0; }

 private:
  std::vector<std::uint8_t> m_medium;
  MemoryByteSource m_source;
};

std::string HexSha256(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  // High half of the byte first, in lower case: 0xA5 adds "a5".
  for (unsigned char b : digest) hex += {kHex[b >> 4], kHex[b & 15]};
  return hex;
}

TEST(CopyFoundFileTest, TheCopyIsHashedAsWrittenAndNamesTheRunsItRead) {
  std::vector<std::uint8_t> medium(64 * 1024);
  for (std::size_t i = 0; i < medium.size(); ++i) medium[i] = static_cast<std::uint8_t>(i * 13);
  RunsEngine engine(medium);
  // The three pieces add up to the record's size: 3000 + 100 + 900 = 4000.
  engine.runs.AddData(4096, 3000);
  engine.runs.AddZeros(100);
  engine.runs.AddData(512, 900);
  FoundFileRecord record;
  record.SetName("a.bin");
  record.size = 4000;
  test::TempDir dir;
  std::vector<std::int32_t> percents;
  const CopiedFile copy = CopyFoundFile(engine, record, dir.File("a.bin"), [&](std::int32_t p) {
    percents.push_back(p);
    return 0;
  });
  ASSERT_EQ(copy.code, 0);
  EXPECT_TRUE(copy.kept && copy.ended && copy.runsKnown);
  EXPECT_EQ(copy.path, dir.File("a.bin"));
  const std::vector<std::uint8_t> written = test::ReadFileBytes(copy.path);
  ASSERT_EQ(written.size(), 4000u);
  EXPECT_EQ(copy.bytesWritten, 4000u);
  EXPECT_EQ(copy.sha256, HexSha256(written));
  // Each run is the offset in the file, the offset in the medium and the length. The 100 zeros
  // were read from nowhere, so they have no run but still take up room: the second one starts at
  // 3000 + 100 = 3100.
  EXPECT_EQ(copy.runs, (std::vector<ByteRun>{{0, 4096, 3000}, {3100, 512, 900}}));
  EXPECT_EQ(percents.back(), 100);
  // A name already taken gets a counter; the file there stays as it was.
  EXPECT_EQ(CopyFoundFile(engine, record, dir.File("a.bin")).path, dir.File("a(1).bin"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("a.bin")), written);
}

TEST(CopyFoundFileTest, AStoppedOrWorthlessCopyGoesAndAShortOneStays) {
  std::vector<std::uint8_t> medium(3 * 1024 * 1024, 0x5A);
  RunsEngine engine(medium);
  engine.runs.AddData(0, medium.size());
  FoundFileRecord record;
  record.SetName("big.bin");
  record.size = medium.size();
  test::TempDir dir;
  // Stopped after its first piece: removed, but said to have begun.
  const CopiedFile stopped =
      CopyFoundFile(engine, record, dir.File("big.bin"), [](std::int32_t) { return ScanCancelled; });
  // The callback's nonzero answer stops the copy and comes back as its code.
  EXPECT_EQ(stopped.code, ScanCancelled);
  EXPECT_FALSE(stopped.kept);
  EXPECT_TRUE(stopped.begun);
  EXPECT_FALSE(std::filesystem::exists(dir.File("big.bin")));
  // Runs that cannot be told: nothing is left behind.
  engine.runsCode = kAttributeNotFound;
  const CopiedFile unknown = CopyFoundFile(engine, record, dir.File("big.bin"));
  EXPECT_EQ(unknown.code, kAttributeNotFound);
  EXPECT_FALSE(unknown.kept || unknown.runsKnown);
  EXPECT_FALSE(std::filesystem::exists(dir.File("big.bin")));
  // Cut short by the medium: what was read stays, to be judged damaged.
  engine.runsCode = 0;
  // AddData appends, so the list is emptied before each new layout.
  engine.runs = FileRuns{};
  // The run starts 1000 bytes before the medium's end and asks for 5000, so 1000 can be read and
  // the other 4000 cannot.
  engine.runs.AddData(medium.size() - 1000, 5000);
  const CopiedFile cut = CopyFoundFile(engine, record, dir.File("cut.bin"));
  EXPECT_EQ(cut.code, kErrorReadFault);
  EXPECT_TRUE(cut.kept);
  EXPECT_EQ(test::ReadFileBytes(dir.File("cut.bin")).size(), 1000u);
  // Stored compressed with no decoder: what came before stays, and the copy says why it ended.
  engine.runs = FileRuns{};
  engine.runs.AddData(0, 10);
  engine.runs.AddCompressed({{0, 4096, 512}}, 4096);
  const CopiedFile undecoded = CopyFoundFile(engine, record, dir.File("packed.bin"));
  EXPECT_TRUE(undecoded.undecoded && undecoded.kept);
  // GetFileRuns succeeded here, so runsKnown takes more than its code: a copy that ended at an
  // undecoded part does not claim to know its runs.
  EXPECT_FALSE(undecoded.runsKnown);
  EXPECT_EQ(test::ReadFileBytes(dir.File("packed.bin")).size(), 10u);
}

}  // namespace
}  // namespace palisade::session
