#pragma once
// The results page's views: on the left the type tree and the folder tree under the tabs "By type"
// and "By folder", in the middle the file list with its name filter and "ChkAllListSel", below it
// "SelectedFileInfo" and "BtnRecover". Ticks go to the session's tick set through FoundFiles.

#include <QWidget>

#include <array>
#include <memory>

#include "ui/results/found_files.h"
#include "ui/results/result_models.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTreeView;

namespace palisade::ui::results {

class ResultsView : public QWidget {
  Q_OBJECT
 public:
  ResultsView(session::ScanResult& result, session::TickSet& ticks,
              const std::set<session::Category>& categories = FoundFiles::AllCategories(), QWidget* parent = nullptr,
              const FoundFiles::OptionTicked& optionTicked = {});
  ~ResultsView() override;

  [[nodiscard]] FoundFiles& Files() { return *m_files; }
  [[nodiscard]] TypeTreeModel& TypeModel() { return *m_typeModel; }
  [[nodiscard]] FolderTreeModel& FolderModel() { return *m_folderModel; }
  [[nodiscard]] FileListModel& ListModel() { return *m_listModel; }
  [[nodiscard]] QTreeView* TypeTree() const { return m_typeTree; }
  [[nodiscard]] QTreeView* DiskTree() const { return m_diskTree; }
  [[nodiscard]] QTableView* FileList() const { return m_list; }
  [[nodiscard]] QTabWidget* Tabs() const { return m_tabs; }
  [[nodiscard]] QCheckBox* CheckAll() const { return m_checkAll; }
  [[nodiscard]] QLineEdit* Search() const { return m_search; }
  [[nodiscard]] QCheckBox* HideDamaged() const { return m_hideDamaged; }
  [[nodiscard]] QWidget* Filters() const { return m_filters; }
  // All files, the file system's deleted entries, or the files found by their content.
  [[nodiscard]] QComboBox* Origin() const { return m_origin; }
  [[nodiscard]] QDoubleSpinBox* MinSize() const { return m_minSize; }
  [[nodiscard]] QDoubleSpinBox* MaxSize() const { return m_maxSize; }
  [[nodiscard]] QCheckBox* DateRange() const { return m_dateRange; }
  [[nodiscard]] QDateEdit* FromDay() const { return m_fromDay; }
  [[nodiscard]] QDateEdit* ToDay() const { return m_toDay; }
  // The switches' state as a filter, and a filter put into them (a page after another scan
  // starts as the last one was left).
  [[nodiscard]] session::FileFilter FilterShown() const;
  void SetFileFilter(const session::FileFilter& filter);
  [[nodiscard]] QLabel* SelectedFileInfo() const { return m_info; }
  [[nodiscard]] QPushButton* RecoverButton() const { return m_recover; }

  // The header's sort state of a column: 1 ascending, -1 descending, 0 not sorted.
  [[nodiscard]] int SortState(int column) const { return m_sortState[static_cast<std::size_t>(column)]; }
  // A header click: the Part's first directions (largest and newest first, names A to Z), then
  // each click turns it round.
  void ClickHeader(int column);
  // True once the user picked a folder in the folder view: recovery then keeps the folders.
  [[nodiscard]] bool FolderViewUsed() const { return m_folderViewUsed; }
  // The entry of the list's current row, or nullptr (the preview shows it).
  [[nodiscard]] const session::FoundEntry* CurrentEntry() const;
  // The recover command over the ticked files: destination, guard question, recovery window.
  // The window's result (1 finished, 2 stopped), 0 when the user ended it first.
  int RecoverTicked();

 signals:
  void recoverRequested();
  void currentEntryChanged();
  void filterChanged(const session::FileFilter& filter);
  // The selection line's text, and whether anything is ticked (Recover is enabled).
  void selectionChanged(const QString& text, bool anyTicked);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The name column: stretched over the list's free room, or its whole width when there is none.
  void FitNameColumn();
  // The left pane as wide as its tabs and the type tree's rows need.
  void FitTypePane();
  void SearchAll(const QString& text);
  void ApplyFilter();
  void ShowType(const QModelIndex& index);
  void ShowFolder(const QModelIndex& index);
  // Enter or a double click on the list's current row: a folder opens, a file is previewed.
  void OpenCurrent();
  void UpdateTickTexts();
  void OnCheckAllClicked();

  std::unique_ptr<FoundFiles> m_files;
  TypeTreeModel* m_typeModel = nullptr;
  FolderTreeModel* m_folderModel = nullptr;
  FileListModel* m_listModel = nullptr;
  QTabWidget* m_tabs = nullptr;
  QSplitter* m_splitter = nullptr;
  QWidget* m_filters = nullptr;  // the switches that narrow the list, wrapped to the width
  QTreeView* m_typeTree = nullptr;
  QTreeView* m_diskTree = nullptr;
  QTableView* m_list = nullptr;
  QCheckBox* m_checkAll = nullptr;
  QLineEdit* m_search = nullptr;
  QCheckBox* m_hideDamaged = nullptr;
  QLabel* m_originLabel = nullptr;
  QComboBox* m_origin = nullptr;
  QLabel* m_sizeLabel = nullptr;
  QDoubleSpinBox* m_minSize = nullptr;
  QLabel* m_sizeTo = nullptr;
  QDoubleSpinBox* m_maxSize = nullptr;
  QCheckBox* m_dateRange = nullptr;
  QDateEdit* m_fromDay = nullptr;
  QLabel* m_dateTo = nullptr;
  QDateEdit* m_toDay = nullptr;
  QLabel* m_info = nullptr;
  QPushButton* m_recover = nullptr;
  std::array<int, kColumnCount> m_sortState{};
  bool m_folderViewUsed = false;
  bool m_searching = false;  // the list shows the search over every file
  bool m_runsRecovery = true;

 public:
  // Off when the owner runs recovery on recoverRequested itself.
  void SetRunsRecovery(bool on) { m_runsRecovery = on; }
  // The texts in the current language (after a switch too).
  void RefreshTexts();
  // Hides the view's own selection line and Recover button, for a page that has its own; it hears
  // of them through selectionChanged.
  void SetFooterVisible(bool on);
};

}  // namespace palisade::ui::results
