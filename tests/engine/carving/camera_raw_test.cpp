// Camera raw files: real samples of each maker's format (pixel data cut down) recognised and
// walked, and full-size raw files built from the formats' published structure carved byte-exact
// from an image where they lie back to back and between other data.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/byte_order.h"
#include "engine/carving/file_type_recovery.h"
#include "engine/carving/format_check.h"
#include "engine/carving/signature_table.h"
#include "engine/carving/structure_walk.h"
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
  DiskBuilder disk;
  std::map<std::uint64_t, std::uint64_t> walked;  // start unit: the length the walk gives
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
      // On the disk zeros follow: a TIFF structure takes those that pad its last item to four bytes.
      const bool tiff = FirstRowOfType(c.type)->format->walk == WalkCameraTiff;
      walked[disk.Place(bytes)] = tiff && v.length == bytes.size() ? (v.length + 3) / 4 * 4 : v.length;
      disk.Noise(3, static_cast<std::uint32_t>(walked.size()));
    }
  }
  // Carved from an image, each comes out as long as its structure says: the TIFF and JPEG headers
  // inside them (a CR3's metadata, a preview) that start on a sector end none of them.
  TempDir temp;
  const auto records = CarveImage(disk.Finish(), temp);
  for (const auto& [start, length] : walked) {
    SCOPED_TRACE("unit " + std::to_string(start));
    ASSERT_EQ(records.count(start), 1u);
    EXPECT_EQ(records.at(start).size, length);
  }
}

// A TIFF-based raw file laid out as cameras write one: the header, a directory area near the start
// (the directories and their values), then the big blocks (previews, sensor data) after it.
class RawWriter {
 public:
  enum : std::uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kUndefined = 7, kIfd = 13 };
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;             // the value, or the offset of data placed already
    std::vector<std::uint8_t> data;  // values longer than four bytes, placed with the directory
  };

  RawWriter(bool big, std::vector<std::uint8_t> header) : m_big(big), m_bytes(std::move(header)) {
    m_cursor = m_bytes.size();
    m_bytes.resize(m_cursor + kDirectoryArea, 0);
  }

  std::vector<std::uint8_t> Bytes(std::uint32_t v, std::size_t width) const {
    std::vector<std::uint8_t> out(width);
    for (std::size_t i = 0; i < width; ++i) out[m_big ? width - 1 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
    return out;
  }
  Entry Short(std::uint16_t tag, std::uint32_t v) const { return {tag, kShort, 1, m_big ? v << 16 : v, {}}; }
  Entry Long(std::uint16_t tag, std::uint32_t v, std::uint16_t type = kLong) const { return {tag, type, 1, v, {}}; }
  Entry Ascii(std::uint16_t tag, std::string_view text) const {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return {tag, kAscii, static_cast<std::uint32_t>(data.size()), 0, data};
  }
  Entry Bytes4(std::uint16_t tag, std::array<std::uint8_t, 4> b) const {
    return {tag, kByte, 4, m_big ? LoadBe(b) : LoadLe32(b.data()), {}};
  }
  Entry Placed(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t offset) const {
    return {tag, type, count, offset, {}};
  }

  // Space in the directory area, for a maker's note built knowing where it lies.
  std::uint32_t Reserve(std::size_t n) {
    const auto at = static_cast<std::uint32_t>(m_cursor);
    m_cursor += (n + 1) / 2 * 2;
    EXPECT_LE(m_cursor, m_bytes.size());
    return at;
  }
  void Put(std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + at);
  }
  // A directory in the directory area (its long values after it); its offset. Offsets in it count
  // from `base`.
  std::uint32_t Directory(std::vector<Entry> entries, std::uint32_t next = 0, std::uint32_t base = 0) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const std::uint32_t at = Reserve(2 + 12 * entries.size() + 4);
    Put(at, Bytes(static_cast<std::uint32_t>(entries.size()), 2));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Entry& e = entries[i];
      if (!e.data.empty()) {
        const std::uint32_t data = Reserve(e.data.size());
        Put(data, e.data);
        e.value = data - base;
      }
      const std::uint32_t pos = at + 2 + 12 * static_cast<std::uint32_t>(i);
      Put(pos, Bytes(e.tag, 2));
      Put(pos + 2, Bytes(e.type, 2));
      Put(pos + 4, Bytes(e.count, 4));
      if (e.type == kShort && e.count == 1 && e.data.empty()) {
        Put(pos + 8, Bytes(m_big ? e.value >> 16 : e.value, 2));
      } else {
        Put(pos + 8, Bytes(e.value, 4));
      }
    }
    Put(at + 2 + 12 * static_cast<std::uint32_t>(entries.size()), Bytes(next, 4));
    return at;
  }
  // A block after the directory area (previews, sensor data), `pad` bytes after the last; its offset.
  std::uint32_t Block(const std::vector<std::uint8_t>& bytes, std::size_t pad = 0) {
    m_bytes.resize(m_bytes.size() + pad, 0);
    const auto at = static_cast<std::uint32_t>(m_bytes.size());
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return at;
  }
  [[nodiscard]] std::size_t Size() const { return m_bytes.size(); }
  void SetFirstDirectory(std::uint32_t at, std::size_t where = 4) { Put(static_cast<std::uint32_t>(where), Bytes(at, 4)); }
  // The file, its last block padded to a word of four bytes as writers do.
  std::vector<std::uint8_t> Finish() {
    m_bytes.resize((m_bytes.size() + 3) / 4 * 4, 0);
    return std::move(m_bytes);
  }

 private:
  static constexpr std::size_t kDirectoryArea = 8192;
  static std::uint32_t LoadBe(const std::array<std::uint8_t, 4>& b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  }
  bool m_big;
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_cursor = 0;
};

// A preview picture: a real JPEG's segments up to its scan (so it is known as a JPEG where it
// starts), then random entropy-coded bytes and the end of image.
std::vector<std::uint8_t> Preview(std::size_t bytes, std::uint32_t seed) {
  const std::vector<std::uint8_t> real = ReadCorpus("exif.jpg");
  std::size_t pos = 2;
  while (pos + 4 < real.size() && real[pos + 1] != 0xDA) pos += 2 + (std::size_t{real[pos + 2]} << 8 | real[pos + 3]);
  pos += 2 + (std::size_t{real[pos + 2]} << 8 | real[pos + 3]);  // past the scan header
  std::vector<std::uint8_t> jpeg(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(pos));
  std::vector<std::uint8_t> entropy = RandomBytes(bytes - pos - 2, seed);
  for (auto& b : entropy) b = b == 0xFF ? 0xFE : b;
  jpeg.insert(jpeg.end(), entropy.begin(), entropy.end());
  jpeg.push_back(0xFF), jpeg.push_back(0xD9);
  return jpeg;
}

std::vector<std::uint8_t> TiffHeader(bool big) {
  return big ? std::vector<std::uint8_t>{'M', 'M', 0, 0x2A, 0, 0, 0, 0} : std::vector<std::uint8_t>{'I', 'I', 0x2A, 0, 0, 0, 0, 0};
}

// The sensor data's directory: one strip of `bytes` sensor samples.
std::vector<RawWriter::Entry> SensorEntries(RawWriter& w, std::uint32_t strip, std::uint32_t bytes, std::uint32_t compression) {
  return {w.Long(254, 0), w.Long(256, 6016), w.Long(257, 4016), w.Short(258, 14), w.Short(259, compression),
          w.Short(262, 32803), w.Long(273, strip), w.Long(278, 4016), w.Long(279, bytes)};
}

// A raw file of each kind from its maker's published layout: `raw` bytes of sensor data, big
// previews, and (NEF, ORF, PEF) a maker's note whose preview is the file's last block.
std::vector<std::uint8_t> MakeRaw(FileTypeId kind, std::uint32_t raw, std::uint32_t seed) {
  const bool big = kind == kTypeDng || kind == kTypePef;
  std::vector<std::uint8_t> header = TiffHeader(big);
  if (kind == kTypeCr2) header = {'I', 'I', 0x2A, 0, 0x10, 0, 0, 0, 'C', 'R', 2, 0, 0, 0, 0, 0};
  if (kind == kTypeOrf) header[2] = 'R', header[3] = 'O';
  if (kind == kTypeRw2) header[2] = 'U', header[3] = 0;
  RawWriter w(big, header);
  const auto sensor = RandomBytes(raw, seed);
  const auto preview = Preview(1'500'000 + seed * 1000, seed + 1);
  const auto thumb = Preview(9'000 + seed, seed + 2);
  // Where a maker's note names the preview, it is the last block: only the note gives the length.
  const bool noteLast = kind == kTypeNef || kind == kTypeOrf || kind == kTypePef;
  const std::uint32_t thumbAt = w.Block(thumb, 3);
  std::uint32_t sensorAt = noteLast ? w.Block(sensor, 2) : 0;
  // An ARW's and an RW2's preview start at a sector of the file: the preview's JPEG header there
  // is the raw file's own, and ends it nowhere.
  const bool alignPreview = kind == kTypeArw || kind == kTypeRw2;
  const std::uint32_t previewAt = w.Block(preview, alignPreview ? 512 - w.Size() % 512 : 1);
  if (!noteLast) sensorAt = w.Block(sensor, 2);
  const auto len = [](const std::vector<std::uint8_t>& v) { return static_cast<std::uint32_t>(v.size()); };
  std::vector<RawWriter::Entry> exif{w.Placed(36864, RawWriter::kUndefined, 4, 0x30323330), w.Short(34855, 200)};
  std::vector<RawWriter::Entry> first;
  const auto make = [&](std::string_view m) { first.push_back(w.Ascii(271, m)); first.push_back(w.Ascii(272, "Model 1")); };
  switch (kind) {
    case kTypeNef: {  // Nikon: the maker's note holds its own TIFF header; its preview directory names the big preview
      make("NIKON CORPORATION");
      const std::uint32_t note = w.Reserve(400);
      const std::uint32_t base = note + 10;
      std::vector<std::uint8_t> head = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
      const auto tiff = TiffHeader(big);
      head.insert(head.end(), tiff.begin(), tiff.end());
      const std::uint32_t previewIfd = w.Directory({w.Long(513, previewAt - base), w.Long(514, len(preview))}, 0, base);
      const std::uint32_t ifd = w.Directory({w.Long(0x0011, previewIfd - base), w.Short(0x0001, 2)}, 0, base);
      w.Put(note, head);
      w.Put(note + 14, w.Bytes(ifd - base, 4));
      exif.push_back(w.Placed(37500, RawWriter::kUndefined, 400, note));
      const std::uint32_t sub = w.Directory(SensorEntries(w, sensorAt, raw, 34713));
      first.push_back(w.Long(330, sub));
      first.push_back(w.Long(254, 1));
      first.push_back(w.Long(273, thumbAt));
      first.push_back(w.Long(279, len(thumb)));
      break;
    }
    case kTypeOrf: {  // Olympus: camera settings in the note, the preview named from the note's start
      make("OLYMPUS IMAGING CORP.");
      const std::uint32_t note = w.Reserve(12);
      w.Put(note, {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0, 'I', 'I', 3, 0});
      const std::uint32_t ifd = w.Directory({w.Long(0x2020, note + 12 + 30 - note, RawWriter::kIfd), w.Short(0x0000, 1)}, 0, note);
      const std::uint32_t settings = w.Directory({w.Long(0x0101, previewAt - note), w.Long(0x0102, len(preview))}, 0, note);
      EXPECT_EQ(ifd, note + 12);
      EXPECT_EQ(settings, note + 12 + 30);
      exif.push_back(w.Placed(37500, RawWriter::kUndefined, 12 + 30 + 30, note));
      for (auto& e : SensorEntries(w, sensorAt, raw, 1)) first.push_back(e);
      break;
    }
    case kTypePef: {  // Pentax: the note's preview start and length, from the note's start
      make("PENTAX Corporation");
      const std::uint32_t note = w.Reserve(6);
      w.Put(note, {'A', 'O', 'C', 0, 'M', 'M'});
      const std::uint32_t ifd = w.Directory({w.Long(0x0003, len(preview)), w.Long(0x0004, previewAt - note)}, 0, note);
      EXPECT_EQ(ifd, note + 6);
      exif.push_back(w.Placed(37500, RawWriter::kUndefined, 6 + 30, note));
      for (auto& e : SensorEntries(w, sensorAt, raw, 65535)) first.push_back(e);
      break;
    }
    case kTypeDng: {  // DNG: the version tag, a preview in the first directory, tiles of sensor data below
      first.push_back(w.Bytes4(50706, {1, 4, 0, 0}));
      make("Canon");
      std::vector<std::uint32_t> tiles, counts;
      for (std::uint32_t t = 0; t < 4; ++t) tiles.push_back(sensorAt + t * (raw / 4)), counts.push_back(raw / 4);
      std::vector<std::uint8_t> offsets, bytes;
      for (std::uint32_t t = 0; t < 4; ++t) {
        for (auto b : w.Bytes(tiles[t], 4)) offsets.push_back(b);
        for (auto b : w.Bytes(counts[t], 4)) bytes.push_back(b);
      }
      const std::uint32_t sub = w.Directory({w.Long(254, 0), w.Short(262, 32803), w.Long(322, 256), w.Long(323, 256),
                                             {324, RawWriter::kLong, 4, 0, offsets}, {325, RawWriter::kLong, 4, 0, bytes}});
      first.push_back(w.Long(330, sub));
      first.push_back(w.Long(254, 1));
      first.push_back(w.Long(273, previewAt));
      first.push_back(w.Long(279, len(preview)));
      break;
    }
    case kTypeCr2: {  // Canon: four directories in a chain, the sensor data's last
      make("Canon");
      const std::uint32_t ifd3 = w.Directory({w.Short(259, 6), w.Long(273, sensorAt), w.Long(279, raw)});
      const std::uint32_t ifd2 = w.Directory({w.Long(256, 592), w.Long(273, thumbAt), w.Long(279, len(thumb))}, ifd3);
      const std::uint32_t ifd1 = w.Directory({w.Long(513, previewAt), w.Long(514, len(preview))}, ifd2);
      first.push_back(w.Long(273, previewAt));
      first.push_back(w.Long(279, len(preview)));
      const std::uint32_t exifAt = w.Directory(exif);
      first.push_back(w.Long(34665, exifAt));
      w.SetFirstDirectory(w.Directory(first, ifd1));
      return w.Finish();
    }
    case kTypeRw2: {  // Panasonic: the sensor data in the first directory, the preview as a value of its own
      first.push_back(w.Placed(0x002E, RawWriter::kUndefined, len(preview), previewAt));
      first.push_back(w.Long(0x0118, sensorAt));
      first.push_back(w.Long(273, sensorAt));
      first.push_back(w.Long(279, raw));
      make("Panasonic");
      break;
    }
    default: {  // ARW, SRW, 3FR: the make, sub-directories of sensor data
      make(kind == kTypeArw ? "SONY" : kind == kTypeSrw ? "SAMSUNG" : "Hasselblad");
      const std::uint32_t sub = w.Directory(SensorEntries(w, sensorAt, raw, kind == kTypeSrw ? 32770 : 32767));
      first.push_back(w.Long(330, sub));
      first.push_back(w.Long(513, previewAt));
      first.push_back(w.Long(514, len(preview)));
      break;
    }
  }
  first.push_back(w.Long(34665, w.Directory(exif)));
  w.SetFirstDirectory(w.Directory(first, w.Directory({w.Long(513, thumbAt), w.Long(514, len(thumb))})));
  return w.Finish();
}

// Fujifilm: the header's table names the JPEG, the sensor header and the sensor data.
std::vector<std::uint8_t> MakeRaf(std::uint32_t raw, std::uint32_t seed) {
  std::vector<std::uint8_t> f(148, 0);
  const std::string_view magic = "FUJIFILMCCD-RAW 0201FF383501";
  std::copy(magic.begin(), magic.end(), f.begin());
  const auto jpeg = Preview(2'000'000, seed);
  const std::uint32_t jpegAt = 148;
  f.insert(f.end(), jpeg.begin(), jpeg.end());
  const std::uint32_t headerAt = static_cast<std::uint32_t>(f.size());
  f.resize(f.size() + 2048, 0x11);
  const std::uint32_t dataAt = static_cast<std::uint32_t>(f.size());
  const auto sensor = RandomBytes(raw, seed + 1);
  f.insert(f.end(), sensor.begin(), sensor.end());
  const auto be32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  be32(84, jpegAt), be32(88, static_cast<std::uint32_t>(jpeg.size())), be32(92, headerAt), be32(96, 2048);
  be32(100, dataAt), be32(104, raw);
  return f;
}

// Minolta: the block of blocks with the picture parameters (sensor size, 12-bit packed samples),
// then the sensor data.
std::vector<std::uint8_t> MakeMrw(std::uint16_t height, std::uint16_t width, std::uint32_t seed) {
  std::vector<std::uint8_t> prd = {0, 'P', 'R', 'D', 0, 0, 0, 24, '2', '1', '8', '1', '0', '0', '0', '2'};
  for (std::uint16_t v : {height, width, height, width}) prd.push_back(static_cast<std::uint8_t>(v >> 8)), prd.push_back(v & 0xFF);
  prd.insert(prd.end(), {12, 12, 0x59, 0, 0, 0, 0, 0});
  std::vector<std::uint8_t> f = {0, 'M', 'R', 'M', 0, 0, 0, static_cast<std::uint8_t>(prd.size())};
  f.insert(f.end(), prd.begin(), prd.end());
  const auto sensor = RandomBytes(std::size_t{height} * width * 12 / 8, seed);
  f.insert(f.end(), sensor.begin(), sensor.end());
  return f;
}

// Sigma: the header, a big image section and a property section, then the section directory
// and its own offset.
std::vector<std::uint8_t> MakeX3f(std::uint32_t image, std::uint32_t seed) {
  std::vector<std::uint8_t> f = {'F', 'O', 'V', 'b', 3, 0, 2, 0};
  f.resize(256, 0x20);
  const auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::uint32_t imageAt = static_cast<std::uint32_t>(f.size());
  const auto data = RandomBytes(image, seed);
  f.insert(f.end(), data.begin(), data.end());
  const std::uint32_t propAt = static_cast<std::uint32_t>(f.size());
  f.resize(f.size() + 600, 0x41);
  const std::uint32_t dir = static_cast<std::uint32_t>(f.size());
  f.insert(f.end(), {'S', 'E', 'C', 'd'});
  le32(0x00020000), le32(2);
  le32(imageAt), le32(image), f.insert(f.end(), {'I', 'M', 'A', 'G'});
  le32(propAt), le32(600), f.insert(f.end(), {'P', 'R', 'O', 'P'});
  le32(dir);
  return f;
}

// Canon CIFF: the header, the raw data, a JPEG and a sub-heap's bytes in the root heap, then its
// table of records and the table's offset.
std::vector<std::uint8_t> MakeCrw(std::uint32_t raw, std::uint32_t seed) {
  std::vector<std::uint8_t> f = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 0, 0, 2, 0};
  f.resize(26, 0);
  const auto sensor = RandomBytes(raw, seed);
  const auto jpeg = Preview(300'000, seed + 1);
  f.insert(f.end(), sensor.begin(), sensor.end());
  f.insert(f.end(), jpeg.begin(), jpeg.end());
  f.resize(f.size() + 4000, 0x33);  // the properties sub-heap's bytes
  const auto table = static_cast<std::uint32_t>(f.size() - 26);
  const auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le(3, 2);
  le(0x2005, 2), le(raw, 4), le(0, 4);
  le(0x2007, 2), le(static_cast<std::uint32_t>(jpeg.size()), 4), le(raw, 4);
  le(0x300A, 2), le(4000, 4), le(raw + static_cast<std::uint32_t>(jpeg.size()), 4);
  le(table, 4);
  return f;
}

// Full-size raw files of every maker on one image: back to back, then between JPEGs, noise and
// zeros. Each one comes back byte-exact and typed right.
TEST(CameraRawCarve, FullSizeFilesAreCarvedWholeBackToBackAndBetweenOtherFiles) {
  struct Made {
    FileTypeId type;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Made> made;
  std::uint32_t seed = 1;
  for (FileTypeId kind : {kTypeNef, kTypeOrf, kTypePef, kTypeDng, kTypeCr2, kTypeRw2, kTypeArw, kTypeSrw, kType3fr})
    made.push_back({kind, MakeRaw(kind, 4'000'000 + 700'000 * seed, seed)}), ++seed;
  made.push_back({kTypeRaf, MakeRaf(6'000'000, 40)});
  made.push_back({kTypeMrw, MakeMrw(2000, 3008, 41)});
  made.push_back({kTypeX3f, MakeX3f(7'000'000, 42)});
  made.push_back({kTypeCrw, MakeCrw(5'000'000, 43)});
  const auto jpeg = ReadCorpus("exif.jpg");
  DiskBuilder disk;
  disk.Noise(4, 9);
  std::map<std::uint64_t, const Made*> placed;
  for (std::size_t i = 0; i < made.size(); ++i) {
    placed[disk.Place(made[i].bytes)] = &made[i];
    if (i < made.size() / 2) continue;  // the first half back to back
    if (i % 3 == 0) disk.Noise(7, static_cast<std::uint32_t>(i));
    if (i % 3 == 1) disk.Zeros(5);
    if (i % 3 == 2) disk.Place(jpeg);
  }
  disk.Noise(3, 77);
  TempDir temp;
  const auto byStart = CarveImage(disk.Finish(), temp);
  for (const auto& [start, file] : placed) {
    const std::string ext(FirstRowOfType(file->type)->extension);
    SCOPED_TRACE(ext + " at unit " + std::to_string(start));
    const auto it = byStart.find(start);
    ASSERT_NE(it, byStart.end());
    EXPECT_EQ(it->second.Name(), std::to_string(start) + "." + ext);
    EXPECT_EQ(it->second.size, file->bytes.size());
    // The file-type check of the named file agrees.
    EXPECT_EQ(CheckFormat(ext, file->bytes), FormatVerdict::kSound);
  }
  // Nothing else was carved inside the raw files (their previews are theirs).
  for (const auto& [unit, r] : byStart) {
    const auto next = placed.upper_bound(r.entrySector);
    if (next == placed.begin()) continue;
    const auto owner = std::prev(next);
    if (owner->first == r.entrySector) continue;
    EXPECT_GE(r.entrySector * 512, owner->first * 512 + owner->second->bytes.size()) << r.Name();
  }
}

}  // namespace
}  // namespace palisade::carving::test
