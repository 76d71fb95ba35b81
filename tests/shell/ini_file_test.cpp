/*
 * Drives the INI reader and writer through real files in a temporary folder. Most tests write raw
 * bytes, call one function and compare the result, or the whole file, byte for byte. The read
 * tests fix the lookup rules and the buffer limits, which count characters and include
 * terminators. The write tests check that a rewrite changes just the requested key, keeps line
 * ends and byte-order mark, and leaves the old file in place when it fails.
 */
#include "shell/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace palisade::shell {
namespace {

using test::TempDir;

// ASSERT_TRUE returns from this helper only, so after a failed write the calling test still runs
// on, with the failure recorded.
void WriteText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(test::WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end())));
}

std::string ReadTextFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(IniFileTest, ReadStringFollowsProfileRules) {
  struct Case {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "[A]\nk=v\n", "A", "k", "v"},
      {"section and key ignore case", "[Default]\nKEY=v\n", "dEFAULT", "key", "v"},
      {"blanks around key and value", "[A]\n  k  =  v w  \n", "A", "k", "v w"},
      {"quotes removed", "[A]\nk=\"v w\"\n", "A", "k", "v w"},
      {"first key wins", "[A]\nk=one\nk=two\n", "A", "k", "one"},
      {"first section wins", "[A]\nk=one\n[A]\nk=two\n", "A", "k", "one"},
      {"splits at first equals", "[A]\nk=a=b\n", "A", "k", "a=b"},
      {"crlf lines", "[A]\r\nk=v\r\n", "A", "k", "v"},
      {"bom skipped", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
      {"other section not read", "[A]\nx=1\n[B]\nk=v\n", "A", "k", "fallback"},
      {"missing section", "[B]\nk=v\n", "A", "k", "fallback"},
      {"comment is no key", "[A]\n;k=v\n", "A", "k", "fallback"},
      {"buffer cuts value", "[A]\nk=abcdefghij\n", "A", "short", "fallback"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so a value left from the case before would show up as a
    // wrong result.
    WriteText(dir.File("t.ini"), c.file);
    EXPECT_EQ(ReadIniString(dir.File("t.ini"), c.section, c.key, "fallback", 64), c.expected);
  }
  // A file that does not exist is treated like a missing key: the fallback comes back and no error
  // is reported.
  EXPECT_EQ(ReadIniString(dir.File("none.ini"), "A", "k", "English", 64), "English");
  WriteText(dir.File("t.ini"), "[A]\nk=abcdefghij\n");
  // The limit counts the terminator, so 5 leaves room for four characters of the ten.
  EXPECT_EQ(ReadIniString(dir.File("t.ini"), "A", "k", "", 5), "abcd");
  // Cut by characters, never inside a UTF-8 sequence.
  WriteText(dir.File("t.ini"), "[A]\nk=\xC3\xA4\xC3\xB6\xC3\xBC\n");
  // Room for two characters here means four bytes, since each umlaut takes two bytes in UTF-8.
  EXPECT_EQ(ReadIniString(dir.File("t.ini"), "A", "k", "", 3), "\xC3\xA4\xC3\xB6");
}

TEST(IniFileTest, ReadsUtf16LittleEndianFiles) {
  TempDir dir;
  const std::u16string text = u"[Messages]\r\nMSG0401=Fehler \u00FC\r\n";
  // The two bytes FF FE mark the file as UTF-16 little endian; the loop below then writes each
  // unit low byte first, so U+00FC becomes FC 00 and must be read back as the UTF-8 bytes C3 BC.
  std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  ASSERT_TRUE(test::WriteFileBytes(dir.File("u.ini"), bytes));
  EXPECT_EQ(ReadIniSection(dir.File("u.ini"), "Messages", 100), std::vector<std::string>{"MSG0401=Fehler \xC3\xBC"});
}

TEST(IniFileTest, SectionAndNamesKeepOrderAndFitTheBuffer) {
  TempDir dir;
  WriteText(dir.File("t.ini"), "; head\n[One]\n  b=2\n\n; note\na=1\nc=3 \n[Two]\n[Three]\n");
  // Section lines lose their leading blanks but keep trailing ones, as in "c=3 ". Blank lines and
  // comments are left out, and the file's order is kept.
  EXPECT_EQ(ReadIniSection(dir.File("t.ini"), "one", 100), (std::vector<std::string>{"b=2", "a=1", "c=3 "}));
  EXPECT_EQ(ReadIniSectionNames(dir.File("t.ini"), 100), (std::vector<std::string>{"One", "Two", "Three"}));
  // "b=2\0a=1\0" fills 8 of 10 characters; the third line is cut to what is left before the end.
  EXPECT_EQ(ReadIniSection(dir.File("t.ini"), "One", 10), (std::vector<std::string>{"b=2", "a=1"}));
  // The list ends with an extra terminator. "b=2" and its terminator take 4 of 7 characters, the
  // next line's terminator and the final one take 2 more, so one character of "a=1" is left.
  EXPECT_EQ(ReadIniSection(dir.File("t.ini"), "One", 7), (std::vector<std::string>{"b=2", "a"}));
  // The same count applies to names: "One" uses 4, leaving "T" and two terminators.
  EXPECT_EQ(ReadIniSectionNames(dir.File("t.ini"), 7), (std::vector<std::string>{"One", "T"}));
  EXPECT_TRUE(ReadIniSection(dir.File("t.ini"), "Missing", 100).empty());
  EXPECT_TRUE(ReadIniSection(dir.File("none.ini"), "One", 100).empty());
}

TEST(IniFileTest, WriteReplacesAddsAndKeepsTheRest) {
  TempDir dir;
  const std::string path = dir.File("config.ini");
  WriteText(path, "[DefaultLanguage]\r\n; chosen by the menu\r\nDefault=English\r\n\r\n[Languages]\r\nEnglish=English\r\n");
  // The lookup ignores case, and the line keeps the spelling of the key already in the file, not
  // that of the caller.
  ASSERT_EQ(WriteIniString(path, "defaultlanguage", "DEFAULT", "German"), 0);
  EXPECT_EQ(ReadTextFile(path),
            "[DefaultLanguage]\r\n; chosen by the menu\r\nDefault=German\r\n\r\n[Languages]\r\nEnglish=English\r\n");
  // A new key goes to the end of its section. A new section goes to the end of the file after a
  // blank line, and both take over the file's CRLF line ends.
  ASSERT_EQ(WriteIniString(path, "Languages", "German", "Deutsch"), 0);
  ASSERT_EQ(WriteIniString(path, "New", "k", "v"), 0);
  EXPECT_EQ(ReadTextFile(path),
            "[DefaultLanguage]\r\n; chosen by the menu\r\nDefault=German\r\n\r\n[Languages]\r\nEnglish=English\r\n"
            "German=Deutsch\r\n\r\n[New]\r\nk=v\r\n");

  const std::string fresh = dir.File("fresh.ini");
  ASSERT_EQ(WriteIniString(fresh, "DefaultLanguage", "Default", "English"), 0);
  // With no file to copy the style from, lines end in a plain LF and no blank line comes before
  // the first section.
  EXPECT_EQ(ReadTextFile(fresh), "[DefaultLanguage]\nDefault=English\n");

  // A line break in the value would start a new line in the file, and an equals sign in the key
  // would move the split on the next read, so both are refused.
  EXPECT_NE(WriteIniString(path, "A", "k", "line\nbreak"), 0);
  EXPECT_NE(WriteIniString(path, "A", "k=x", "v"), 0);
}

// A rewrite keeps the byte-order mark: a file that starts with two of them (the second one part of the
// first line) must not have that line turn into a section header once the first is dropped.
TEST(IniFileTest, WriteKeepsTheByteOrderMark) {
  TempDir dir;
  const std::string path = dir.File("config.ini");
  WriteText(path, "\xEF\xBB\xBF\xEF\xBB\xBF[DefaultLanguage]\nx=1\n");
  ASSERT_EQ(WriteIniString(path, "DefaultLanguage", "Default", "German"), 0);
  EXPECT_EQ(ReadTextFile(path).substr(0, 6), "\xEF\xBB\xBF\xEF\xBB\xBF");
  // The second mark keeps the old line from being a header, so the value must sit in a newly added
  // section. Had the old line become a header, the lookup could stop at that first section, which
  // holds only x=1.
  EXPECT_EQ(ReadIniString(path, "DefaultLanguage", "Default", "", 64), "German");
}

TEST(IniFileTest, FailedWriteLeavesTheFileAlone) {
  TempDir dir;
  WriteText(dir.File("plain"), "x");
  // The parent of this path is a regular file, so nothing can be opened or created below it.
  EXPECT_NE(WriteIniString(dir.File("plain") + "/config.ini", "DefaultLanguage", "Default", "German"), 0);
  EXPECT_EQ(ReadTextFile(dir.File("plain")), "x");
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string folder = dir.File("ro");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  WriteText(folder + "/config.ini", "[DefaultLanguage]\nDefault=English\n");
  // Mode 0500 stops entries from being created or renamed in the folder, but not writes to a file
  // already there. The error expected below therefore means that a write goes through a new entry
  // in the folder.
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  EXPECT_NE(WriteIniString(folder + "/config.ini", "DefaultLanguage", "Default", "German"), 0);
  EXPECT_EQ(ReadTextFile(folder + "/config.ini"), "[DefaultLanguage]\nDefault=English\n");
  // Write permission has to come back before the folder's contents can be removed.
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
}

TEST(IniFileTest, SplitAndCut) {
  EXPECT_EQ(SplitIniLine("MSG0101=a=b").key, "MSG0101");
  EXPECT_EQ(SplitIniLine("MSG0101=a=b").text, "a=b");
  // A line without an equals sign serves as both key and text, which lets a language list hold
  // bare names.
  EXPECT_EQ(SplitIniLine("English").key, "English");
  EXPECT_EQ(SplitIniLine("English").text, "English");
  EXPECT_EQ(CutToChars("abc", 0), "");
  EXPECT_EQ(CutToChars("abc", 5), "abc");
}

}  // namespace
}  // namespace palisade::shell
