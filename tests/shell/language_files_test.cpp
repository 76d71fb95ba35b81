// Checks the language files the program ships: every message id the code uses is in every language,
// every language has the same ids and window sections, and each text used as a printf format takes
// the same conversions in every language.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/language_store.h"
#include "tests/support/test_support.h"

namespace palisade::shell {
namespace {

namespace fs = std::filesystem;

// The trailing slash is needed because callers append the file name directly.
std::string Folder() { return test::SourceDir() + "/Languages/"; }

// The shipped languages: those config.ini offers.
std::vector<LanguageEntry> ShippedLanguages() {
  // The result is built before the temporary store is destroyed at the end of the statement.
  return LanguageStore(test::SourceDir() + "/config.ini", Folder()).Languages();
}

// Searches the source text, not the compiled code, so ids in comments count too, while an id put
// together from a number at run time is not found. TableIds adds such ids from a list.
std::set<std::string> IdsUsedInCode() {
  std::set<std::string> ids;
  const std::regex id("MSG[0-9]{4}");
  for (const char* top : {"app", "ui", "shell", "preview", "imaging", "engine", "storage", "platform"}) {
    const fs::path root = fs::path(test::SourceDir()) / top;
    // The directory iterator would throw on a folder that does not exist.
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
        ids.insert(it->str());
    }
  }
  return ids;
}

// The conversions of a printf format in order ("%s", "%d", "%%" ...).
std::vector<std::string> Conversions(const std::string& text) {
  // Matches flags, width, precision, length and conversion letter, so "%5.1f%%" gives "%5.1f" and
  // "%%". The whole text of each match is kept, which makes "%5d" and "%d" differ. A blank counts
  // as a flag: "50% of" yields "% o", so a literal percent sign must be written as "%%".
  static const std::regex spec("%[-+ #0]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|I64|z)?[diouxXcsfeEgG%]");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), spec); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

// Message ids of the program's message table.
std::set<std::string> TableIds() {
  std::set<std::string> ids;
  // Both ends are included, and the number is padded to four digits: 101 becomes MSG0101. Numbers
  // between the ranges, such as 215 or 806, are not demanded from the language files by this list.
  const auto range = [&ids](int first, int last) {
    for (int n = first; n <= last; ++n) {
      char id[16];
      std::snprintf(id, sizeof id, "MSG%04d", n);
      ids.insert(id);
    }
  };
  range(101, 104);
  range(201, 214);
  range(216, 221);
  range(301, 306);
  range(401, 405);
  range(501, 505);
  range(601, 602);
  range(701, 709);
  range(801, 805);
  range(807, 812);
  range(901, 905);
  range(1101, 1103);
  range(1201, 1207);
  range(1209, 1209);
  range(1212, 1226);
  return ids;
}

TEST(LanguageFilesTest, ConfigOffersEveryShippedLanguage) {
  const std::vector<LanguageEntry> languages = ShippedLanguages();
  // Stops here on a short list, because front() on an empty vector is undefined.
  ASSERT_GE(languages.size(), 2u);
  EXPECT_EQ(languages.front().name, kDefaultLanguage);
  for (const LanguageEntry& language : languages) {
    SCOPED_TRACE(language.name);
    EXPECT_TRUE(fs::is_regular_file(Folder() + language.name + ".ini"));
    EXPECT_FALSE(language.displayText.empty());
  }
}

// Compares each language with one reference store. Ids must be present with non-empty text, and
// conversions must agree in order, since printf takes its arguments by position. For the window
// sections only the key sets are compared, not the texts.
TEST(LanguageFilesTest, EveryLanguageHasEveryTextWithTheSameConversions) {
  std::set<std::string> needed = TableIds();
  for (const std::string& id : IdsUsedInCode()) needed.insert(id);

  // Opens the language that config.ini has as its default; its texts are the reference for all
  // comparisons below.
  LanguageStore english(test::SourceDir() + "/config.ini", Folder());
  const std::map<std::string, std::string> reference = english.GetSection(kMessagesSection).Entries();
  const std::vector<std::string> sections = english.SectionNames();
  for (const char* window : {"Messages", "MainWnd", "MessageBox", "MenuWnd", "ScanWnd", "SearchProcessWnd",
                             "RecoverProcessWnd", "PreviewProcessWnd", "CreateImageWnd"}) {
    EXPECT_NE(std::find(sections.begin(), sections.end(), window), sections.end()) << window;
  }

  for (const LanguageEntry& language : ShippedLanguages()) {
    SCOPED_TRACE(language.name);
    test::TempDir dir;
    // A private config.ini selects the language, so the shipped one is not modified. The unnamed
    // stream closes at the end of this statement, which puts the text on disk before the store
    // reads it.
    std::ofstream(dir.File("config.ini")) << "[DefaultLanguage]\nDefault=" << language.name << "\n";
    LanguageStore store(dir.File("config.ini"), Folder());
    // Compares order as well as names, because both sides are vectors.
    EXPECT_EQ(store.SectionNames(), sections);
    const std::map<std::string, std::string> messages = store.GetSection(kMessagesSection).Entries();
    for (const std::string& id : needed) {
      // Searches the map instead of calling GetText, which would add a missing key with an empty
      // text.
      const auto it = messages.find(id);
      EXPECT_TRUE(it != messages.end() && !it->second.empty()) << id << " is missing";
    }
    for (const auto& [id, text] : messages) {
      // Has to be fatal: reference.at() below would throw for an unknown id.
      ASSERT_TRUE(reference.count(id)) << id << " is not in English";
      EXPECT_EQ(Conversions(text), Conversions(reference.at(id))) << id;
    }
    // The loop above showed that each id is in the reference, so equal counts mean that the two id
    // sets are the same.
    EXPECT_EQ(messages.size(), reference.size());
    for (const std::string& window : sections) {
      std::set<std::string> keys;
      std::set<std::string> englishKeys;
      for (const auto& [key, text] : store.GetSection(window).Entries()) keys.insert(key);
      for (const auto& [key, text] : english.GetSection(window).Entries()) englishKeys.insert(key);
      EXPECT_EQ(keys, englishKeys) << window;
    }
  }
}

}  // namespace
}  // namespace palisade::shell
