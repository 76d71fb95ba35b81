/*
 * Pins the stored form of a found-file record: a fixed 346 bytes, numbers lowest byte first, with
 * the name in the last 260. A sample record is encoded and compared with literal bytes, then
 * decoded back, so a change to both directions at once still fails against the literals. The
 * remaining tests cover the name's limits when decoding and when setting it.
 */
#include "engine/found_file_record.h"

#include <gtest/gtest.h>

#include <string>

namespace palisade {
namespace {

// Every field holds bytes unlike any other field, so a shifted or swapped field cannot pass.
FoundFileRecord SampleRecord() {
  // From folderFlag on, the values count upward in stored order: the byte at offset n holds n - 2,
  // from 0x04 at offset 6 to 0x53 at offset 85. A new field in between shifts every later row of
  // the golden test.
  FoundFileRecord r;
  r.volumeId = 0x0102;
  r.engineKind = EngineKind::kProfessionalFat;
  r.folderFlag = 0x07060504;
  r.deletedFlag = 0x0B0A0908;
  r.intactFlag = 0x0F0E0D0C;
  r.recordId = 0x13121110;
  r.ownKey = 0x17161514;
  r.bytesPerCluster = 0x1B1A1918;
  r.creationTime = 0x232221201F1E1D1Cull;
  r.accessTime = 0x2B2A292827262524ull;
  r.writeTime = 0x333231302F2E2D2Cull;
  r.size = 0x3B3A393837363534ull;
  r.firstDataSector = 0x434241403F3E3D3Cull;
  r.entrySector = 0x4B4A494847464544ull;
  r.volumeStart = 0x535251504F4E4D4Cull;
  r.SetName("DSC_0001.JPG");
  return r;
}

TEST(FoundFileRecordTest, GoldenBytesAtTheirOffsets) {
  const auto bytes = SampleRecord().Encode();
  ASSERT_EQ(bytes.size(), 346u);
  const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> expected = {
      {0, {0x02, 0x01}},
      {2, {0x03, 0x00, 0x00, 0x00}},
      {6, {0x04, 0x05, 0x06, 0x07}},
      {10, {0x08, 0x09, 0x0A, 0x0B}},
      {14, {0x0C, 0x0D, 0x0E, 0x0F}},
      {18, {0x10, 0x11, 0x12, 0x13}},
      {22, {0x14, 0x15, 0x16, 0x17}},
      {26, {0x18, 0x19, 0x1A, 0x1B}},
      {30, {0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23}},
      {38, {0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B}},
      {46, {0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33}},
      {54, {0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B}},
      {62, {0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43}},
      {70, {0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B}},
      {78, {0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53}},
      {86, {'D', 'S', 'C', '_', '0', '0', '0', '1', '.', 'J', 'P', 'G', 0x00}},
  };
  // The rows adjoin without gaps from offset 0 to 98, the name's terminating zero included, so
  // together with the zero check below every byte of the record is compared.
  for (const auto& [offset, field] : expected) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + offset, bytes.begin() + offset + field.size()), field);
  }
  // The rest of the name is zero.
  for (std::size_t i = 86 + 13; i < 346; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(FoundFileRecordTest, RoundTrip) {
  const FoundFileRecord r = SampleRecord();
  EXPECT_EQ(FoundFileRecord::DecodeFrom(r.Encode()), r);
}

TEST(FoundFileRecordTest, DecodedNameAlwaysEndsInsideTheRecord) {
  std::array<std::uint8_t, kRecordBytes> bytes{};
  // Fills all 260 name bytes and leaves no terminator; decoding must stop at 259 by itself.
  std::fill(bytes.begin() + 86, bytes.end(), 'x');
  const FoundFileRecord r = FoundFileRecord::DecodeFrom(bytes);
  EXPECT_EQ(r.Name().size(), 259u);
}

TEST(FoundFileRecordTest, LongNamesAreCutAtACharacterBoundary) {
  FoundFileRecord r;
  // The two-byte character takes indexes 258 and 259, but only 259 bytes fit. Keeping its first
  // byte would leave broken UTF-8, so the whole character goes and 258 remain.
  std::string name(258, 'a');
  name += "\xC3\xA9";  // 'é' straddles byte 259
  name += "zz";
  r.SetName(name);
  EXPECT_EQ(r.Name(), std::string(258, 'a'));
  r.SetName(std::string(300, 'b'));
  EXPECT_EQ(r.Name().size(), 259u);
  // The explicit length 3 carries the embedded zero into SetName. The name ends there, and nothing
  // of the 259 letters set before shows through.
  r.SetName(std::string("a\0b", 3));
  EXPECT_EQ(r.Name(), "a");
}

}  // namespace
}  // namespace palisade
