/*
 * Gathers the files of a scan into one vector and keeps the user's ticks on them. The constructor
 * walks the folder tree, adds files that only the engine's own list holds, sorts them into type
 * groups and takes over earlier ticks. After that the vector stays as it is, so its indexes serve
 * as file numbers for the groups, the key map and the views. A file's tick changes through Tick,
 * which keeps flags, counters and the shared tick set in step; the public setters emit
 * ticksChanged afterwards. The type options come from an XML page of the skin.
 */
#include "ui/results/found_files.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>
#include <cstdio>
#include <ctime>

#include "engine/file_recovery_parse.h"
#include "shell/user_types.h"
#include "ui/kit/skin_archive.h"

namespace palisade::ui::results {

using session::Category;
using session::FoundEntry;

namespace {

constexpr std::uint32_t kNotShown = 0xFFFFFFFFu;

// volumeAndEngine fills the upper 32 bits and recordId the lower, so 2 and 5 give 0x200000005.
// Keys stay distinct as long as recordId fits in 32 bits.
std::uint64_t KeyOf(const FoundFileRecord& record) {
  const session::TickKey key = session::TickKey::Of(record);
  return (static_cast<std::uint64_t>(key.volumeAndEngine) << 32) | key.recordId;
}

std::optional<Category> CategoryOfGroupLayout(const QString& name) {
  if (name == "FileTypePhoto") return Category::kPhoto;
  if (name == "FileTypeAudio") return Category::kAudio;
  if (name == "FileTypeVideo") return Category::kVideo;
  if (name == "FileTypeOffice") return Category::kDocument;
  if (name == "FileTypeZip") return Category::kArchive;
  if (name == "FileTypeOther") return Category::kOthers;
  return std::nullopt;
}

// Walks the page with a stack of open layouts, so that an option can take its category from the
// layouts around it. A parse error also ends the loop, and the options read up to then are
// returned.
std::unordered_map<std::string, TypeOption> ReadTypeOptions() {
  std::unordered_map<std::string, TypeOption> options;
  QXmlStreamReader xml(SkinArchive::Instance().File(QStringLiteral("xml/FileType.xml")));
  std::vector<QString> layouts;  // the names of the open layouts, outermost first
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isEndElement() && xml.name().toString().endsWith(QStringLiteral("Layout"))) {
      if (!layouts.empty()) layouts.pop_back();
      continue;
    }
    if (!xml.isStartElement()) continue;
    const QString tag = xml.name().toString();
    if (tag.endsWith(QStringLiteral("Layout"))) {
      // A layout without a name is pushed as an empty string, since its end tag pops one entry all
      // the same.
      layouts.push_back(xml.attributes().value(QStringLiteral("name")).toString());
      continue;
    }
    if (tag != "Option" && tag != "CheckBox") continue;
    const QString userData = xml.attributes().value(QStringLiteral("userdata")).toString();
    const QString text = xml.attributes().value(QStringLiteral("text")).toString();
    std::optional<Category> category;
    // Searched from the innermost layout outwards; the first one with a known name decides.
    for (auto it = layouts.rbegin(); it != layouts.rend() && !category; ++it) category = CategoryOfGroupLayout(*it);
    if (!category || userData.isEmpty() || userData == "other") continue;
    // "JPG/JPEG (.jpg .jpeg)" -> "JPG/JPEG"
    const qsizetype bracket = text.indexOf('(');
    const QString label = (bracket > 0 ? text.left(bracket) : text).trimmed();
    for (const QString& extension : userData.split('|', Qt::SkipEmptyParts)) {
      // The "x." turns the bare extension into a file name, so the keys are folded by the same
      // function as the names of found files. When two extensions of an option fold to one group,
      // the second try_emplace changes nothing.
      const std::string group = session::TypeGroupOf("x." + extension.toStdString());
      options.try_emplace(group, TypeOption{*category, label, userData});
    }
  }
  return options;
}

}  // namespace

// Read on the first call and kept for the rest of the run, so references into the map stay valid.
const std::unordered_map<std::string, TypeOption>& TypeOptions() {
  static const std::unordered_map<std::string, TypeOption> options = ReadTypeOptions();
  return options;
}

QString DateText(std::uint64_t fileTime) {
  if (fileTime == 0) return kNoText;
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;  // 1601-01-01 to 1970-01-01
  // A FILETIME counts steps of 100 ns: 116444736000000000 / 10000000 = 11644473600, less the epoch
  // offset is 0, shown as "1970-1-1 00:00:00" in UTC. The subtraction is signed, so dates before
  // 1970 become negative instead of wrapping.
  const std::time_t seconds = static_cast<std::time_t>(static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kUnixEpochSeconds);
  std::tm fields{};
  if (::gmtime_r(&seconds, &fields) == nullptr) return kNoText;
  char text[64];
  std::snprintf(text, sizeof text, "%d-%d-%d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                fields.tm_hour, fields.tm_min, fields.tm_sec);
  return QString::fromLatin1(text);
}

std::set<Category> FoundFiles::AllCategories() {
  return {Category::kPhoto, Category::kAudio, Category::kVideo, Category::kDocument, Category::kArchive, Category::kOthers};
}

FoundFiles::FoundFiles(session::ScanResult& result, session::TickSet& ticks, const std::set<Category>& categories,
                       const OptionTicked& optionTicked)
    : m_result(result), m_ticks(ticks) {
  m_result.VisitFiles(nullptr, [this](const FoundEntry& entry) {
    if (!entry.record.IsFolder()) m_files.push_back(entry);
    return true;
  });
  // Files the type lists hold that no folder of the tree reaches (their folder's entry is gone)
  // are found all the same, by the folder path their record names.
  m_treeFiles = m_files.size();
  // The tree's count was taken before anything is appended, so it marks where the tree's files
  // end. This set keeps out records the tree already gave and, as it grows, a record the engine
  // lists twice.
  std::unordered_set<std::uint64_t> inTree;
  inTree.reserve(m_files.size());
  for (const FoundEntry& entry : m_files) inTree.insert(KeyOf(entry.record));
  IFileRecoveryParse& engine = m_result.Engine();
  (void)engine.ForEachFile([&](const FoundFileRecord& record) {
    if (!record.IsFolder() && !inTree.contains(KeyOf(record))) {
      FoundEntry entry{record, {}, 0};
      (void)engine.GetFolderPath(&record, entry.folderPath);
      inTree.insert(KeyOf(record));
      m_files.push_back(std::move(entry));
    }
    return 0;
  });
  m_files.shrink_to_fit();
  m_ticked.assign(m_files.size(), 0);
  m_groupOf.assign(m_files.size(), kNotShown);
  m_byKey.reserve(m_files.size());

  // Group by folded extension; the option of the file-type page gives the category and label,
  // a type without one is an "other" file.
  std::map<std::pair<Category, std::string>, std::vector<std::uint32_t>> groups;
  const auto& options = TypeOptions();
  std::map<std::string, std::string> userChoices;  // extension -> the "Your types" option it belongs to
  for (std::uint32_t i = 0; i < m_files.size(); ++i) {
    // emplace keeps the first index when two entries share a key.
    m_byKey.emplace(KeyOf(m_files[i].record), i);
    const std::string extension = session::TypeGroupOf(m_files[i].record.Name());
    const auto option = options.find(extension);
    // The user's own types are asked only for extensions without an option; the first choice found
    // then holds for the whole extension.
    if (option == options.end() && !userChoices.contains(extension)) {
      if (std::string choice = shell::UserTypeChoiceOf(m_files[i].record.Name()); !choice.empty())
        userChoices.emplace(extension, std::move(choice));
    }
    const Category category = option != options.end() ? option->second.category : Category::kOthers;
    groups[{category, extension}].push_back(i);
  }
  std::vector<TypeGroup> unknown;
  for (auto& [key, files] : groups) {
    // Files of a dropped group stay in m_files and can still be ticked through a folder listing;
    // their m_groupOf remains kNotShown.
    if (!categories.contains(key.first)) continue;
    TypeGroup group;
    group.category = key.first;
    group.extension = key.second;
    if (const auto option = options.find(key.second); option != options.end()) {
      group.label = option->second.label;
      group.userData = option->second.userData;
    } else if (const auto user = userChoices.find(key.second); user != userChoices.end()) {
      // One of the user's types: its own option of the page's "Your types" group.
      group.userData = QString::fromStdString(user->second);
    } else {
      group.userData = QStringLiteral("other");
    }
    if (optionTicked && !optionTicked(group.userData)) continue;
    group.files = std::move(files);
    (group.extension == "unknow" ? unknown : m_groups).push_back(std::move(group));
  }
  for (TypeGroup& group : unknown) m_groups.push_back(std::move(group));
  // The group numbers are final only now that the unknown group is at the end. Tick needs them, so
  // this comes before the earlier ticks are taken over.
  for (std::uint32_t g = 0; g < m_groups.size(); ++g) {
    for (std::uint32_t file : m_groups[g].files) m_groupOf[file] = g;
  }
  // Ticks made before (another listing of the same scan) show at once.
  for (std::uint32_t i = 0; i < m_files.size(); ++i) {
    if (m_ticks.IsTicked(m_files[i].record)) {
      m_ticked[i] = 0;
      // Going through Tick, rather than just setting the flag, brings these files into the file,
      // byte and group counters.
      Tick(i, true);
    }
  }
}

bool FoundFiles::IsTicked(const FoundEntry& entry) const {
  // Folders, and files this object does not hold, have no index, so the shared tick set answers
  // for them.
  const std::int64_t index = entry.record.IsFolder() ? -1 : IndexOf(entry.record);
  return index >= 0 ? IsTicked(static_cast<std::uint32_t>(index)) : m_ticks.IsTicked(entry.record);
}

std::int64_t FoundFiles::IndexOf(const FoundFileRecord& record) const {
  const auto it = m_byKey.find(KeyOf(record));
  return it == m_byKey.end() ? -1 : static_cast<std::int64_t>(it->second);
}

// The index must be valid; the callers see to that. It emits nothing, so a batch can signal once
// at its end. An unchanged state returns early, or a second tick would be counted twice.
void FoundFiles::Tick(std::uint32_t file, bool ticked) {
  if ((m_ticked[file] != 0) == ticked) return;
  m_ticked[file] = ticked ? 1 : 0;
  const FoundEntry& entry = m_files[file];
  if (ticked) {
    m_ticks.Tick(entry);
  } else {
    m_ticks.Untick(entry.record);
    // A folder with a file left out is no longer ticked whole: recovery would bring that file too.
    std::erase_if(m_tickedFolders, [&](const FoundEntry& folder) {
      // The slash ends the prefix at a whole name: "/a/" matches "/a/b" but not "/ab".
      if (!entry.folderPath.starts_with(folder.Path() + "/")) return false;
      m_ticks.Untick(folder.record);
      return true;
    });
  }
  const std::int64_t sign = ticked ? 1 : -1;
  // Unsigned addition wraps, so adding a cast negative number subtracts: 500 + (2^64 - 300) leaves
  // 200.
  m_tickedFiles += static_cast<std::uint64_t>(sign);
  m_tickedBytes += static_cast<std::uint64_t>(sign * static_cast<std::int64_t>(entry.record.size));
  if (m_groupOf[file] != kNotShown) m_groups[m_groupOf[file]].ticked += static_cast<std::uint32_t>(sign);
}

// For layouts other than kOriginalFolders wholeFolders stays empty, so below() is false for every
// path and just the ticked files are listed.
std::vector<FoundEntry> FoundFiles::RecoveryItems(session::Layout layout) const {
  std::vector<FoundEntry> items;
  std::vector<std::string> wholeFolders;
  if (layout == session::Layout::kOriginalFolders) {
    for (const FoundEntry& folder : m_tickedFolders) wholeFolders.push_back(folder.Path() + "/");
  }
  auto below = [&](const std::string& folderPath) {
    return std::any_of(wholeFolders.begin(), wholeFolders.end(),
                       [&](const std::string& prefix) { return folderPath.starts_with(prefix); });
  };
  for (const FoundEntry& folder : m_tickedFolders) {
    // A ticked folder below another ticked one is left out, because the outer one brings it along.
    if (layout == session::Layout::kOriginalFolders && !below(folder.folderPath)) items.push_back(folder);
  }
  for (std::uint32_t i = 0; i < m_files.size(); ++i) {
    if (m_ticked[i] != 0 && !below(m_files[i].folderPath)) items.push_back(m_files[i]);
  }
  return items;
}

void FoundFiles::SetTicked(std::uint32_t file, bool ticked) {
  if (file >= m_files.size()) return;
  Tick(file, ticked);
  emit ticksChanged();
}

// Indexes out of range are skipped, and one signal at the end covers the whole batch.
void FoundFiles::SetTicked(const std::vector<std::uint32_t>& files, bool ticked) {
  for (std::uint32_t file : files) {
    if (file < m_files.size()) Tick(file, ticked);
  }
  emit ticksChanged();
}

void FoundFiles::SetFolderTicked(const FoundEntry& folder, bool ticked) {
  // The folder itself too, so that recovery keeping the folders makes it (with its times and its
  // empty subfolders) even when no file below it is left ticked.
  std::erase_if(m_tickedFolders, [&](const FoundEntry& f) { return f.record == folder.record; });
  if (ticked) {
    m_ticks.Tick(folder);
    m_tickedFolders.push_back(folder);
  } else {
    m_ticks.Untick(folder.record);
  }
  // Folders met on this walk are not in m_byKey, so IndexOf gives -1 for them and only files are
  // ticked one by one.
  m_result.VisitFiles(&folder, [&](const FoundEntry& entry) {
    const std::int64_t index = IndexOf(entry.record);
    if (index >= 0) Tick(static_cast<std::uint32_t>(index), ticked);
    return true;
  });
  emit ticksChanged();
}

void FoundFiles::SetEntryTicked(const FoundEntry& entry, bool ticked) {
  if (entry.record.IsFolder()) {
    SetFolderTicked(entry, ticked);
    return;
  }
  const std::int64_t index = IndexOf(entry.record);
  if (index >= 0) SetTicked(static_cast<std::uint32_t>(index), ticked);
}

}  // namespace palisade::ui::results
