#pragma once
// Every file a scan found, held once for the result views, with the ticks the user gave them. The
// type tree, the folder tree and the file list all read and tick through this one object, so a
// file ticked in one view is ticked in every other and in the session's tick set that recovery
// copies from.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "session/recovery_job.h"
#include "session/scan_result.h"
#include "session/tick_set.h"

namespace palisade::ui::results {

// One row of the type tree: the files of one folded extension ("jpg" holds .jpg and .JPEG).
struct TypeGroup {
  std::string extension;               // as session::TypeGroupOf gives it ("unknow" without one)
  session::Category category = session::Category::kOthers;
  QString label;                       // "JPG/JPEG" from its option, or "" for "%s Files"
  QString userData;                    // the option's user data ("jpg|jpeg", "other")
  std::vector<std::uint32_t> files;    // indexes into FoundFiles::Files(), in scan order
  std::uint32_t ticked = 0;
};

class FoundFiles : public QObject {
  Q_OBJECT
 public:
  // Reads every file of the result once. categories: the types the user asked for (the
  // start page's boxes); a group whose category is not among them is not shown.
  // optionTicked: whether the file-type page's option with that user data is ticked ("other"
  // for the types without an option of their own); none: every option is.
  using OptionTicked = std::function<bool(const QString& userData)>;
  FoundFiles(session::ScanResult& result, session::TickSet& ticks,
             const std::set<session::Category>& categories = AllCategories(), const OptionTicked& optionTicked = {});

  [[nodiscard]] static std::set<session::Category> AllCategories();

  [[nodiscard]] session::ScanResult& Result() { return m_result; }
  [[nodiscard]] const std::vector<session::FoundEntry>& Files() const { return m_files; }
  // Files()[i] for i at or past this count lie outside the folder tree (their folder's entry is
  // gone, or the carver found them by their contents).
  [[nodiscard]] std::size_t TreeFileCount() const { return m_treeFiles; }
  // The shown groups, category by category in the order of the views, extensions in order within
  // one, "unknow" last of the other files.
  [[nodiscard]] const std::vector<TypeGroup>& Groups() const { return m_groups; }

  [[nodiscard]] bool IsTicked(std::uint32_t file) const { return m_ticked[file] != 0; }
  [[nodiscard]] bool IsTicked(const session::FoundEntry& entry) const;
  // The file's index for an entry listed elsewhere (a folder listing), or -1.
  [[nodiscard]] std::int64_t IndexOf(const FoundFileRecord& record) const;

  void SetTicked(std::uint32_t file, bool ticked);
  void SetTicked(const std::vector<std::uint32_t>& files, bool ticked);
  // A folder with everything below it, in the same tick set.
  void SetFolderTicked(const session::FoundEntry& folder, bool ticked);
  // Any entry of a listing: a file or a folder.
  void SetEntryTicked(const session::FoundEntry& entry, bool ticked);

  [[nodiscard]] std::uint64_t TickedFiles() const { return m_tickedFiles; }
  [[nodiscard]] std::uint64_t TickedBytes() const { return m_tickedBytes; }
  // What recovery copies, each file once: keeping the folders, the folders ticked whole (which
  // bring their trees, empty subfolders and folder times included) and the ticked files outside
  // them; into type folders, the ticked files alone.
  [[nodiscard]] std::vector<session::FoundEntry> RecoveryItems(session::Layout layout) const;

 signals:
  // Ticks changed; the views repaint their check boxes and the selection line.
  void ticksChanged();

 private:
  void Tick(std::uint32_t file, bool ticked);

  session::ScanResult& m_result;
  session::TickSet& m_ticks;
  std::vector<session::FoundEntry> m_files;
  std::size_t m_treeFiles = 0;
  std::vector<std::uint8_t> m_ticked;
  std::vector<std::uint32_t> m_groupOf;  // file -> index into m_groups (or UINT32_MAX: not shown)
  std::vector<TypeGroup> m_groups;
  std::unordered_map<std::uint64_t, std::uint32_t> m_byKey;
  std::vector<session::FoundEntry> m_tickedFolders;  // ticked whole, with everything below
  std::uint64_t m_tickedFiles = 0;
  std::uint64_t m_tickedBytes = 0;
};

// The option texts of the file-type page: for a folded extension, its label and user data.
struct TypeOption {
  session::Category category = session::Category::kOthers;
  QString label;
  QString userData;
};
// Read from the skin's file-type page (xml/FileType.xml); empty when it cannot be read.
[[nodiscard]] const std::unordered_map<std::string, TypeOption>& TypeOptions();

// "%d-%d-%d %02d:%02d:%02d" of a FILETIME as stored, or "    ----    " for 0.
[[nodiscard]] QString DateText(std::uint64_t fileTime);
inline const QString kNoText = QStringLiteral("    ----    ");

}  // namespace palisade::ui::results
