// Text carved by its content: which units start a text file and of what kind, where the text
// ends, and that text yields to every typed file (never ends one, never is carved inside one).
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/signature_table.h"
#include "tests/engine/carving/carve_fixture.h"

namespace palisade::carving::test {
namespace {

using palisade::test::TempDir;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> Utf16Le(std::string_view ascii) {
  std::vector<std::uint8_t> out{0xFF, 0xFE};
  for (const char c : ascii) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
  return out;
}

std::string Prose(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "The card was formatted by mistake, but its files are still there.\n";
  text.resize(bytes);
  return text;
}

// One unit padded with zeros, recognised as the carver does: the whole table in its order.
FileTypeId Recognise(const std::vector<std::uint8_t>& start) {
  std::vector<std::uint8_t> unit(start);
  unit.resize(512, 0);
  MemoryDisk disk(unit);
  return RecogniseUnit(disk.ctx, disk.At(0), 512, true).type;
}

TEST(TextContent, UnitsAreTypedByWhatTheyBeginWithAndBinaryIsRefused) {
  std::vector<std::uint8_t> prefixThenBinary = Bytes(Prose(200));
  const auto noise = RandomBytes(312, 7);
  prefixThenBinary.insert(prefixThenBinary.end(), noise.begin(), noise.end());
  std::vector<std::uint8_t> latin1 = Bytes(Prose(100));
  latin1.insert(latin1.end(), {0xC4, 'p', 'f', 'e', 'l', ' ', 0xFC, 'b', 'e', 'r', ' ', 0xDF, '\n'});
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    FileTypeId type;
  } kCases[] = {
      {"prose filling the unit", Bytes(Prose(512)), kTypeTxt},
      {"a short note, then zeros", Bytes("Call the lab about the formatted card on Monday.\n"), kTypeTxt},
      {"UTF-16 after its byte order mark", Utf16Le("Meeting notes\r\nBring the card reader and the camera.\r\n"),
       kTypeTxt},
      {"Latin-1", latin1, kTypeTxt},
      {"CSV", Bytes("id,name,price\n1,apple,0.5\n2,pear,0.75\n3,plum,1.25\n"), kTypeCsv},
      {"JSON", Bytes("{\n  \"files\": [\n    {\"name\": \"IMG_0001.JPG\", \"size\": 1037}\n  ]\n}\n"), kTypeJson},
      {"HTML", Bytes("<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>Recovered</title></head>\n"), kTypeHtml},
      {"a dated log", Bytes("2026-12-17 09:05:01 startup archives unpack\n2026-12-17 09:05:02 configure\n"), kTypeLog},
      {"the system log", Bytes("Dec 17 09:05:01 host kernel: usb 1-1: new high-speed USB device\n"), kTypeLog},
      {"C source", Bytes("#include <stdio.h>\n\nint main(void) {\n  puts(\"hello\");\n  return 0;\n}\n"), kTypeCSource},
      {"a Python script", Bytes("#!/usr/bin/env python3\nimport sys\nprint(sys.argv)\n"), kTypePython},
      {"a shell script", Bytes("#!/bin/sh\nset -e\necho \"copying the card\"\ncp -r /media/card .\n"), kTypeShell},
      {"an INI file is no JSON", Bytes("[network]\naddress = 192.168.1.10\ngateway = 192.168.1.1\n"), kTypeTxt},
      {"prose with commas is no table", Bytes("Hello, world.\nThis, that and more text here\nend\n"), kTypeTxt},
      // Typed formats that are text win: they come first in the table.
      {"XML", Bytes("<?xml version=\"1.0\"?>\n<notes><note>card</note></notes>\n"), kTypeXml},
      {"RTF", Bytes("{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} Hello, this is a document.\\par }"), kTypeRtf},
      // No text file starts here.
      {"too short", Bytes("Short note here.\n"), NoType},
      {"spaces only", Bytes(std::string(512, ' ')), NoType},
      {"one line of one character", Bytes(std::string(300, '=') + "\n"), NoType},
      {"text then binary in one unit", prefixThenBinary, NoType},
      {"random bytes", RandomBytes(512, 3), NoType},
      {"UTF-16 broken by a control character", Utf16Le("Some text that goes on for a while\r\n\x01"), NoType},
  };
  for (const auto& c : kCases) EXPECT_EQ(Recognise(c.bytes), c.type) << c.what;
}

TEST(TextContent, TextEndsAtItsFirstByteThatIsNoTextOrAtTheNextFile) {
  DiskBuilder b;
  // Three units of text whose fourth unit turns to binary after a cut UTF-8 character.
  std::string text = Prose(3 * 512 + 100) + "Gr\xC3\xBC\xC3";
  std::vector<std::uint8_t> binary = Bytes(text);
  const auto noise = RandomBytes(400, 9);
  binary.push_back(0x01);
  binary.insert(binary.end(), noise.begin(), noise.end());
  const std::uint64_t cut = b.Place(binary);
  // Text that runs into a photo placed right after it: the photo's header ends it.
  const std::vector<std::uint8_t> full = Bytes(Prose(1024));
  const std::uint64_t before = b.Place(full);
  const std::uint64_t jpeg = b.Place(ReadCorpus("exif.jpg"));
  b.Zeros(2);
  // Text inside a file of a kind the carver does not know (a binary head, then text past the
  // first unit's end): it goes on from the unit before, so it starts no file.
  std::vector<std::uint8_t> unknown = RandomBytes(200, 12);
  const std::string inside = Prose(1500);
  unknown.insert(unknown.end(), inside.begin(), inside.end());
  b.Place(unknown);
  TempDir temp;
  const auto carved = CarveImage(b.Finish(), temp);
  ASSERT_EQ(carved.count(cut), 1u);
  EXPECT_EQ(carved.at(cut).Name(), std::to_string(cut) + ".txt");
  EXPECT_EQ(carved.at(cut).size, 3u * 512 + 100 + 4);  // the whole "Grü", not the cut character
  ASSERT_EQ(carved.count(before), 1u);
  EXPECT_EQ(carved.at(before).size, 1024u);
  EXPECT_EQ(carved.count(jpeg), 1u);
  EXPECT_EQ(carved.size(), 3u);
}

TEST(TextContent, TextInsideATypedFileIsThatFilesAndEndsNoTypedFile) {
  // A stored ZIP member and a Word document's text lie in their files' units: no text is carved
  // there. RealMedia has no structure to end it: it runs to the next typed header, over the text.
  const auto zip = ReadCorpus("stored.zip");
  const auto doc = ReadCorpus("document.doc");
  const auto rm = ReadCorpus("clip.rm");
  ASSERT_FALSE(zip.empty() || doc.empty() || rm.empty());
  DiskBuilder b;
  const std::uint64_t zipAt = b.Place(zip);
  const std::uint64_t docAt = b.Place(doc);
  b.Zeros(1);
  const std::uint64_t rmAt = b.Place(rm);
  b.Place(Bytes(Prose(2000)));
  const std::uint64_t jpeg = b.Place(ReadCorpus("jfif.jpg"));
  b.Zeros(2);
  TempDir temp;
  const auto carved = CarveImage(b.Finish(), temp);
  EXPECT_EQ(carved.at(zipAt).size, zip.size());
  EXPECT_EQ(carved.at(docAt).Name(), std::to_string(docAt) + ".doc");
  EXPECT_EQ(carved.at(rmAt).size, (jpeg - rmAt) * 512);
  EXPECT_EQ(carved.count(jpeg), 1u);
  EXPECT_EQ(carved.size(), 4u);
}

TEST(TextContent, AFileFoundInsideAnEarlierFilesClaimEndsThatClaimForText) {
  // A presentation cut short states more sectors than it kept: the photo and the text written
  // after it lie in its claimed range, and both are found.
  auto doc = ReadCorpus("slides.ppt");
  ASSERT_GT(doc.size(), 4096u);
  const std::size_t stated = doc.size();
  doc.resize(doc.size() * 3 / 5);
  DiskBuilder b;
  const std::uint64_t docAt = b.Place(doc);
  const std::uint64_t jpeg = b.Place(ReadCorpus("jfif.jpg"));
  const std::uint64_t text = b.Place(Bytes(Prose(700)));
  ASSERT_LT(text * 512, docAt * 512 + stated);
  b.Zeros(std::max<std::size_t>(2, stated / 512));
  TempDir temp;
  const auto carved = CarveImage(b.Finish(), temp);
  EXPECT_EQ(carved.count(docAt), 1u);
  EXPECT_EQ(carved.count(jpeg), 1u);
  ASSERT_EQ(carved.count(text), 1u);
  EXPECT_EQ(carved.at(text).size, 700u);
}

}  // namespace
}  // namespace palisade::carving::test
