#pragma once
// The main window with its wizard: the start page (which kinds of files), the disk page (which
// card, stick, volume or image file), the scan and search windows, then the results page. It keeps
// one VolumeEntry per disk-list row with the result of that row's last scan, refreshes the list
// five seconds after block devices arrive or go, and loads image files as sources.

#include <QPointer>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/device_watcher.h"
#include "session/file_filter.h"
#include "session/scan_result.h"
#include "session/tick_set.h"
#include "ui/results/results_view.h"
#include "ui/create_image_flow.h"
#include "ui/main_shell_wnd.h"
#include "ui/volume_entry.h"

class QSocketNotifier;

namespace palisade::ui {

class CDiskListUI;
class CListImageTextNodeUI;
class ListElementUI;

class CMainWnd : public MainShellWnd {
  Q_OBJECT
 public:
  enum Page { kStartPage = 0, kDiskPage = 1, kFileTypePage = 2, kResultsPage = 3 };
  enum class ListMode { kBuild, kArrival, kRemoval };

  CMainWnd();
  ~CMainWnd() override;

  bool Create();
  // The page shown now.
  [[nodiscard]] int CurrentPage() const;
  void ShowPage(int page);

  // Lists the drives again (build: from scratch; arrival: new drives only; removal: drives gone).
  void BuildDiskList(ListMode mode);
  // Adds an image file as a source under "Image files" and selects it; false with a message box
  // when it cannot be read.
  bool LoadImage(const QString& path);
  // The "Open disk image..." flow: asks for the file, then LoadImage.
  void AskForImage();
  // "BtnScan".
  void StartScan();
  // "BtnCreateImage": copies the selected volume or drive into an image file; loads and selects
  // the image when the user wants it scanned now.
  void CreateImage();
  // "BtnSearchLost": searches the selected drive or image file for lost volumes in its own window,
  // then lists what it found under the drive (or the image files) as "Lost volume" rows.
  void SearchLostVolumes();
  // The "Unallocated space" and "Whole disk" rows of a searched drive or image file, under group.
  void AddAreaRows(const session::LostSearchTarget& target, const std::optional<VolumeInfo>& drive,
                   ListElementUI* groupRow, const QString& prefix);
  // The flow asks for the image's path through this; tests give their own.
  void SetImageSaveDialog(SaveDialog dialog) { m_imageSaveDialog = std::move(dialog); }
  [[nodiscard]] bool ImageMode() const { return m_imageMode; }

  [[nodiscard]] const std::vector<session::FoundEntry>& FoundFiles() const { return m_found; }
  [[nodiscard]] const std::set<session::Category>& TypeFilterSet() const { return m_typeFilter; }
  [[nodiscard]] bool Scanning() const { return m_scanning; }
  // The entry a disk-list row stands for, or nullptr (group rows).
  [[nodiscard]] VolumeEntry* EntryOfRow(int row) const;
  [[nodiscard]] static QString VolumeRowName(const VolumeInfo& volume);

  void RefreshTexts();

 protected:
  void Notify(const Notification& notification) override;
  bool HandleMessage(int message, qint64 wParam, qint64 lParam) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnClick(const QString& name);
  void OnMediaTimer(int id);
  void OnDeviceEvents();
  void ShowDiskInfo(int row);
  void StartSearch();
  // The volume the results page shows: the first volume or image row, in list order, whose entry
  // holds a scan result (after a drive's scan, its first volume).
  [[nodiscard]] VolumeEntry* ShownEntry() const;
  void ShowResults();
  // How far the shown volume's scan came when it stopped (sectors done, of all), or nullopt.
  [[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> StoppedAt() const;
  // "BtnContinueScan": the stopped scan goes on where it stopped, without asking.
  void ContinueScan();
  void RunScan(const std::vector<VolumeEntry*>& items, bool continueEarlier);
  void UpdateStartButton();
  void UpdateTypeFilter();
  void PrepareDiskList();
  void ShowAbout();
  void NameStartPage();
  // The file-type page's "Your types" group: one option for each of the user's types.
  void AddUserTypeOptions();
  [[nodiscard]] bool DriveListed(const VolumeInfo& volume) const;
  CListImageTextNodeUI* AddVolumeRow(const VolumeInfo& volume);
  void RemoveDriveRows(const std::string& drivePath);
  [[nodiscard]] std::vector<VolumeEntry*> WorkItemsOfSelection();

  CDiskListUI* m_disks = nullptr;
  std::list<std::unique_ptr<VolumeEntry>> m_entries;
  std::vector<VolumeInfo> m_keptVolumes;
  std::vector<session::FoundEntry> m_found;
  std::set<session::Category> m_typeFilter;
  std::uint16_t m_imageCounter = 1000;
  bool m_leafSelected = false;
  bool m_scanning = false;
  bool m_fromFileTypePage = false;
  // What went wrong in the last scan beside its results (they could not be saved, a volume's scan
  // failed), as markup: said once the results are shown.
  QString m_scanWarning;
  session::FileFilter m_fileFilter;  // the results page's filters, kept for the next page
  bool m_showAllDrives = false;
  bool m_imageMode = false;  // the disk page serves image creation instead of scanning
  SaveDialog m_imageSaveDialog = AskImageDestination;
  VolumeEntry* m_lastScanned = nullptr;
  std::vector<VolumeEntry*> m_lastItems;  // the volumes of the last scan, in scan order
  DeviceWatcher m_watcher;
  QSocketNotifier* m_watchNotifier = nullptr;
  // The result views over the last scan's result; gone before that result goes.
  QPointer<results::ResultsView> m_resultsView;
  session::TickSet m_ticks;
  session::TickSet m_scanTicks;  // ticked in the scan window: the next results page starts with them
  bool m_ticksRecovered = false;  // the ticked files were recovered since they were last changed
  void DropResultsView();

 public:
  [[nodiscard]] results::ResultsView* ResultsViews() const { return m_resultsView.data(); }
  // Called with each result view the results page makes: the program adds the preview there (its
  // library builds on this one).
  using ResultsViewHook = std::function<void(CMainWnd& window, results::ResultsView& view)>;
  void SetResultsViewHook(ResultsViewHook hook) { m_resultsViewHook = std::move(hook); }

 private:
  ResultsViewHook m_resultsViewHook;
};

}  // namespace palisade::ui
