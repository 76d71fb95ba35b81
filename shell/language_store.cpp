/*
 * Loads the texts of one language into named sections and switches between languages. The
 * constructor finds the current language, reads the list of languages on offer and then calls
 * LoadLanguageTexts, which fills one TextSection per section name of the language file.
 * SetCurrentLanguage writes the choice and then repeats the lookup and the load over the same
 * TextSection objects.
 */
#include "shell/language_store.h"

#include "platform/user_folders.h"
#include "shell/ini_file.h"
#include "shell/program_folder.h"

namespace palisade::shell {

std::string TextSection::Get(const std::string& key) {
  std::lock_guard guard(m_lock);
  // operator[] inserts an empty text for an unknown key. Contains and Entries report that key from
  // then on, and AddFirst leaves it empty, until Clear removes it.
  return m_texts[key];
}

std::map<std::string, std::string> TextSection::Entries() const {
  std::lock_guard guard(m_lock);
  return m_texts;
}

bool TextSection::Contains(const std::string& key) const {
  std::lock_guard guard(m_lock);
  return m_texts.count(key) != 0;
}

void TextSection::AddFirst(const std::string& key, const std::string& text) {
  std::lock_guard guard(m_lock);
  m_texts.emplace(key, text);
}

void TextSection::Clear() {
  std::lock_guard guard(m_lock);
  m_texts.clear();
}

std::string GetText(TextSection& section, const std::string& key) { return section.Get(key); }

LanguageStore& LanguageStore::Instance() {
  static LanguageStore store(GetProgramDataFolder() + "config.ini", GetProgramDataFolder() + "Languages/",
                             UserSettingsPath());
  return store;
}

LanguageStore::LanguageStore(std::string configPath, std::string languageFolder, std::string userSettingsPath)
    : m_configPath(std::move(configPath)),
      m_userSettingsPath(std::move(userSettingsPath)),
      m_languageFolder(std::move(languageFolder)) {
  if (!m_languageFolder.empty() && m_languageFolder.back() != '/') m_languageFolder += '/';
  ReadCurrentLanguage();
  for (const std::string& line : ReadIniSection(m_configPath, "Languages", kLanguageListBufferChars)) {
    const IniPair pair = SplitIniLine(CutToChars(line, kLanguageListLineChars));
    m_languages.push_back({pair.key, pair.text});
  }
  LoadLanguageTexts();
}

void LanguageStore::ReadCurrentLanguage() {
  m_currentLanguage = ReadIniString(m_configPath, "DefaultLanguage", "Default", kDefaultLanguage, kLanguageNameChars);
  // The value from config.ini is the fallback of this second read, so the user's setting wins and
  // a missing one changes nothing.
  if (!m_userSettingsPath.empty()) {
    m_currentLanguage =
        ReadIniString(m_userSettingsPath, "DefaultLanguage", "Default", m_currentLanguage, kLanguageNameChars);
  }
}

std::string LanguageStore::LanguageFilePath() const { return m_languageFolder + m_currentLanguage + ".ini"; }

// std::map leaves its elements in place when it grows, so adding a section does not disturb
// references to the others.
TextSection& LanguageStore::GetSection(const std::string& name) { return m_sections[name]; }

void LanguageStore::LoadLanguageTexts() {
  const std::string path = LanguageFilePath();
  // Clearing comes first, so a section that the new language file lacks ends up empty instead of
  // keeping the old language's texts.
  for (auto& [name, section] : m_sections) section.Clear();
  m_sectionNames.clear();
  for (const std::string& rawName : ReadIniSectionNames(path, kSectionNamesBufferChars)) {
    const std::string name = CutToChars(rawName, kSectionNameChars);
    m_sectionNames.push_back(name);
    TextSection& section = m_sections[name];
    for (const std::string& line : ReadIniSection(path, name, kSectionBufferChars)) {
      const IniPair pair = SplitIniLine(CutToChars(line, kSectionLineChars));
      section.AddFirst(pair.key, pair.text);
    }
  }
}

int LanguageStore::SetCurrentLanguage(const std::string& name) {
  int rc = 0;
  if (m_userSettingsPath.empty()) {
    rc = WriteIniString(m_configPath, "DefaultLanguage", "Default", name);
  } else {
    const std::string folder = m_userSettingsPath.substr(0, m_userSettingsPath.rfind('/'));
    // The folder has to exist before the write, since WriteIniString creates its temporary file
    // beside the target.
    rc = CreateFolderTree(folder);
    if (rc == 0) rc = WriteIniString(m_userSettingsPath, "DefaultLanguage", "Default", name);
  }
  ReadCurrentLanguage();
  LoadLanguageTexts();
  return rc;
}

}  // namespace palisade::shell
