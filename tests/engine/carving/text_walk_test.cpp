// The text formats' structure walks: where each document ends when its end marker also appears
// inside it (escaped, quoted, commented or in an embedded document), followed by other bytes.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/carving/structure_walk.h"

namespace palisade::carving::test {
namespace {

// The expected end is the document's own length, so each string includes the line ending that
// should count as part of it, such as the "\r\n" after the RTF's last brace.
TEST(TextWalks, EndWhereTheDocumentEndsNotWhereItsMarkerIsQuoted) {
  struct Case {
    const char* name;
    StructureWalker walk;
    std::string document;
  };
  // In the \bin4 case the cut at 24 characters keeps five braces and "}\n" adds a sixth: four are
  // raw data, the fifth closes \pict, the sixth closes the document. The plain PostScript program
  // has no %%EOF, so its end has to come from the bytes that follow.
  const Case cases[] = {
      {"rtf with escaped braces", WalkRtf, "{\\rtf1\\ansi {\\b bold \\} \\{ text}\\par}\r\n"},
      {"rtf with raw data holding braces", WalkRtf, std::string("{\\rtf1 {\\pict\\bin4 }}}}}}", 24) + "}\n"},
      {"xml with a comment, cdata and a quoted '>'", WalkXml,
       "<?xml version=\"1.0\"?>\n<!-- </doc> -->\n<doc a=\"x>y\"><![CDATA[</doc>]]><e/><doc>in</doc></doc>\n"},
      {"xml with a document type subset", WalkXml,
       "<?xml version=\"1.0\"?>\n<!DOCTYPE d [ <!ENTITY e \"v\"> ]>\n<d>&e;</d>"},
      {"xml whose root closes itself", WalkXml, "<?xml version=\"1.0\"?><root/>\r\n"},
      {"postscript with an embedded document", WalkPostScript,
       "%!PS-Adobe-3.0\n%%BeginDocument: a.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%EOF\n%%EndDocument\n"
       "(%%EOF) pop showpage\n%%EOF\n"},
      {"plain postscript program", WalkPostScript, "%!PS\n/Courier findfont 20 scalefont setfont\nshowpage\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first tail needs its explicit length, since a literal of zeros would otherwise give an
    // empty view. The second holds braces and end markers that must not stretch the walk.
    for (const std::string_view after : {std::string_view("\0\0\0\0", 4), std::string_view("\x01\xFE{<%%EOF}</d>")}) {
      // The span points into this string, which therefore has to stay alive until the walk
      // returns.
      const std::string bytes = c.document + std::string(after);
      WalkSource src(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      const Walk walk = c.walk(src);
      ASSERT_EQ(walk.outcome, Walk::Outcome::kEnd);
      EXPECT_EQ(walk.length, c.document.size());
    }
  }
}

TEST(TextWalks, DocumentsCutShortOrHoldingControlBytesAreBroken) {
  struct Case {
    const char* name;
    StructureWalker walk;
    std::string bytes;
  };
  // Explicit lengths keep the text after the zero byte. Without the 11, the RTF string would stop
  // at "{\rtf1 a" and be broken for its open group instead. In the last row %%EOF stands inside a
  // string, so it doesn't count as the end line that a %!PS-Adobe header calls for.
  const Case cases[] = {
      {"rtf cut inside a group", WalkRtf, "{\\rtf1 {\\b bold"},
      {"rtf with a zero byte", WalkRtf, std::string("{\\rtf1 a\0b}", 11)},
      {"xml cut before its root closes", WalkXml, "<?xml version=\"1.0\"?><a><b></b>"},
      {"xml with a zero byte in its text", WalkXml, std::string("<?xml version=\"1.0\"?><a>\0</a>", 29)},
      {"conforming postscript without its end line", WalkPostScript, "%!PS-Adobe-3.0\nshowpage\n(%%EOF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalkSource src(std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
    EXPECT_EQ(c.walk(src).outcome, Walk::Outcome::kBroken);
  }
}

}  // namespace
}  // namespace palisade::carving::test
