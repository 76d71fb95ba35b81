#pragma once
// The language texts: message texts by id ("MSG0101" ...) in section "Messages", and control texts
// by control name in one section per window, read from Languages/<language>.ini beside the program.
// config.ini names the current language ([DefaultLanguage] Default) and the languages on offer
// ([Languages], one "name=display text" line each).

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace palisade::shell {

inline constexpr std::size_t kLanguageNameChars = 64;        // buffer of the current language name
inline constexpr std::size_t kLanguageListBufferChars = 10240;
inline constexpr std::size_t kLanguageListLineChars = 127;
inline constexpr std::size_t kSectionNamesBufferChars = 1024;
inline constexpr std::size_t kSectionNameChars = 255;
inline constexpr std::size_t kSectionBufferChars = 10240;
inline constexpr std::size_t kSectionLineChars = 1023;

inline constexpr const char* kDefaultLanguage = "English";
inline constexpr const char* kMessagesSection = "Messages";

// One section of a language file: keys in plain character order, first line of a key wins.
// Windows keep a reference to the sections they take; a reload refills them in place, so the
// reference stays valid and sees the new texts. Progress windows read texts on their worker thread
// while the user-interface thread may read too, hence the lock.
class TextSection {
 public:
  // The text of key; a missing key is added with an empty text.
  [[nodiscard]] std::string Get(const std::string& key);
  // A copy of every (key, text), in key order.
  [[nodiscard]] std::map<std::string, std::string> Entries() const;
  [[nodiscard]] bool Contains(const std::string& key) const;
  // Adds key unless it is already there (the first line wins).
  void AddFirst(const std::string& key, const std::string& text);
  void Clear();

 private:
  mutable std::mutex m_lock;
  std::map<std::string, std::string> m_texts;
};

// The text of key in section (added empty when missing).
[[nodiscard]] std::string GetText(TextSection& section, const std::string& key);

struct LanguageEntry {
  std::string name;
  std::string displayText;
};

class LanguageStore {
 public:
  // The process-wide store, built on first use from config.ini and Languages/ in the program's
  // data folder, with the user's settings under $XDG_CONFIG_HOME.
  static LanguageStore& Instance();

  // userSettingsPath: where the user's own choice of language is written and read first ("": the
  // choice goes into configPath itself).
  LanguageStore(std::string configPath, std::string languageFolder, std::string userSettingsPath = "");
  LanguageStore(const LanguageStore&) = delete;
  LanguageStore& operator=(const LanguageStore&) = delete;

  // The section of that name; one the file lacks is added empty.
  [[nodiscard]] TextSection& GetSection(const std::string& name);
  [[nodiscard]] const std::string& CurrentLanguage() const { return m_currentLanguage; }
  [[nodiscard]] const std::vector<LanguageEntry>& Languages() const { return m_languages; }
  [[nodiscard]] const std::string& ConfigPath() const { return m_configPath; }
  [[nodiscard]] std::string LanguageFilePath() const;
  // Section names in file order, as last loaded.
  [[nodiscard]] const std::vector<std::string>& SectionNames() const { return m_sectionNames; }

  // Writes the name to the user's settings (config.ini without them), reads the current language back from it (so a failed write
  // keeps the old language) and reloads the texts. Returns the write's code.
  [[nodiscard]] int SetCurrentLanguage(const std::string& name);
  // Rereads every section of the current language file; a missing file leaves every text empty.
  void LoadLanguageTexts();

 private:
  void ReadCurrentLanguage();

  std::string m_configPath;
  std::string m_userSettingsPath;
  std::string m_languageFolder;
  std::string m_currentLanguage;
  std::vector<LanguageEntry> m_languages;
  std::vector<std::string> m_sectionNames;
  // Sections are never erased, only emptied, so references handed out stay valid.
  std::map<std::string, TextSection> m_sections;
};

}  // namespace palisade::shell
