/*
 * Drives a store of interface texts through temporary folders that hold a config.ini and one ini
 * file for each language. The fixture writes an English and a German file first, then each test
 * writes its own config.ini where it needs one and only then builds the store, so the store finds
 * the files in place. Texts are looked up through section references that outlive a language
 * switch. The last two tests use no store: they check how the program's folder is found, and which
 * of several candidate folders is accepted as the place of its data.
 */
#include "shell/language_store.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/ini_file.h"
#include "shell/program_folder.h"
#include "tests/support/test_support.h"

namespace palisade::shell {
namespace {

// Takes a std::string rather than a C string, so a text with a NUL inside reaches the file whole.
// A failed ASSERT here leaves only this helper: the test is marked as failed but runs on.
void WriteText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(test::WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end())));
}

// The two language files differ on purpose: German lacks MSG0101, so a lookup after a switch shows
// whether an English text was left behind.
class LanguageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist before the language files can be written into it.
    ASSERT_EQ(::mkdir(m_dir.File("Languages").c_str(), 0700), 0);
    // MSG0101 has an equals sign in its value and MSG0401 stands twice, for the tests of splitting
    // and of duplicate keys.
    WriteText(Language("English"),
              "[Messages]\nMSG0101=Use a=b here\nMSG0401=Error\nMSG0401=Second\n[MainWnd]\nBtnStart=Next\n");
    WriteText(Language("German"), "[Messages]\nMSG0401=Fehler\n[MainWnd]\nBtnStart=Weiter\n");
  }
  std::string Config() const { return m_dir.File("config.ini"); }
  std::string Language(const std::string& name) const { return m_dir.File("Languages/" + name + ".ini"); }
  std::string Folder() const { return m_dir.File("Languages/"); }

  test::TempDir m_dir;
};

TEST_F(LanguageStoreTest, DefaultsToEnglishAndKeepsTheListOrder) {
  // The line "Plain" has no equals sign, so it serves as both the name and the displayed text.
  WriteText(Config(), "[Languages]\nEnglish=English\nGerman=Deutsch\nPlain\n");
  LanguageStore store(Config(), Folder());
  EXPECT_EQ(store.CurrentLanguage(), "English");
  ASSERT_EQ(store.Languages().size(), 3u);
  EXPECT_EQ(store.Languages()[0].name, "English");
  EXPECT_EQ(store.Languages()[1].name, "German");
  EXPECT_EQ(store.Languages()[1].displayText, "Deutsch");
  EXPECT_EQ(store.Languages()[2].name, "Plain");
  EXPECT_EQ(store.Languages()[2].displayText, "Plain");
}

TEST_F(LanguageStoreTest, TextsSplitOnceAndTheFirstKeyWins) {
  LanguageStore store(Config(), Folder());  // no config.ini at all: English, empty list
  EXPECT_TRUE(store.Languages().empty());
  TextSection& messages = store.GetSection(kMessagesSection);
  // The line is split at its first equals sign only; a split at the last one would give the key
  // "MSG0101=Use a".
  EXPECT_EQ(GetText(messages, "MSG0101"), "Use a=b here");
  EXPECT_EQ(GetText(messages, "MSG0401"), "Error");
  EXPECT_EQ(store.SectionNames(), (std::vector<std::string>{"Messages", "MainWnd"}));
}

TEST_F(LanguageStoreTest, MissingKeysAndSectionsAreAddedEmpty) {
  LanguageStore store(Config(), Folder());
  TextSection& none = store.GetSection("NoSuchWnd");
  EXPECT_TRUE(none.Entries().empty());
  EXPECT_FALSE(none.Contains("x"));
  // The lookup itself adds the missing key with an empty text, which is why Contains is false
  // before this line and true after it.
  EXPECT_EQ(GetText(none, "x"), "");
  EXPECT_TRUE(none.Contains("x"));
  // The same address means the section added by the first call is kept and handed out again, not
  // built anew.
  EXPECT_EQ(&store.GetSection("NoSuchWnd"), &none);
}

TEST_F(LanguageStoreTest, SwitchWritesConfigAndRefillsKeptSections) {
  WriteText(Config(), "[DefaultLanguage]\nDefault=English\n[Languages]\nEnglish=English\nGerman=Deutsch\n");
  LanguageStore store(Config(), Folder());
  // Both sections are fetched while English is current and never fetched again, so the checks
  // after the switch depend on the store refilling these same objects in place.
  TextSection& messages = store.GetSection(kMessagesSection);
  TextSection& mainWnd = store.GetSection("MainWnd");
  ASSERT_EQ(store.SetCurrentLanguage("German"), 0);
  EXPECT_EQ(store.CurrentLanguage(), "German");
  EXPECT_EQ(ReadIniString(Config(), "DefaultLanguage", "Default", "", 64), "German");
  // The references taken before the switch see the new texts; a key only English had is gone.
  EXPECT_EQ(GetText(messages, "MSG0401"), "Fehler");
  EXPECT_EQ(GetText(mainWnd, "BtnStart"), "Weiter");
  EXPECT_EQ(GetText(messages, "MSG0101"), "");
  EXPECT_EQ(store.Languages().size(), 2u);  // the list is not reread

  // A language without a file: every text empty, and the choice is still written.
  ASSERT_EQ(store.SetCurrentLanguage("Klingon"), 0);
  EXPECT_EQ(ReadIniString(Config(), "DefaultLanguage", "Default", "", 64), "Klingon");
  EXPECT_EQ(GetText(messages, "MSG0401"), "");
  EXPECT_EQ(GetText(mainWnd, "BtnStart"), "");
}

// A damaged config.ini: a language value that starts with a NUL, and a folder where the language
// file would be. Nothing is thrown; the program goes on without texts and can switch back.
TEST_F(LanguageStoreTest, DamagedSettingsNeverEndTheProgram) {
  // The explicit length is needed because a C string would end at the NUL. It counts 18 bytes for
  // the section line, 8 for "Default=", 1 for the NUL, 6 for "German" and 1 for the line end: 34.
  WriteText(Config(), std::string("[DefaultLanguage]\nDefault=\0German\n", 34));
  LanguageStore store(Config(), Folder());
  EXPECT_EQ(store.CurrentLanguage(), "");
  ASSERT_EQ(::mkdir(Language("Broken").c_str(), 0700), 0);
  // Success here although no text could be read: the result tells of the switch, not of whether
  // the language has texts.
  EXPECT_EQ(store.SetCurrentLanguage("Broken"), 0);
  EXPECT_TRUE(store.SectionNames().empty());
  EXPECT_EQ(store.SetCurrentLanguage("German"), 0);
  EXPECT_EQ(GetText(store.GetSection("MainWnd"), "BtnStart"), "Weiter");
}

TEST_F(LanguageStoreTest, FailedWriteKeepsTheOldLanguage) {
  // A regular file stands where the path needs a folder, so config.ini can't be created under it,
  // even by root, whom permission bits would not stop.
  WriteText(m_dir.File("plain"), "not a folder");
  LanguageStore store(m_dir.File("plain/config.ini"), Folder());
  EXPECT_NE(store.SetCurrentLanguage("German"), 0);
  EXPECT_EQ(store.CurrentLanguage(), "English");
  EXPECT_EQ(GetText(store.GetSection(kMessagesSection), "MSG0401"), "Error");
}

TEST_F(LanguageStoreTest, LimitsCutLongNamesAndLines) {
  const std::string longName(100, 'n');
  // The list line is 200 letters without an equals sign, so the whole line is the name and the
  // line limit alone decides its length.
  WriteText(Config(), "[DefaultLanguage]\nDefault=" + longName + "\n[Languages]\n" + std::string(200, 'L') + "\n");
  LanguageStore store(Config(), Folder());
  EXPECT_EQ(store.CurrentLanguage(), std::string(kLanguageNameChars - 1, 'n'));
  ASSERT_EQ(store.Languages().size(), 1u);
  EXPECT_EQ(store.Languages()[0].name.size(), kLanguageListLineChars);

  WriteText(Config(), "[DefaultLanguage]\nDefault=Long\n");
  WriteText(Language("Long"), "[Messages]\nMSG0101=" + std::string(2000, 'x') + "\n");
  // A second store is built because the first was set up from the earlier config.ini.
  LanguageStore longStore(Config(), Folder());
  // The limit counts the whole line, key included: "MSG0101=" takes 8 characters, and the text
  // gets what is left.
  EXPECT_EQ(GetText(longStore.GetSection(kMessagesSection), "MSG0101").size(), kSectionLineChars - 8);
}

TEST(ProgramFolderTest, IsTheExecutablesFolder) {
  const std::string& folder = GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder, test::BinaryDir() + "/tests/");
  EXPECT_EQ(&GetProgramFolder(), &folder);  // computed once
  EXPECT_EQ(GetProgramDataFolder().back(), '/');
}

TEST(ProgramFolderTest, DataIsLookedForBesideThenUnderShareThenAtTheCompiledPlace) {
  // This path has no slash at its end and the one passed further down has one; the first candidate
  // ends in a single slash here. The share folder is a sibling of bin, not a child of it.
  const std::vector<std::string> candidates = ProgramDataCandidates("/opt/p/bin");
  ASSERT_GE(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], "/opt/p/bin/");
  EXPECT_EQ(candidates[1], "/opt/p/share/palisade/");
  EXPECT_EQ(candidates.back().back(), '/');

  // A folder counts only with config.ini and the language file it names: a config.ini alone
  // (as in a build tree without Languages/) does not hide the installed texts.
  test::TempDir root;
  ASSERT_EQ(::mkdir(root.File("bin").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(root.File("share").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(root.File("share/palisade").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(root.File("share/palisade/Languages").c_str(), 0700), 0);
  const std::vector<std::string> here = ProgramDataCandidates(root.File("bin/"));
  EXPECT_EQ(FindProgramDataFolder(here), "");
  WriteText(root.File("bin/config.ini"), "[DefaultLanguage]\nDefault=German\n");
  WriteText(root.File("share/palisade/config.ini"), "[DefaultLanguage]\nDefault=German\n");
  // Both folders now have a config.ini that names German, but neither has German.ini, so neither
  // is accepted.
  EXPECT_EQ(FindProgramDataFolder(here), "");
  WriteText(root.File("share/palisade/Languages/German.ini"), "[Messages]\n");
  // The bin folder comes earlier in the order and has a config.ini, yet it is passed over for the
  // first folder that is complete.
  EXPECT_EQ(FindProgramDataFolder(here), root.File("share/palisade/"));
}

}  // namespace
}  // namespace palisade::shell
