#pragma once
// The Qt models of the result views over FoundFiles: the type tree (six categories, a row per type
// group), the folder tree (the volume's folders as the scan found them, listed as they are opened)
// and the file list (one type's files or one folder's entries, sorted and filtered without copying
// a record). Every check box reads and writes FoundFiles.

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "session/file_filter.h"
#include "ui/results/found_files.h"

namespace palisade::ui::results {

// The user data roles shared by the models.
inline constexpr int kGroupRole = Qt::UserRole + 1;    // the type group's index (-1 for a category row)
inline constexpr int kUserDataRole = Qt::UserRole + 2;  // the option's user data ("jpg|jpeg")

// Category rows, each with its type groups as children. A type's box is ticked, half-ticked or
// unticked by how many of its files are ticked; a category's by its types (all, some, none).
class TypeTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TypeTreeModel(FoundFiles& files, QObject* parent = nullptr);

  [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& = {}) const override { return 1; }
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The group a type row shows (-1 for a category row or an invalid index).
  [[nodiscard]] int GroupOf(const QModelIndex& index) const;
  // The first type row, in the order photo, audio, video, office, archive, other.
  [[nodiscard]] QModelIndex FirstType() const;
  [[nodiscard]] Qt::CheckState StateOfGroup(int group) const;
  // The category's text: its message text and file count, "Photos (12)".
  [[nodiscard]] QString CategoryText(int row) const;
  // The type's text: "JPG/JPEG (2)", or "UNKNOW Files (1)" for one without an option.
  [[nodiscard]] QString GroupText(int group) const;

 public slots:
  void RefreshChecks();

 private:
  struct CategoryRow {
    session::Category category;
    std::vector<int> groups;
  };
  [[nodiscard]] Qt::CheckState StateOfCategory(int row) const;

  FoundFiles& m_files;
  std::vector<CategoryRow> m_rows;  // the shown categories only
  std::vector<int> m_rowOfGroup;    // group -> its category row
};

// The volume's folders; each row one folder, whose children are listed from the scan when the
// view asks for them. Texts: the name with its file count below it, "DCIM (124)"; deleted folders
// carry "(deleted)" in their tool tip and are drawn in italics.
class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit FolderTreeModel(FoundFiles& files, QObject* parent = nullptr);
  ~FolderTreeModel() override;

  [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& = {}) const override { return 1; }
  [[nodiscard]] bool hasChildren(const QModelIndex& parent = {}) const override;
  [[nodiscard]] bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The folder a row shows (nullptr for the volume's own row, the root, and for the invalid index).
  [[nodiscard]] const session::FoundEntry* FolderOf(const QModelIndex& index) const;
  // The row of the folder with that path ("DCIM/100CANON"), opening the folders above it; ""
  // is the volume's row.
  [[nodiscard]] QModelIndex FindPath(const QString& path);
  // The top rows: the volume itself (its root folder), and, when there are any, the files that
  // no folder holds.
  [[nodiscard]] QModelIndex VolumeRow() const { return index(0, 0); }
  [[nodiscard]] bool IsOutsideRow(const QModelIndex& index) const;

 public slots:
  void RefreshChecks();

 private:
  struct Node;
  Node* NodeOf(const QModelIndex& index) const;
  void List(Node* node) const;

  FoundFiles& m_files;
  std::unique_ptr<Node> m_root;
};

// The list's columns, in order.
enum Column : int { kCheck = 0, kName, kSize, kModified, kCreated, kPath, kType, kState, kColumnCount };

class FileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit FileListModel(FoundFiles& files, QObject* parent = nullptr);

  // One type group's files.
  void ShowGroup(int group);
  // One folder's files and subfolders (nullptr: the root).
  void ShowFolder(const session::FoundEntry* folder);
  // The files that lie outside the folder tree.
  void ShowOutsideFiles();
  // Every found file (a search covers the whole result; the path column says where each lies).
  void ShowAllFiles();
  // Shown rows are those whose name contains text, letter case ignored ("" shows all).
  void SetNameFilter(const QString& text);
  // Files whose content check failed left out (folders are always shown).
  void SetHideDamaged(bool on);
  // The rows the filter keeps (deleted only, no damaged, size and day ranges).
  void SetFileFilter(const session::FileFilter& filter);
  [[nodiscard]] const session::FileFilter& GetFileFilter() const { return m_fileFilter; }
  // Sorts by a column with the result views' comparisons; ascending or descending.
  void SortBy(int column, bool ascending);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& = {}) const override { return kColumnCount; }
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

  [[nodiscard]] const session::FoundEntry& EntryAt(int row) const;
  // The state of "ChkAllListSel" for the shown rows: all, some or none of them ticked.
  [[nodiscard]] Qt::CheckState ShownState() const;
  // Ticks or unticks every shown row.
  void SetAllShown(bool ticked);
  [[nodiscard]] bool ShowsFolder() const { return m_showsFolder; }
  [[nodiscard]] int Group() const { return m_group; }
  // The header names of the layout ("FileName", "Size" ...).
  [[nodiscard]] static QString ColumnName(int column);

 public slots:
  void RefreshChecks();

 private:
  // Files()[first ...] as the list.
  void ShowFilesFrom(std::size_t first);
  void Rebuild();
  [[nodiscard]] QString Text(const session::FoundEntry& entry, int column) const;

  FoundFiles& m_files;
  bool m_showsFolder = false;
  int m_group = -1;
  std::vector<session::FoundEntry> m_folderEntries;  // a folder's listing (owned)
  std::vector<std::uint32_t> m_all;                  // rows before the filter
  std::vector<std::uint32_t> m_rows;                 // rows shown
  QString m_filter;
  session::FileFilter m_fileFilter;
  int m_sortColumn = -1;
  bool m_ascending = true;
};

}  // namespace palisade::ui::results
