// The pass checkpoint's bytes in both forms: a file as the builds before the list form wrote it
// (pinned here byte for byte) is read as its list of log counts and written again unchanged, so
// either build reads what the other left; a set of logs the fixed form cannot hold goes to the
// list form, pinned too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pass/checkpoint.h"
#include "tests/support/test_support.h"

namespace palisade::pass {
namespace {

// Written by the fixed-form encoder: running, at {0x10, 0x7F90, 0x1234, 0x2345, 7 files}, since
// {0x10, 0x7F90, 0x800, 0x900}, 403 carved, 5 FAT, 0 NTFS and 2 exFAT records.
const std::vector<std::uint8_t> kFixedForm = {
    0x50, 0x41, 0x4c, 0x50, 0x41, 0x53, 0x53, 0x31, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x45, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x90, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x93, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
};

PassCheckpoint Expected() {
  PassCheckpoint checkpoint;
  checkpoint.state = PassCheckpoint::State::kRunning;
  checkpoint.at = ResumePosition{0x10, 0x7F90, 0x1234, 0x2345, 7};
  checkpoint.since = ResumePosition{0x10, 0x7F90, 0x800, 0x900, 0};
  checkpoint.logs = {{"File_Type_", 403}, {"Pro_Fat_", 5}, {"Pro_Ntfs_", 0}, {"Pro_ExFat_", 2}};
  return checkpoint;
}

TEST(PassCheckpointBytes, TheFixedFormIsReadAsItsLogCountsAndWrittenAgainByteForByte) {
  const std::optional<PassCheckpoint> decoded = DecodePassCheckpoint(kFixedForm);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, Expected());
  EXPECT_EQ(EncodePassCheckpoint(*decoded), kFixedForm);
  // The same logs in another order are still the fixed form's.
  PassCheckpoint shuffled = Expected();
  std::swap(shuffled.logs.front(), shuffled.logs.back());
  EXPECT_EQ(EncodePassCheckpoint(shuffled), kFixedForm);

  // From before exFAT volumes were searched: 100 bytes, no exFAT count, so that log is never cut.
  const std::vector<std::uint8_t> older(kFixedForm.begin(), kFixedForm.begin() + kPassCheckpointBytesWithoutExFat);
  const std::optional<PassCheckpoint> old = DecodePassCheckpoint(older);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->RecordsOf("Pro_ExFat_"), std::nullopt);
  EXPECT_EQ(old->RecordsOf("File_Type_"), 403u);
  // A run that took it up writes the fixed form with "no count" where the exFAT count goes.
  std::vector<std::uint8_t> rewritten = older;
  rewritten.insert(rewritten.end(), {0xff, 0xff, 0xff, 0xff});
  EXPECT_EQ(EncodePassCheckpoint(*old), rewritten);
  EXPECT_EQ(DecodePassCheckpoint(rewritten), old);
}

TEST(PassCheckpointBytes, OtherLogsGoToTheListForm) {
  PassCheckpoint checkpoint = Expected();
  checkpoint.state = PassCheckpoint::State::kStopped;
  checkpoint.logs = {{"Pro_Fat_", 5}, {"Pro_Ext_", 0x01020304}};
  std::vector<std::uint8_t> want(kFixedForm.begin(), kFixedForm.begin() + 88);
  const std::string signature = "PALPASS2";
  std::copy(signature.begin(), signature.end(), want.begin());
  want[8] = 2;   // stopped
  want[12] = 2;  // two logs
  const auto entry = [&](const std::string& prefix, std::vector<std::uint8_t> count) {
    std::vector<std::uint8_t> bytes(20, 0);
    std::copy(prefix.begin(), prefix.end(), bytes.begin());
    bytes.insert(bytes.end(), count.begin(), count.end());
    want.insert(want.end(), bytes.begin(), bytes.end());
  };
  entry("Pro_Fat_", {0x05, 0x00, 0x00, 0x00});
  entry("Pro_Ext_", {0x04, 0x03, 0x02, 0x01});
  ASSERT_EQ(want.size(), 88u + 2 * 24);
  EXPECT_EQ(EncodePassCheckpoint(checkpoint), want);
  EXPECT_EQ(DecodePassCheckpoint(want), checkpoint);

  // What neither form holds is not written.
  for (const std::vector<LogCount>& logs : std::vector<std::vector<LogCount>>{
           {{"Pro_Ext_", 1}, {"Pro_Ext_", 2}}, {{"Pro_Fat_", 1}, {"Pro_Fat_", 2}}, {{"", 1}},
           {{"A_prefix_of_20_bytes", 1}}}) {
    checkpoint.logs = logs;
    EXPECT_TRUE(EncodePassCheckpoint(checkpoint).empty()) << logs.front().prefix;
  }
}

TEST(PassCheckpointBytes, RefusesWhatIsNoCheckpoint) {
  PassCheckpoint listed = Expected();
  listed.logs = {{"Pro_Ext_", 3}};
  const std::vector<std::uint8_t> list = EncodePassCheckpoint(listed);
  ASSERT_EQ(list.size(), 88u + 24);
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& base;
    std::size_t at;
    std::uint8_t value;
    std::size_t size;
  };
  const Case cases[] = {
      {"signature", kFixedForm, 0, 'X', kPassCheckpointBytes},
      {"state 0", kFixedForm, 8, 0, kPassCheckpointBytes},
      {"state 3", kFixedForm, 8, 3, kPassCheckpointBytes},
      {"cut short", kFixedForm, 0, 'P', kPassCheckpointBytes - 1},
      {"too long", kFixedForm, 0, 'P', kPassCheckpointBytes + 1},
      {"list cut short", list, 0, 'P', list.size() - 1},
      {"list too long", list, 0, 'P', list.size() + 24},
      {"more logs than the size holds", list, 12, 2, list.size()},
      {"more than 64 logs", list, 12, 65, 88 + 65 * 24},
      {"empty prefix", list, 88, 0, list.size()},
      {"the field's last byte set", list, 88 + 19, 'x', list.size()},
      {"bytes after the prefix's NUL", list, 88 + 15, 'x', list.size()},
      {"head only", list, 0, 'P', 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> damaged = c.base;
    damaged[c.at] = c.value;
    damaged.resize(c.size, 0);
    EXPECT_FALSE(DecodePassCheckpoint(damaged));
  }
  // Two counts for one log.
  std::vector<std::uint8_t> twice = list;
  twice[12] = 2;
  twice.insert(twice.end(), list.begin() + 88, list.end());
  EXPECT_FALSE(DecodePassCheckpoint(twice));
}

TEST(PassCheckpointBytes, TheFileRoundTripsInBothForms) {
  test::TempDir dir;
  for (const std::vector<LogCount>& logs :
       std::vector<std::vector<LogCount>>{Expected().logs, {{"Pro_Ext_", 9}, {"File_Type_", 4}}}) {
    PassCheckpoint checkpoint = Expected();
    checkpoint.logs = logs;
    ASSERT_EQ(WritePassCheckpoint(dir.path(), checkpoint), 0);
    EXPECT_EQ(ReadPassCheckpoint(dir.path()), checkpoint);
  }
  RemovePassCheckpoint(dir.path());
  EXPECT_FALSE(ReadPassCheckpoint(dir.path()));
}

}  // namespace
}  // namespace palisade::pass
