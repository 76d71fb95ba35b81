/*
 * Runs the recovery wizard: it lists drives, volumes and image files, scans the selected ones and
 * shows what was found. Notify and OnClick turn control events into page switches through ShowPage
 * and into work; StartScan gathers entries for RunScan, and the scan-finished and search-finished
 * messages lead on to StartSearch and ShowResults. Volume rows point by tag to entries owned by
 * m_entries, so an entry's row, its places in m_lastScanned and m_lastItems and a results view on
 * it go with it. m_scanning marks a modal scan, lost-volume search or image copy and blocks
 * closing.
 */
#include "ui/main_wnd.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QSocketNotifier>
#include <QTableView>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <cerrno>

#include "platform/error_codes.h"
#include "platform/udisks_open.h"
#include "shell/display_text.h"
#include "shell/ini_file.h"
#include "shell/user_types.h"
#include "storage/partition_probe.h"
#include "storage/volume_enumerator.h"
#include "ui/kit/controls.h"
#include "ui/kit/wrap_layout.h"
#include "ui/list_ex_ui.h"
#include "ui/lost_search_process_wnd.h"
#include "ui/menu_window.h"
#include "ui/message_box.h"
#include "ui/results/results_view.h"
#include "ui/scan_process_wnd.h"
#include "ui/search_process_wnd.h"
#include "ui/texts.h"

namespace palisade::ui {
namespace {

// The ids of two timers that both run on "PartitionListBar"; the timer notification brings the id
// back, and OnMediaTimer picks the kind of refresh by it.
constexpr int kMediaArrivalTimer = 0;
constexpr int kMediaRemovalTimer = 1;
constexpr int kMediaSettleMs = 5000;

// Ties a category's check box and the title label of its card to the category that the ticked box
// adds to the type filter.
struct CategoryBox {
  const char* box;
  const char* title;
  session::Category category;
};
constexpr CategoryBox kCategoryBoxes[] = {
    {"ChkPhoto", "PhotoTitle", session::Category::kPhoto},      {"ChkMusic", "MusicTitle", session::Category::kAudio},
    {"ChkVideo", "VideoTitle", session::Category::kVideo},      {"ChkOffice", "DocumentTitle", session::Category::kDocument},
    {"ChkArchive", "ArchiveTitle", session::Category::kArchive}, {"ChkOther", "OthersTitle", session::Category::kOthers},
};

QString Qs(const std::string& text) { return QString::fromStdString(text); }
QString SizeQs(std::uint64_t bytes) { return Qs(SizeText(bytes)); }

// Where a drive's group row keeps what its text is made of, so that a language switch can make it anew.
constexpr int kRemovableRole = Qt::UserRole + 10;
constexpr int kNumberRole = Qt::UserRole + 11;
constexpr int kDriveNameRole = Qt::UserRole + 12;

// Stores the three facts on the row and builds the text from them. RefreshTexts reads them back
// and calls this again after a language switch, so a group row needs no entry or volume to be
// translated.
void SetGroupRowText(ListElementUI* row, bool removable, int number, const QString& driveName) {
  row->setData(0, kRemovableRole, removable);
  row->setData(0, kNumberRole, number);
  row->setData(0, kDriveNameRole, driveName);
  // The icon and the drive word are filled in together, then the number and last the name. Coming
  // last, a name that holds a percent sign and a digit is not taken for a place to fill.
  row->SetColumnText(0, QStringLiteral("{f 5}{x 5}{i %1 1 0}{x 2}%2 %3  %4{/f}")
                            .arg(removable ? "removable_drive.png" : "physical_drive.png",
                                 MessageText(removable ? "MSG0202" : "MSG0201"))
                            .arg(number)
                            .arg(MarkupSafe(driveName)));
}

// A row's tag: the entry it stands for (0 for group rows).
VolumeEntry* EntryOf(const ListElementUI* row) {
  // The row does not own the entry. The pointer is good only as long as m_entries holds the entry,
  // so whoever removes one must remove the other.
  return row != nullptr ? reinterpret_cast<VolumeEntry*>(row->Tag()) : nullptr;
}

// The row names of a search target's "Lost volume" rows begin with this.
QString LostRowPrefix(const session::LostSearchTarget& target) {
  // The closing colon belongs to the match: rows of drive 1 begin with "lost:drive1:", which
  // "lost:drive10:" does not, so a new search on drive 1 leaves the rows of drive 10 alone.
  return target.imagePath.empty() ? QStringLiteral("lost:drive%1:").arg(target.drive)
                                  : QStringLiteral("lost:image:%1:").arg(Qs(target.imagePath));
}

// A found volume or area of a drive: the drive's facts with its own range (no device node of its own).
VolumeInfo RangeOfDrive(const VolumeInfo& drive, std::uint64_t firstSector, std::uint64_t sectorCount,
                        std::uint32_t sectorBytes) {
  // Label, file system and mount point are not copied, since they belong to the volume the facts
  // came from and not to this range.
  VolumeInfo volume;
  volume.driveNumber = drive.driveNumber;
  volume.drivePath = drive.drivePath;
  volume.removable = drive.removable;
  volume.firstSector = firstSector;
  volume.sectorCount = sectorCount;
  // The size comes from the range, not from the drive: 4096 sectors of 512 bytes give 2097152
  // bytes.
  volume.totalBytes = sectorCount * sectorBytes;
  volume.bytesPerSector = sectorBytes;
  return volume;
}

QString LostRowName(const lost::LostVolume& found) {
  // The first sector tells apart found volumes without a label: a volume at sector 2048 labelled
  // DATA reads as the translated word, "2048" and "DATA". The label comes from the disk, so its
  // markup characters are made harmless before the row shows it.
  QString name = MessageText("MSG1383") + "  " + QString::number(found.firstSector);
  if (!found.label.empty()) name += "  " + MarkupSafe(Qs(found.label));
  return name;
}

}  // namespace

CMainWnd::CMainWnd() = default;

CMainWnd::~CMainWnd() {
  m_watcher.Stop();
}

bool CMainWnd::Create() {
  // The base class loads the layout, so every lookup of a control has to come after this call.
  if (!MainShellWnd::Create()) return false;
  m_disks = FindControlAs<CDiskListUI>("DiskList");
  if (QObject* bar = FindControl("PartitionListBar")) {
    AddDelegate("PartitionListBar", "timer", [this](const Notification& n) {
      OnMediaTimer(static_cast<int>(n.wParam));
      return true;
    });
    (void)bar;
  }
  // There is nothing to recover before a scan; ShowResults enables the tab, and RunScan disables
  // it again when a new scan starts.
  if (auto* recover = FindControlAs<QWidget>("TabRecover")) recover->setEnabled(false);
  // Hot-plug: the watcher's descriptor is read whenever it has events.
  if (m_watcher.Start() == 0 && m_watcher.Descriptor() >= 0) {
    m_watchNotifier = new QSocketNotifier(m_watcher.Descriptor(), QSocketNotifier::Read, this);
    connect(m_watchNotifier, &QSocketNotifier::activated, this, [this] { OnDeviceEvents(); });
  }
  return true;
}

int CMainWnd::CurrentPage() const {
  auto* pages = FindControlAs<TabLayoutUI>("TabPage");
  // Without the page control the answer is -1, which ShowPage ignores.
  return pages != nullptr ? pages->CurrentSel() : -1;
}

void CMainWnd::RefreshTexts() {
  // The base class sets the card titles first, because NameStartPage below copies them into the
  // names of the check boxes.
  MainShellWnd::RefreshTexts();
  ShowPage(CurrentPage());  // the banner texts follow the language too
  if (auto* recover = FindControlAs<QWidget>("TabRecover")) {
    recover->setToolTip(recover->isEnabled() ? QString() : MessageText("MSG1229"));
  }
  // The disk list's own texts: the drives' group rows and the image files' group.
  if (m_disks != nullptr) {
    for (const auto& child : m_disks->Root()->children) {
      ListElementUI* row = child->row;
      if (row == nullptr) continue;
      // A stored number marks a row made by SetGroupRowText, that is a drive's row or an
      // unreadable drive's row. The row of the image files has none and is known by its name.
      if (row->data(0, kNumberRole).isValid()) {
        SetGroupRowText(row, row->data(0, kRemovableRole).toBool(), row->data(0, kNumberRole).toInt(),
                        row->data(0, kDriveNameRole).toString());
      } else if (row->Name() == "ImageFile") {
        row->SetColumnText(0, QStringLiteral("{f 5}{x 5}{i physical_drive.png 1 0}{x 2}%1{/f}").arg(MessageText("MSG1227")));
      }
      // Not an else branch: an unreadable drive's row also has a stored number, so its first
      // column was renewed above and its second is renewed here.
      if (row->Name().startsWith("denied:")) row->SetColumnText(1, QStringLiteral("{f 4}%1{/f}").arg(MessageText("MSG1234")));
    }
    m_disks->SetEmptyText(MessageText(m_showAllDrives ? "MSG1354" : "MSG1355"));
    m_disks->viewport()->update();
  }
  // The results page exists only after a scan has been shown, so it may be null here.
  if (m_resultsView != nullptr) m_resultsView->RefreshTexts();
  ApplyTextIds(this);
  FitButtonsToTexts(this);
  NameStartPage();
  NameControls(this);
}

void CMainWnd::NameStartPage() {
  // The category boxes show no text of their own: they are read out by their card's title.
  for (const CategoryBox& box : kCategoryBoxes) {
    auto* check = FindControlAs<QWidget>(box.box);
    auto* title = FindControlAs<LabelUI>(box.title);
    if (check == nullptr || title == nullptr) continue;
    check->setProperty("accessibleFixed", true);
    // The name is a copy of the label's text at this moment, so this method has to run again after
    // each change of language.
    check->setAccessibleName(title->Text());
  }
  // Lists and panels are announced by what they hold.
  shell::TextSection& texts = Texts().GetSection("MainWnd");
  for (const auto& [control, key] : {std::pair{"DiskList", "LblDiskListTitle"}, std::pair{"FileList", "FileListName"},
                                     std::pair{"TypeTree", "TypeTreeName"}, std::pair{"PreviewEdit", "LblPreviewTitle"}}) {
    if (auto* widget = FindControlAs<QWidget>(control)) widget->setAccessibleName(SectionText(texts, key));
  }
}

void CMainWnd::AddUserTypeOptions() {
  const std::vector<std::string> choices = shell::UserTypeChoices();
  auto* group = FindControlAs<QWidget>("FileTypeYours");
  auto* list = FindControlAs<WrapLayoutUI>("YourTypesList");
  // Without user types the group is left as the layout made it; it is made visible only at the
  // end, once it has options in it.
  if (choices.empty() || group == nullptr || list == nullptr || list->layout() == nullptr) return;
  // Laid out as the page's own options are: ticked, named by the extension, with it as the tooltip.
  for (const std::string& extension : choices) {
    const QString choice = Qs(extension);
    auto* option = new CheckBoxUI(list);
    option->setObjectName("OptYours_" + choice);
    option->setProperty("text", choice.toUpper());
    option->setAccessibleName(choice.toUpper());
    option->setToolTip("." + choice);
    // ShowResults looks for this property and uses it as the key of the option, so that an
    // unticked extension is left out of the results page.
    option->setProperty("userData", choice);
    option->setFixedHeight(20);
    option->SetAttribute("textcolor", "#FF37424D");
    option->SetAttribute("font", "0");
    option->SetAttribute("selected", "true");
    RegisterControl(option);
    list->layout()->addWidget(option);
  }
  group->setVisible(true);
}

// Does everything a page switch needs in one place: it shows and hides the buttons, sets the
// banner, selects the page, moves the keyboard focus and marks the tab. Calling it for the current
// page is allowed, and RefreshTexts does so to renew the texts.
void CMainWnd::ShowPage(int page) {
  auto* pages = FindControlAs<TabLayoutUI>("TabPage");
  if (pages == nullptr || page < 0) return;
  // Taken before anything is hidden, because hiding the focused button can move the focus; the
  // guarded pointer turns null if the widget is deleted meanwhile.
  const QPointer<QWidget> focusBefore = QApplication::focusWidget();
  const auto show = [this](const char* name, bool visible) {
    if (auto* widget = FindControlAs<QWidget>(name)) widget->setVisible(visible);
  };
  const auto text = [this](const char* name, const QString& value) {
    // A missing control is skipped, so the page can still be shown with a layout that lacks some
    // of these names.
    if (QObject* control = FindControl(name)) control->setProperty("text", value);
  };
  const auto colour = [this](const char* name, const char* value) {
    if (auto* label = FindControlAs<LabelUI>(name)) {
      label->Look().textColor = ParseKitColor(value);
      label->update();
    }
  };
  const auto banner = [this](const char* image, const char* logo) {
    if (auto* bar = FindControlAs<HorizontalLayoutUI>("ToolBar2")) {
      bar->Look().Apply("bkimage", image);
      bar->update();
    }
    if (auto* control = FindControlAs<ControlUI>("ToolBar2Logo")) {
      control->Look().Apply("bkimage", logo);
      control->update();
    }
  };
  show("SubBar2", page != kStartPage);
  show("ToolBar2", page != kStartPage);
  show("BtnStart", page == kStartPage);
  show("BtnCreateImageMode", page == kStartPage);
  show("BtnPrev", page != kStartPage);
  show("BtnScan", page == kDiskPage || page == kFileTypePage);
  show("BtnSearchLost", !m_imageMode);
  show("BtnRecover", page == kResultsPage);
  show("SelectedFileInfo", page == kResultsPage);
  // Continuing is offered only when the shown volume's result says that its scan was stopped; a
  // finished scan or a missing result gives no value here.
  show("BtnContinueScan", page == kResultsPage && StoppedAt().has_value());
  switch (page) {
    case kDiskPage:
      text("TabScan", MessageText(m_imageMode ? "MSG0211" : "MSG0503"));
      text("Txt1", MessageText(m_imageMode ? "MSG0212" : "MSG0501"));
      text("Txt2", MessageText(m_imageMode ? "MSG0213" : "MSG0502"));
      colour("Txt1", "#FF006E99");
      banner("file='banner_bg.png'", "file='scan_files.png'");
      break;
    case kFileTypePage:
      text("Txt1", MessageText("MSG0601"));
      text("Txt2", MessageText("MSG0602"));
      colour("Txt1", "#FFB35900");
      banner("file='banner_bg2.png'", "file='advance_scan.png'");
      break;
    case kResultsPage:
      // The pair holds how far the scan got and how far it had to go; PercentOf turns the two into
      // the percent of the message. The second number is the count of found files.
      if (const auto stopped = StoppedAt()) {
        // A stopped scan says so, how far it got and what it holds, and offers to go on.
        text("Txt1", FormatText(CountText("MSG1240", "MSG1241", m_found.size()),
                                {QString::number(session::PercentOf(stopped->first, stopped->second)),
                                 QString::number(m_found.size())}));
        text("Txt2", MessageText("MSG1242"));
        colour("Txt1", "#FFB35900");
        banner("file='banner_bg2.png'", "file='advance_scan.png'");
      } else {
        text("Txt1", MessageText("MSG0801"));
        // The count in the page's own colour; the language text has "%s" where it goes.
        text("Txt2", FormatText(CountText("MSG0802", "MSG1236", m_found.size()),
                                {QStringLiteral("{f 7}{c #316D1E}%1{/c}{/f}").arg(m_found.size())}));
        colour("Txt1", "#FF316D1E");
        banner("file='banner_bg1.png'", "file='recover_file.png'");
      }
      break;
    default:
      break;
  }
  pages->SelectItem(page);
  // The keyboard goes on where the page's work is, not on a button that has just been hidden.
  if (focusBefore == nullptr || !focusBefore->isVisible() || focusBefore->window() != this) {
    // The disk page gives the focus to its list, the results page to the file list, and any other
    // page to the start button.
    const char* target = page == kDiskPage ? "DiskList" : page == kResultsPage ? "FileList" : "BtnStart";
    QWidget* widget = FindControlAs<QWidget>(target);
    // The results page's own list stands in the layout's list's place.
    if (page == kResultsPage && m_resultsView != nullptr) widget = m_resultsView->FileList();
    if (widget != nullptr && widget->isVisible()) widget->setFocus(Qt::TabFocusReason);
  }
  // The tab of the page shown is the selected one (a switch by button moves it too).
  const char* tab = page == kStartPage ? "TabStart" : page == kResultsPage ? "TabRecover" : "TabScan";
  if (auto* option = FindControlAs<QAbstractButton>(tab); option != nullptr && !option->isChecked()) {
    // The option's signals are held back while it is checked, so that marking the tab does not
    // itself ask for another page switch.
    const QSignalBlocker quiet(option);
    option->setChecked(true);
  }
}

void CMainWnd::UpdateStartButton() {
  // One ticked category is enough; with none the button is disabled, because the type filter would
  // be empty.
  bool any = false;
  for (const CategoryBox& box : kCategoryBoxes) {
    if (auto* check = FindControlAs<CheckBoxUI>(box.box)) any = any || check->isChecked();
  }
  if (auto* start = FindControlAs<QWidget>("BtnStart")) start->setEnabled(any);
}

void CMainWnd::UpdateTypeFilter() {
  // The set is built anew from the boxes each time, so unticking a box takes its category out
  // without any further step.
  m_typeFilter.clear();
  for (const CategoryBox& box : kCategoryBoxes) {
    if (auto* check = FindControlAs<CheckBoxUI>(box.box); check != nullptr && check->isChecked()) {
      m_typeFilter.insert(box.category);
    }
  }
}

QString CMainWnd::VolumeRowName(const VolumeInfo& volume) {
  QString name = Qs(volume.deviceName);
  if (!volume.label.empty()) name += "  " + MarkupSafe(Qs(volume.label));
  return name;
}

bool CMainWnd::DriveListed(const VolumeInfo& volume) const {
  // The last test is true for a path that does not begin with "/dev/". A fixed drive "/dev/sda" is
  // thus listed only when all drives are asked for, a removable one in any case.
  return volume.removable || m_showAllDrives || volume.drivePath.rfind("/dev/", 0) != 0;
}

// Adds one volume below its drive and makes the drive's group row with the first volume, so
// callers can pass volumes in any order. The new entry goes to m_entries and the row keeps a plain
// pointer to it. Returns null when there is no list.
CListImageTextNodeUI* CMainWnd::AddVolumeRow(const VolumeInfo& volume) {
  if (m_disks == nullptr) return nullptr;
  // The drive's group row, made when it is missing.
  CListExUI::Node* group = nullptr;
  for (const auto& child : m_disks->Root()->children) {
    // The drive's path is the key of the group, so volumes of one drive share one group row
    // whatever their own names are.
    if (child->row != nullptr && child->row->Name() == Qs("drive:" + volume.drivePath)) group = child.get();
  }
  if (group == nullptr) {
    auto* row = new CListImageTextNodeUI();
    row->SetName(Qs("drive:" + volume.drivePath));
    row->SetFixedHeight(30);
    QString driveName = Qs(volume.drivePath);
    // Keeps what follows the last slash: "/dev/sda" becomes "sda". Without a slash lastIndexOf
    // gives -1, and the text from position 0 is the whole path.
    driveName = driveName.mid(driveName.lastIndexOf('/') + 1);
    // Drives are numbered from 0 inside the program and from 1 on the screen.
    SetGroupRowText(row, volume.removable, volume.driveNumber + 1, driveName);
    group = m_disks->AddChildNode(nullptr, row);
  }
  auto entry = std::make_unique<VolumeEntry>();
  entry->volume = volume;
  auto* row = new CListImageTextNodeUI();
  row->SetName(Qs("volume:" + volume.volumePath));
  row->SetImage(volume.removable ? "file='drive_usb.png' dest='28,0,50,24'" : "file='drive.png' dest='28,0,50,24'");
  row->SetColumnText(0, QStringLiteral("{f 4}{x 2}%1{/f}").arg(VolumeRowName(volume)));
  row->SetColumnText(1, QStringLiteral("{f 4}%1{/f}").arg(Qs(volume.fileSystemName)));
  row->SetColumnText(2, QStringLiteral("{f 4}%1{/f}").arg(SizeQs(volume.totalBytes)));
  // Set before the entry is moved into the list; the move hands over the ownership but not a new
  // address, so the pointer stays valid.
  row->SetTag(reinterpret_cast<quintptr>(entry.get()));
  m_entries.push_back(std::move(entry));
  m_disks->AddChildNode(group, row);
  return row;
}

// Takes a drive off the list with all rows below it, the found volumes and areas included. A path
// without a group row changes nothing.
void CMainWnd::RemoveDriveRows(const std::string& drivePath) {
  if (m_disks == nullptr) return;
  for (const auto& child : m_disks->Root()->children) {
    if (child->row == nullptr || child->row->Name() != Qs("drive:" + drivePath)) continue;
    for (const auto& volumeNode : child->children) {
      VolumeEntry* entry = EntryOf(volumeNode->row);
      // The results view works on the entry's result, so it must be deleted before the entry and
      // its result are.
      if (entry != nullptr && entry->result) DropResultsView();
      if (entry == m_lastScanned) m_lastScanned = nullptr;
      // ContinueScan takes its volumes from this list, so no pointer to a freed entry may stay in
      // it.
      std::erase(m_lastItems, entry);
      m_entries.remove_if([entry](const auto& owned) { return owned.get() == entry; });
    }
    m_disks->RemoveNode(child.get());
    // Returning at once matters: the removal changes the very list of children that the loop is
    // walking through.
    return;
  }
}

// Reads the drives anew and brings the rows in line with them. kBuild makes all drive rows again,
// kArrival adds only what is new, and the remaining mode takes away drives whose volumes are gone.
// The last two compare with m_keptVolumes, the state left by the call before, so the first call
// has to be a kBuild.
void CMainWnd::BuildDiskList(ListMode mode) {
  if (m_disks == nullptr) return;
  VolumeEnumerator enumerator;
  enumerator.EnumerateVolumes();
  std::vector<VolumeInfo> now;
  enumerator.ListAllVolumes(now);
  // Unallocated space gets no row here; AddAreaRows lists it after a lost-volume search.
  const auto listable = [this](const VolumeInfo& v) { return v.kind != VolumeItemKind::kGap && DriveListed(v); };
  // The rows of unreadable drives are made anew below.
  for (bool removed = true; removed;) {
    // A removal invalidates the loop over the children, so the search starts over after each one
    // and ends with a pass that removes nothing.
    removed = false;
    for (const auto& child : m_disks->Root()->children) {
      if (child->row != nullptr && child->row->Name().startsWith("denied:")) {
        m_disks->RemoveNode(child.get());
        removed = true;
        break;
      }
    }
  }

  if (mode == ListMode::kBuild) {
    // Rows of image files stay; every drive row is made again.
    std::vector<std::string> drives;
    // The paths are collected first and removed afterwards, since RemoveDriveRows changes the list
    // being walked. Cutting 6 characters takes off "drive:".
    for (const auto& child : m_disks->Root()->children) {
      if (child->row != nullptr && child->row->Name().startsWith("drive:")) drives.push_back(child->row->Name().mid(6).toStdString());
    }
    for (const std::string& drive : drives) RemoveDriveRows(drive);
    for (const VolumeInfo& volume : now) {
      if (listable(volume)) AddVolumeRow(volume);
    }
  } else if (mode == ListMode::kArrival) {
    // A drive that already had its rows is left as it is.
    std::set<QString> shownDrives;
    // Taken once, before any row is added. A new drive with three volumes so gets all three,
    // although the first of them already creates the drive's group row.
    for (const auto& child : m_disks->Root()->children) {
      if (child->row != nullptr) shownDrives.insert(child->row->Name());
    }
    for (const VolumeInfo& volume : now) {
      if (!listable(volume) || shownDrives.count(Qs("drive:" + volume.drivePath)) != 0) continue;
      // A volume that was there at the last refresh is no arrival, even if it has no row now.
      const bool known = std::any_of(m_keptVolumes.begin(), m_keptVolumes.end(),
                                     [&volume](const VolumeInfo& old) { return SameVolume(old, volume); });
      if (known) continue;
      CListImageTextNodeUI* row = AddVolumeRow(volume);
      // The new removable volume is selected for the user, but not during a scan, where the
      // selection should stay as it is. With several new volumes the last one ends up selected.
      if (row != nullptr && !m_scanning && volume.removable) m_disks->SelectItem(m_disks->GetItemIndex(row));
    }
  } else {
    // A set, so that a drive with several missing volumes is removed only once.
    std::set<std::string> gone;
    for (const VolumeInfo& old : m_keptVolumes) {
      const bool present =
          std::any_of(now.begin(), now.end(), [&old](const VolumeInfo& v) { return SameVolume(old, v); });
      if (!present) gone.insert(old.drivePath);
    }
    for (const std::string& drive : gone) RemoveDriveRows(drive);
  }
  // Drives the user may not read are shown, with what to do about it, rather than left out.
  for (const DriveSummary& drive : enumerator.Drives()) {
    // Only a refused permission leads to such a row; drives with other errors get none. Fixed
    // drives follow the same choice as in DriveListed.
    if (drive.error != kErrorAccessDenied || !(drive.removable || m_showAllDrives)) continue;
    const QString name = Qs("denied:" + drive.path);
    // The earlier rows of this kind were removed above, so this finds a row only if the same path
    // comes up twice in this run.
    const bool shown = std::any_of(m_disks->Root()->children.begin(), m_disks->Root()->children.end(),
                                   [&name](const auto& child) { return child->row != nullptr && child->row->Name() == name; });
    if (shown) continue;
    auto* row = new CListImageTextNodeUI();
    row->SetName(name);
    row->SetFixedHeight(30);
    SetGroupRowText(row, drive.removable, drive.driveNumber + 1, Qs(drive.name));
    row->SetColumnText(1, QStringLiteral("{f 4}%1{/f}").arg(MessageText("MSG1234")));
    row->setToolTip(0, Qs(NoPermissionAdvice(drive.path)));
    m_disks->AddChildNode(nullptr, row);
  }
  // Kept last, when nothing reads the new list any more. It holds all volumes, also those not
  // listed, so that a hidden volume does not count as new later.
  m_keptVolumes = std::move(now);
  m_disks->SetEmptyText(MessageText(m_showAllDrives ? "MSG1354" : "MSG1355"));
  NameControls(this);
}

void CMainWnd::OnDeviceEvents() {
  DeviceEvent event;
  // Reads until no event is left. Without the bar there is no timer to start, yet the loop goes on
  // so that the events do not stay in the descriptor and wake the notifier again.
  while (m_watcher.ReadEvent(event)) {
    // A burst of events gives one refresh five seconds after its first event.
    QObject* bar = FindControl("PartitionListBar");
    if (bar == nullptr) continue;
    // Everything but a removal goes to the arrival timer, so a change event starts this one as
    // well as the removal timer below.
    const int timer = event.kind == DeviceEventKind::kRemoval ? kMediaRemovalTimer : kMediaArrivalTimer;
    if (event.kind == DeviceEventKind::kChange) {
      // A card put into or taken out of a reader: both directions are looked at.
      if (!IsTimerActive(bar, kMediaRemovalTimer)) SetTimer(bar, kMediaRemovalTimer, kMediaSettleMs);
    }
    // A running timer is not started again: events at 0, 2 and 4 seconds lead to one refresh at 5
    // seconds, and a steady stream of events cannot put it off.
    if (!IsTimerActive(bar, timer)) SetTimer(bar, timer, kMediaSettleMs);
  }
}

void CMainWnd::OnMediaTimer(int id) {
  QObject* bar = FindControl("PartitionListBar");
  // Stopped by hand so that it acts once per burst; the next event finds it inactive and may start
  // it again.
  if (bar != nullptr) KillTimer(bar, id);
  BuildDiskList(id == kMediaRemovalTimer ? ListMode::kRemoval : ListMode::kArrival);
}

void CMainWnd::PrepareDiskList() {
  // A selection the user has made is kept; the rest only fills in a first choice.
  if (m_disks == nullptr || m_disks->GetCurSel() >= 0) return;
  for (int i = 0; i < m_disks->GetCount(); ++i) {
    const VolumeEntry* entry = EntryOf(m_disks->GetItemAt(i));
    // The entry must be tested for null first, as group rows have none, and for an image next, as
    // an image entry has no volume to ask.
    if (entry != nullptr && !entry->IsImage() && entry->volume->removable) {
      m_disks->SelectItem(i);
      return;
    }
  }
  // Row 0 is a top-level row, so with no removable volume the choice falls on the row after it.
  if (m_disks->GetCount() > 1) m_disks->SelectItem(1);
}

VolumeEntry* CMainWnd::EntryOfRow(int row) const {
  return m_disks != nullptr ? EntryOf(m_disks->GetItemAt(row)) : nullptr;
}

// Fills "Label1" to "Label6" with the details of a row. Rows without an entry come first, an
// unreadable drive or a group; then the entry's kind decides which lines are filled and which are
// hidden. It also sets m_leafSelected, which StartScan asks for.
void CMainWnd::ShowDiskInfo(int row) {
  VolumeEntry* entry = EntryOfRow(row);
  if (entry == nullptr) {
    // A drive the user may not read: its details say what to do.
    ListElementUI* element = m_disks != nullptr ? m_disks->GetItemAt(row) : nullptr;
    if (element != nullptr && element->Name().startsWith("denied:")) {
      for (int i = 1; i <= 6; ++i) {
        auto* label = FindControlAs<LabelUI>(QStringLiteral("Label%1").arg(i));
        if (label == nullptr) continue;
        // The advice stands in the first label, and the other five are emptied and hidden so that
        // nothing of the row before stays visible.
        label->SetText(i == 1 ? element->toolTip(0) : QString());
        label->setToolTip(label->Text());
        label->setVisible(i == 1);
      }
      return;
    }
    // A drive's own row: the drive, its size and its volumes, not the details of the volume
    // selected before.
    CListExUI::Node* node = element != nullptr && m_disks != nullptr ? m_disks->NodeOf(element) : nullptr;
    std::vector<const VolumeEntry*> volumes;
    if (node != nullptr) {
      for (const auto& child : node->children) {
        // Found volumes and areas can overlap the listed volumes, so counting them would add the
        // same bytes twice.
        if (const VolumeEntry* e = EntryOf(child->row); e != nullptr && !e->lost && !e->area) volumes.push_back(e);
      }
    }
    const bool drive = element != nullptr && element->Name().startsWith("drive:") && !volumes.empty();
    QString texts[6];
    if (drive) {
      const VolumeInfo& first = *volumes.front()->volume;
      std::uint64_t bytes = 0;
      QStringList names;
      for (const VolumeEntry* e : volumes) {
        // The size shown is the sum of the listed volumes: 100 GB and 400 GB give 500 GB, and
        // unallocated space adds nothing.
        bytes += e->volume->totalBytes;
        names << Qs(e->volume->deviceName);
      }
      // "drive:/dev/sda" loses its first 6 characters and then everything up to the last slash,
      // which leaves "sda".
      const QString drivePath = element->Name().mid(6);
      texts[0] = MessageText(first.removable ? "MSG0202" : "MSG0201") + " " + QString::number(first.driveNumber + 1) + ": " +
                 drivePath.mid(drivePath.lastIndexOf('/') + 1);
      texts[1] = MessageText("MSG0206") + " " + SizeQs(bytes);
      texts[2] = FormatText(MessageText("MSG1352"), {names.join(", ")});
    }
    for (int i = 0; i < 6; ++i) {
      auto* label = FindControlAs<LabelUI>(QStringLiteral("Label%1").arg(i + 1));
      if (label == nullptr) continue;
      // Also done for a row that is not a drive, such as the image files' group; its six texts are
      // empty, so all labels are cleared and hidden.
      label->SetText(texts[i]);
      label->setToolTip(texts[i]);
      label->setVisible(!texts[i].isEmpty());
    }
    // Scan takes the drive's volumes (or the images) one after the other.
    m_leafSelected = !volumes.empty();
    // In image mode the button stays usable without a volume, because CreateImage answers an empty
    // selection itself.
    if (auto* scan = FindControlAs<QWidget>("BtnScan")) scan->setEnabled(m_leafSelected || m_imageMode);
    return;
  }
  m_leafSelected = true;
  QString texts[6];
  bool visible[6] = {true, true, true, true, true, true};
  // Areas and found volumes are tested before images and drive volumes, because they too carry an
  // image path or a volume and would otherwise be described as one.
  if (entry->area) {
    const std::uint32_t sectorBytes =
        entry->IsImage() ? kImageSectorBytes : DriveSectorBytes(entry->volume->driveNumber);
    texts[0] = AreaName(*entry->area);
    // The count is in sectors, so it needs the sector size of the drive or image: 2048 sectors of
    // 512 bytes are shown as the size of 1048576 bytes.
    texts[1] = MessageText("MSG0206") + " " + SizeQs(entry->area->sectorCount * sectorBytes);
    texts[2] = FormatText(MessageText("MSG1386"), {QString::number(entry->area->firstSector)});
    visible[3] = visible[4] = visible[5] = false;
  } else if (entry->lost) {
    const lost::LostVolume& found = entry->lost->Found();
    texts[0] = MessageText("MSG1383") + " " + QString::number(entry->lost->number);
    texts[1] = found.label.empty() ? MessageText("MSG0204") : MessageText("MSG0204") + " " + Qs(found.label);
    texts[2] = MessageText("MSG0205") + " " + Qs(std::string(lost::FileSystemName(found.fileSystem)));
    texts[3] = MessageText("MSG0206") + " " + SizeQs(found.sectorCount * entry->lost->search->sectorBytes);
    texts[4] = FormatText(MessageText("MSG1386"), {QString::number(found.firstSector)});
    visible[5] = false;
  } else if (entry->IsImage()) {
    texts[0] = MessageText("MSG0209") + " " + entry->imagePath;
    texts[1] = MessageText("MSG0210") + " " + SizeQs(static_cast<std::uint64_t>(QFileInfo(entry->imagePath).size()));
    texts[2] = MessageText("MSG0205") + " " + entry->fileSystemName;
    // The file system is empty when LoadImage could not recognise one, and the line is then left
    // out.
    visible[2] = !entry->fileSystemName.isEmpty();
    visible[3] = visible[4] = visible[5] = false;
  } else {
    const VolumeInfo& v = *entry->volume;
    texts[0] = MessageText("MSG0203") + " " + Qs(v.deviceName);
    texts[1] = v.label.empty() ? MessageText("MSG0204") : MessageText("MSG0204") + " " + Qs(v.label);
    texts[2] = MessageText("MSG0205") + " " + Qs(v.fileSystemName);
    texts[3] = MessageText("MSG0206") + " " + SizeQs(v.totalBytes);
    // Used and free space are known only of a mounted volume.
    if (!v.mountPoint.empty()) {
      texts[4] = MessageText("MSG0207") + " " + SizeQs(v.usedBytes);
      texts[5] = MessageText("MSG0208") + " " + SizeQs(v.freeBytes);
    }
    visible[4] = visible[5] = !v.mountPoint.empty();
  }
  for (int i = 0; i < 6; ++i) {
    auto* label = FindControlAs<LabelUI>(QStringLiteral("Label%1").arg(i + 1));
    if (label == nullptr) continue;
    label->SetText(texts[i]);
    label->setToolTip(texts[i]);
    label->setVisible(visible[i]);
  }
  if (auto* scan = FindControlAs<QWidget>("BtnScan")) scan->setEnabled(true);
}

// Adds an image file to the list and selects it. The file is checked first, so a failure leaves
// the list untouched and is reported here; callers only need the false.
bool CMainWnd::LoadImage(const QString& path) {
  if (m_disks == nullptr) return false;
  session::Source source;
  const std::string error = session::ResolveImageSource(path.toStdString(), std::nullopt, source);
  if (!error.empty()) {
    CMessageBox::Show(kMessageBoxError, this, FormatText(MessageText("MSG1231"), {Qs(error)}));
    return false;
  }
  CListExUI::Node* group = nullptr;
  for (const auto& child : m_disks->Root()->children) {
    if (child->row != nullptr && child->row->Name() == "ImageFile") group = child.get();
  }
  if (group == nullptr) {
    // The group for image files is made with the first image. Its name lacks the "drive:" prefix,
    // so a rebuild of the drive rows leaves it and the images below it in place.
    auto* row = new CListImageTextNodeUI();
    row->SetName(QStringLiteral("ImageFile"));
    row->SetFixedHeight(30);
    row->SetColumnText(0, QStringLiteral("{f 5}{x 5}{i physical_drive.png 1 0}{x 2}%1{/f}").arg(MessageText("MSG1227")));
    group = m_disks->AddChildNode(nullptr, row);
  }
  auto entry = std::make_unique<VolumeEntry>();
  entry->imagePath = QFileInfo(path).absoluteFilePath();
  // The counter only goes up, so each loaded image gets its own row name, even when the same file
  // is loaded twice.
  entry->imageVolumeId = ++m_imageCounter;
  auto* row = new CListImageTextNodeUI();
  row->SetName(QStringLiteral("image:%1").arg(entry->imageVolumeId));
  row->SetImage("file='drive.png' dest='28,0,50,24'");
  row->SetColumnText(0, QStringLiteral("{f 5}%1{/f}").arg(MarkupSafe(QFileInfo(path).fileName())));
  // The file system the image's volume carries, as a drive's volume shows it (only read here).
  const int fd = ::open(source.imagePath.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened or recognised here is still listed; only its file-system column
  // stays empty.
  if (fd >= 0) {
    FileSystemFacts facts;
    // The range is wanted in bytes, while the source gives sectors of 512: a volume that starts at
    // sector 2048 is read from byte 1048576.
    if (ProbeFileSystem(fd, source.firstSector * 512, source.sectorCount * 512, facts) == kErrorSuccess) {
      entry->fileSystemName = Qs(facts.name);
    }
    ::close(fd);
  }
  row->SetColumnText(1, QStringLiteral("{f 5}%1{/f}").arg(entry->fileSystemName));
  row->SetColumnText(2, QStringLiteral("{f 5}%1{/f}").arg(SizeQs(static_cast<std::uint64_t>(QFileInfo(path).size()))));
  row->SetTag(reinterpret_cast<quintptr>(entry.get()));
  m_entries.push_back(std::move(entry));
  m_disks->AddChildNode(group, row);
  m_disks->SelectItem(m_disks->GetItemIndex(row));
  NameControls(this);
  return true;
}

void CMainWnd::AskForImage() {
  // Qt's own dialog (not the desktop's): it runs the same everywhere and answers to the keyboard.
  QFileDialog dialog(this, MessageText("MSG1228"));
  dialog.setObjectName(QStringLiteral("OpenImageDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({MessageText("MSG1227") + QStringLiteral(" (*.img *.dd *.raw *.bin *.iso)"),
                         MessageText("MSG1339") + QStringLiteral(" (*)")});
  // Cancelling the dialog changes nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  LoadImage(dialog.selectedFiles().front());
}

void CMainWnd::CreateImage() {
  if (m_disks == nullptr || m_scanning) return;
  // A volume row copies that volume, a drive's group row the whole drive; an image file or no
  // selection leaves the selection empty, which the flow answers with its message.
  ImageSelection selection;
  std::optional<VolumeInfo> volume;  // a copy: a drive pulled out meanwhile takes its rows along
  ListElementUI* row = m_disks->GetItemAt(m_disks->GetCurSel());
  if (VolumeEntry* entry = EntryOf(row)) {
    if (!entry->IsImage()) {
      volume = entry->volume;
      // Points into the local copy above, which has to live until the flow has returned.
      selection.volume = &*volume;
    }
  } else if (CListExUI::Node* node = m_disks->NodeOf(row); node != nullptr && row->Name().startsWith("drive:")) {
    for (const auto& child : node->children) {
      // One volume with a drive behind it is enough, since only the drive's number is needed for
      // copying the whole drive.
      if (VolumeEntry* e = EntryOf(child->row); e != nullptr && !e->IsImage()) {
        selection.disk = e->volume->driveNumber;
        break;
      }
    }
  }
  // The flow is modal; the program does not end under it.
  m_scanning = true;
  const QString image = RunCreateImageFlow(this, selection, m_imageSaveDialog);
  // Cleared before the new image is scanned, because StartScan returns at once while it is set.
  m_scanning = false;
  // "Load it and scan it now?" was answered yes: the copy is listed, selected and scanned.
  if (image.isEmpty() || !LoadImage(image)) return;
  m_imageMode = false;
  // The page is shown before the scan, which also makes StartScan note that it did not start from
  // the file-type page.
  ShowPage(kDiskPage);
  StartScan();
}

std::vector<VolumeEntry*> CMainWnd::WorkItemsOfSelection() {
  std::vector<VolumeEntry*> items;
  if (m_disks == nullptr) return items;
  ListElementUI* row = m_disks->GetItemAt(m_disks->GetCurSel());
  // A single selected row is scanned whatever its kind, so a found volume or an area can be
  // scanned when it is chosen itself.
  if (VolumeEntry* entry = EntryOf(row)) {
    items.push_back(entry);
  } else if (CListExUI::Node* node = m_disks->NodeOf(row)) {
    // A drive's group row: all its listed volumes, in row order (found volumes may overlap them).
    for (const auto& child : node->children) {
      if (VolumeEntry* e = EntryOf(child->row); e != nullptr && !e->lost && !e->area) items.push_back(e);
    }
  }
  return items;
}

// Works in three steps: it finds the drive or image behind the selected row, runs the search
// window, and replaces the rows of an earlier search of that target with new ones. A found
// volume's entry keeps a share of the search result, so the report outlives the window.
void CMainWnd::SearchLostVolumes() {
  if (m_disks == nullptr || m_scanning) return;
  // The drive or image file of the selected row: a volume's drive, a drive's group row, an image
  // file, or a found volume's own drive or image.
  ListElementUI* row = m_disks->GetItemAt(m_disks->GetCurSel());
  CListExUI::Node* node = row != nullptr ? m_disks->NodeOf(row) : nullptr;
  session::LostSearchTarget target;
  std::optional<VolumeInfo> drive;  // a volume of the drive, whose facts its found volumes share
  CListExUI::Node* group = nullptr;
  QString name;
  if (VolumeEntry* entry = EntryOf(row)) {
    // The new rows go beside the selected one, below the same group.
    group = node != nullptr ? node->parent : nullptr;
    // A found volume leads back to the target it came from, so searching from its row repeats the
    // same search and replaces the old rows.
    if (entry->lost) target = entry->lost->target;
    else if (entry->IsImage()) target.imagePath = entry->imagePath.toStdString();
    else target.drive = entry->volume->driveNumber;
    // Any volume of the drive will do, even a found one, because RangeOfDrive takes only the facts
    // of the drive from it.
    if (!entry->IsImage()) drive = entry->volume;
  } else if (node != nullptr && row->Name().startsWith("drive:")) {
    group = node;
    for (const auto& child : node->children) {
      if (VolumeEntry* e = EntryOf(child->row); e != nullptr && !e->IsImage()) {
        target.drive = e->volume->driveNumber;
        drive = e->volume;
        break;
      }
    }
  }
  // Reached with no selection, an unreadable drive or the images' group, which may hold several
  // files and so names no single target.
  if (group == nullptr || (target.imagePath.empty() && target.drive < 0)) {
    CMessageBox::Show(kMessageBoxInformation, this, MessageText("MSG1387"));
    return;
  }
  if (target.imagePath.empty()) {
    // Both branches that set a drive number also set this volume, so it has a value whenever the
    // target is not an image.
    const QString path = Qs(drive->drivePath);
    name = MessageText(drive->removable ? "MSG0202" : "MSG0201") + " " + QString::number(drive->driveNumber + 1) + ": " +
           path.mid(path.lastIndexOf('/') + 1);
  } else {
    name = QFileInfo(Qs(target.imagePath)).fileName();
  }

  auto* window = new CLostSearchProcessWnd();
  window->SetWork(target, name);
  window->CreateAndCentre(this, 450, 250);
  // Keeps the main window from closing and other scans from starting while the search window is
  // open.
  m_scanning = true;
  const int result = window->ShowModally();
  // Result and failure text are fetched before DestroySelf; the shared pointer keeps the report
  // alive after that.
  const std::shared_ptr<const session::LostSearch> search = window->Search();
  const QString failure = window->FailureText();
  window->DestroySelf();
  m_scanning = false;
  if (result != 1) return;  // stopped: the rows stay as they were
  // The window drops its result when the search fails, so a null here means a failure, while a
  // search that found nothing still has a report.
  if (search == nullptr) {
    CMessageBox::Show(kMessageBoxWarning, this, FormatText(MessageText("MSG1385"), {MarkupSafe(failure)}));
    return;
  }

  // The rows of an earlier search of the same target make way for this search's.
  const QString prefix = LostRowPrefix(target);
  // Starts over after each removal, because RemoveNode changes the children being walked.
  // Everything that points to an entry is cleared before the entry goes.
  for (bool removed = true; removed;) {
    removed = false;
    for (const auto& child : group->children) {
      if (child->row == nullptr || !child->row->Name().startsWith(prefix)) continue;
      VolumeEntry* entry = EntryOf(child->row);
      if (entry != nullptr && entry->result) DropResultsView();
      if (entry == m_lastScanned) m_lastScanned = nullptr;
      std::erase(m_lastItems, entry);
      m_disks->RemoveNode(child.get());
      m_entries.remove_if([entry](const auto& owned) { return owned.get() == entry; });
      removed = true;
      break;
    }
  }
  CListImageTextNodeUI* first = nullptr;
  // Numbers count from 1, as the details show them, and the report from 0, so volume 1 is element
  // 0.
  for (std::uint32_t number = 1; number <= search->report.volumes.size(); ++number) {
    const lost::LostVolume& found = search->report.volumes[number - 1];
    auto entry = std::make_unique<VolumeEntry>();
    entry->lost = LostOrigin{target, search, number};
    const std::uint64_t bytes = found.sectorCount * search->sectorBytes;
    if (drive) {
      VolumeInfo volume = RangeOfDrive(*drive, found.firstSector, found.sectorCount, search->sectorBytes);
      volume.fileSystemName = std::string(lost::FileSystemName(found.fileSystem));
      volume.label = found.label;
      // The start in bytes makes the path differ for each found volume of a drive: sector 2048 of
      // 512 bytes on "/dev/sdb" gives "/dev/sdb:1048576".
      volume.volumePath = drive->drivePath + ":" + std::to_string(found.firstSector * search->sectorBytes);
      volume.deviceName = LostRowName(found).toStdString();
      entry->volume = volume;
    } else {
      entry->imagePath = Qs(target.imagePath);
      entry->imageVolumeId = ++m_imageCounter;
      entry->fileSystemName = Qs(std::string(lost::FileSystemName(found.fileSystem)));
    }
    auto* lostRow = new CListImageTextNodeUI();
    // The prefix is what the next search looks for when it removes old rows. Volume 1 at sector
    // 2048 on drive 1 is named "lost:drive1:2048:1".
    lostRow->SetName(prefix + QString::number(found.firstSector) + ":" + QString::number(number));
    lostRow->SetImage("file='drive.png' dest='28,0,50,24'");
    lostRow->SetColumnText(0, QStringLiteral("{f 4}{x 2}%1{/f}").arg(LostRowName(found)));
    lostRow->SetColumnText(1, QStringLiteral("{f 4}%1{/f}").arg(Qs(std::string(lost::FileSystemName(found.fileSystem)))));
    lostRow->SetColumnText(2, QStringLiteral("{f 4}%1{/f}").arg(SizeQs(bytes)));
    lostRow->SetTag(reinterpret_cast<quintptr>(entry.get()));
    m_entries.push_back(std::move(entry));
    m_disks->AddChildNode(group, lostRow);
    if (first == nullptr) first = lostRow;
  }
  // Added even when no volume was found, so that the unallocated space and the whole drive can
  // still be chosen for a scan.
  AddAreaRows(target, drive, group->row, prefix);
  NameControls(this);
  // No found volume to select: the user is told, and the selection is left to what it was.
  if (first == nullptr) {
    CMessageBox::Show(kMessageBoxInformation, this, FormatText(MessageText("MSG1384"), {MarkupSafe(name)}));
    return;
  }
  m_disks->SelectItem(m_disks->GetItemIndex(first));
}

void CMainWnd::AddAreaRows(const session::LostSearchTarget& target, const std::optional<VolumeInfo>& drive,
                           ListElementUI* groupRow, const QString& prefix) {
  CListExUI::Node* group = m_disks->NodeOf(groupRow);
  if (group == nullptr) return;
  // Beside what the search found, what holds no volume: each unallocated space, and the whole
  // drive, each scanned by the professional pass over its sectors.
  std::vector<AreaOrigin> areas;
  std::vector<VolumeInfo> gaps;
  // An empty string is the success here. An error means only that the gaps are not listed; it is
  // not reported, and the whole drive below is still tried.
  if (session::GapsOfTarget(target, gaps).empty()) {
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      // Gaps are numbered from 1, which keeps 0 for the whole drive.
      areas.push_back(AreaOrigin{target, static_cast<std::uint32_t>(i + 1), gaps[i].firstSector, gaps[i].sectorCount});
    }
  }
  if (session::Source whole; session::WholeDriveSource(target, whole).empty()) {
    // The range starts at sector 0 and takes in every sector of the source, volumes included.
    areas.push_back(AreaOrigin{target, 0, 0, whole.sectorCount});
  }
  const std::uint32_t sectorBytes = target.imagePath.empty() ? DriveSectorBytes(target.drive) : kImageSectorBytes;
  for (const AreaOrigin& area : areas) {
    auto entry = std::make_unique<VolumeEntry>();
    entry->area = area;
    // A gap of 4096 sectors of 512 bytes is listed with 2097152 bytes.
    const std::uint64_t bytes = area.sectorCount * sectorBytes;
    if (drive) {
      VolumeInfo volume = RangeOfDrive(*drive, area.firstSector, area.sectorCount, sectorBytes);
      // The kind tells the two sorts of area apart for whoever gets only the volume and not the
      // entry.
      volume.kind = area.IsWhole() ? VolumeItemKind::kWholeDrive : VolumeItemKind::kGap;
      volume.volumePath = drive->drivePath;
      volume.deviceName = AreaName(area).toStdString();
      entry->volume = volume;
    } else {
      entry->imagePath = Qs(target.imagePath);
      entry->imageVolumeId = ++m_imageCounter;
    }
    auto* row = new CListImageTextNodeUI();
    // Shares the prefix of the found volumes, so a later search of the same target removes these
    // rows as well: "lost:drive1:gap:2" or "lost:drive1:whole".
    row->SetName(prefix + (area.IsWhole() ? QStringLiteral("whole") : QStringLiteral("gap:%1").arg(area.gapNumber)));
    row->SetImage("file='drive.png' dest='28,0,50,24'");
    QString text = AreaName(area);
    if (!area.IsWhole()) text += "  " + QString::number(area.firstSector);
    row->SetColumnText(0, QStringLiteral("{f 4}{x 2}%1{/f}").arg(text));
    // An area has no file system of its own to name, so the column gets a dash.
    row->SetColumnText(1, QStringLiteral("{f 4}-{/f}"));
    row->SetColumnText(2, QStringLiteral("{f 4}%1{/f}").arg(SizeQs(bytes)));
    row->SetTag(reinterpret_cast<quintptr>(entry.get()));
    m_entries.push_back(std::move(entry));
    m_disks->AddChildNode(group, row);
  }
}

void CMainWnd::StartScan() {
  if (m_disks == nullptr || m_scanning) return;
  // A group without volumes can be selected too, so a current row alone is not enough to scan.
  if (!m_leafSelected || m_disks->GetCurSel() < 0) {
    CMessageBox::Show(kMessageBoxInformation, this, MessageText("MSG0505"));
    return;
  }
  // Noted now, because the results replace the page; the Back button asks for it later.
  m_fromFileTypePage = CurrentPage() == kFileTypePage;
  std::vector<VolumeEntry*> items = WorkItemsOfSelection();
  if (items.empty()) {
    CMessageBox::Show(kMessageBoxInformation, this, MessageText("MSG0505"));
    return;
  }
  RunScan(items, false);
}

// Runs the modal scan window over the given entries, which must not be empty, and sorts out what
// its result means for the user. Failures beside usable results are kept in m_scanWarning for
// ShowResults; failures without any result are told here.
void CMainWnd::RunScan(const std::vector<VolumeEntry*>& items, bool continueEarlier) {
  // Only one scan's engines are kept open: the previous scan's result goes (its logs stay).
  DropResultsView();
  // The view on a result is gone by now, so all results can be freed, even that of a volume to be
  // continued. Afterwards ShownEntry can find only what this scan produces.
  for (const auto& entry : m_entries) entry->result.reset();
  m_found.clear();
  if (auto* recover = FindControlAs<QWidget>("TabRecover")) {
    recover->setEnabled(false);
    recover->setToolTip(MessageText("MSG1229"));
  }
  m_lastScanned = items.back();
  // Kept in scan order for ContinueScan, which goes on from the stopped volume to the end of this
  // list.
  m_lastItems = items;
  auto* window = new CScanProcessWnd();
  window->SetWork(items, session::ScanMode::kProfessional, this);
  window->SetContinueEarlier(continueEarlier);
  window->CreateAndCentre(this, 640, 460);
  m_scanning = true;
  const int result = window->ShowModally();
  const QString failure = window->FailureText();
  // Files ticked during the scan are taken over before the window goes; ShowResults carries them
  // to the results page.
  m_scanTicks = window->Ticks();
  m_scanWarning.clear();
  // Held back and not shown yet, so that it appears over the results it speaks of.
  if (result == 1 && !window->SaveFailureText().isEmpty()) m_scanWarning = MarkupSafe(window->SaveFailureText());
  window->DestroySelf();
  m_scanning = false;
  if (result == 1 && !failure.isEmpty()) {
    // A volume whose scan failed once it ran (its logs could not be written ...): said beside the
    // other volumes' results, or at once when there are none.
    const QString message = MessageText("MSG1362") + "{n}{n}" + MarkupSafe(failure);
    // One volume with a result is enough for a results page that can show the message; with none
    // the message has to come at once.
    const bool anyResult = std::any_of(items.begin(), items.end(), [](const VolumeEntry* item) { return item->result != nullptr; });
    if (!anyResult) {
      m_scanWarning.clear();
      CMessageBox::Show(kMessageBoxWarning, this, message);
      return;
    }
    m_scanWarning = m_scanWarning.isEmpty() ? message : m_scanWarning + "{n}{n}" + message;
  }
  if (result == 3) {
    QString message = MessageText("MSG0504");
    if (!failure.isEmpty()) message += "{n}{n}" + MarkupSafe(failure);
    // A device the user may not read (and udisks2 would not open): say what to do about it.
    for (const VolumeEntry* item : items) {
      if (item->IsImage()) continue;
      const std::string& device = item->volume->volumePath.rfind("/dev/", 0) == 0 ? item->volume->volumePath : item->volume->drivePath;
      // The value of errno is read only after a failed call and right behind it. A missing device
      // gives another error and so no advice, and the loop ends with the first refused device, so
      // the advice appears once.
      if (::access(device.c_str(), R_OK) != 0 && errno == EACCES) {
        message += "{n}{n}" + MarkupSafe(Qs(NoPermissionAdvice(device)));
        break;
      }
    }
    CMessageBox::Show(kMessageBoxWarning, this, message);
  }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> CMainWnd::StoppedAt() const {
  const VolumeEntry* shown = ShownEntry();
  // Without a shown result there is nothing to continue, which looks to callers the same as a
  // finished scan.
  if (shown == nullptr || !shown->result) return std::nullopt;
  return shown->result->StoppedAt();
}

void CMainWnd::ContinueScan() {
  VolumeEntry* shown = ShownEntry();
  if (shown == nullptr || m_scanning || !StoppedAt()) return;
  // The volumes of the last scan from the stopped one on: a drive's scan goes on with its rest.
  std::vector<VolumeEntry*> items;
  const auto from = std::find(m_lastItems.begin(), m_lastItems.end(), shown);
  // With A, B and C scanned last and B shown, this takes B and C. RunScan then remembers only
  // these two, so a second stop goes on from there.
  if (from != m_lastItems.end()) items.assign(from, m_lastItems.end());
  else items.push_back(shown);
  RunScan(items, true);
}

// Finds the entry whose result the page is about: the first with a result in the order of the
// rows, so the choice follows what the user sees.
VolumeEntry* CMainWnd::ShownEntry() const {
  if (m_disks != nullptr) {
    for (int i = 0; i < m_disks->GetCount(); ++i) {
      VolumeEntry* entry = EntryOfRow(i);
      if (entry != nullptr && entry->result) return entry;
    }
  }
  // An entry whose row GetItemAt does not reach is still found here.
  for (const auto& entry : m_entries) {
    if (entry->result) return entry.get();
  }
  return nullptr;
}

void CMainWnd::StartSearch() {
  // The search lists the one volume the page shows, so that the page's count is its files' count.
  VolumeEntry* shown = ShownEntry();
  if (shown == nullptr) return;
  std::vector<VolumeEntry*> items{shown};
  // The window fills this list through the pointer it is given, so it must start empty or the
  // counts of two searches would add up.
  m_found.clear();
  // Read from the boxes again, as the user may have changed them since the scan was started.
  UpdateTypeFilter();
  auto* window = new CSearchProcessWnd();
  window->SetWork(items, m_typeFilter, this, &m_found);
  window->CreateAndCentre(this, 450, 220);
  window->ShowModally();
  window->DestroySelf();
}

void CMainWnd::DropResultsView() {
  // The view was built on m_ticks, so it goes before they are cleared. Deleting a null pointer
  // does nothing, so this may be called without a view.
  delete m_resultsView.data();
  m_ticks.Clear();
}

void CMainWnd::ShowResults() {
  if (auto* preview = FindControlAs<QTextEdit>("PreviewEdit")) preview->clear();
  // Only one view exists at a time. The old one must go before the new one is built, and the ticks
  // of the old result mean nothing for the new.
  DropResultsView();
  VolumeEntry* shown = ShownEntry();
  auto* files = FindControlAs<ListUI>("FileList");
  auto* types = FindControlAs<QWidget>("TypeTree");
  QWidget* pane = files != nullptr ? files->parentWidget() : nullptr;
  auto* paneLayout = pane != nullptr ? qobject_cast<QBoxLayout*>(pane->layout()) : nullptr;
  // The full page needs a result and the layout's list inside a box layout; if one is lacking, the
  // plain table in the other branch shows the found files.
  if (shown != nullptr && paneLayout != nullptr && paneLayout->indexOf(files) >= 0) {
    // The type tree, folder tree and file list as one model/view page in the layout's list pane.
    files->hide();
    if (types != nullptr && types->parentWidget() != nullptr) types->parentWidget()->hide();
    // The file-type page's options: a type whose option is unticked is not shown.
    std::map<QString, bool> options;
    for (auto* option : findChildren<OptionUI*>()) {
      const QString userData = option->property("userData").toString();
      // Options that belong to a group are left out, since their check mark is a choice of one
      // among several and not a type switched on or off.
      if (!userData.isEmpty() && option->Group().isEmpty()) options[userData] = option->isChecked();
    }
    // Holds a copy of the map, as the view may call it after this method has returned. A type
    // without an option counts as ticked.
    auto ticked = [options](const QString& userData) {
      const auto it = options.find(userData);
      return it == options.end() || it->second;
    };
    m_resultsView = new results::ResultsView(*shown->result, m_ticks, m_typeFilter, pane, ticked);
    m_resultsView->SetFooterVisible(false);
    // The filters stay as they were left, from one scan's page to the next.
    m_resultsView->SetFileFilter(m_fileFilter);
    connect(m_resultsView, &results::ResultsView::filterChanged, this,
            [this](const session::FileFilter& filter) { m_fileFilter = filter; });
    // Beside the hidden list, with its share of the pane: the list stays in the layout, so that
    // every later results page finds its place again.
    const int at = paneLayout->indexOf(files);
    // With the hidden list at position 2 the view goes to 3. A stretch of 0 is raised to 1, so the
    // view still gets a share of the room.
    paneLayout->insertWidget(at + 1, m_resultsView, std::max(1, paneLayout->stretch(at)));
    // A wider window gives the list most of its room and the preview the rest.
    auto* previewTitle = FindControlAs<QWidget>("LblPreviewTitle");
    QWidget* previewPane = previewTitle != nullptr ? previewTitle->parentWidget() : nullptr;
    if (auto* row = pane->parentWidget() != nullptr ? qobject_cast<QBoxLayout*>(pane->parentWidget()->layout()) : nullptr) {
      row->setStretchFactor(pane, 3);
      if (previewPane != nullptr) row->setStretchFactor(previewPane, 1);
    }
    auto* info = FindControlAs<LabelUI>("SelectedFileInfo");
    auto* recover = FindControlAs<QAbstractButton>("BtnRecover");
    connect(m_resultsView, &results::ResultsView::selectionChanged, this, [info, recover](const QString& text, bool any) {
      if (info != nullptr) info->SetText(text);
      if (recover != nullptr) {
        recover->setEnabled(any);
        recover->setToolTip(QString());
      }
    });
    // After the list, Tab goes on to the page's Recover button.
    if (recover != nullptr) setTabOrder(m_resultsView->FileList(), recover);
    if (info != nullptr) info->SetText(m_resultsView->SelectedFileInfo()->text());
    // Nothing is ticked yet at this point, so Recover waits for selectionChanged, connected above,
    // to enable it.
    if (recover != nullptr) recover->setEnabled(false);
    m_ticksRecovered = false;
    // A changed tick makes an earlier recovery count no longer, so closeEvent asks again about
    // files ticked since.
    connect(&m_resultsView->Files(), &results::FoundFiles::ticksChanged, this, [this] { m_ticksRecovered = false; });
    // The files ticked while the scan ran, as its result holds them (a file the result no longer
    // has, folded into another, is left out); the selection line and Recover follow.
    std::vector<std::uint32_t> scanTicked;
    for (const session::FoundEntry& entry : m_scanTicks.Entries()) {
      // Ticks from the scan are matched by their record, as the place of a file in the result can
      // differ from its place during the scan; a negative index means that it is not there.
      if (const std::int64_t index = m_resultsView->Files().IndexOf(entry.record); index >= 0) {
        scanTicked.push_back(static_cast<std::uint32_t>(index));
      }
    }
    m_scanTicks.Clear();
    // Comes after both connections, so the ticks taken over also reach the selection line and the
    // Recover button.
    if (!scanTicked.empty()) m_resultsView->Files().SetTicked(scanTicked, true);
    if (m_resultsViewHook) m_resultsViewHook(*this, *m_resultsView);
    m_resultsView->show();
  } else if (files != nullptr) {
    // An earlier full page may have hidden the list and the type tree, so both are shown again
    // before the list is filled.
    files->show();
    if (types != nullptr && types->parentWidget() != nullptr) types->parentWidget()->show();
    files->RemoveAll();
    for (const session::FoundEntry& entry : m_found) {
      auto* row = new ListElementUI();
      // The length is passed along, so the name need not end with a zero character.
      const QString name = QString::fromUtf8(entry.record.Name().data(), static_cast<qsizetype>(entry.record.Name().size()));
      row->SetColumnText(0, MarkupSafe(Qs(entry.folderPath)) + MarkupSafe(name));
      row->SetColumnText(1, SizeQs(entry.record.size));
      row->SetColumnText(2, Qs(session::TypeGroupOf(entry.record.Name())).toUpper());
      row->SetColumnText(3, Qs(FileTimeText(entry.record.writeTime)));
      row->SetColumnText(4, Qs(FileTimeText(entry.record.creationTime)));
      files->Add(row);
    }
  }
  // The plain table has no ticks to recover from, so the button is disabled and its tooltip says
  // why.
  if (m_resultsView == nullptr) {
    if (auto* recover = FindControlAs<QWidget>("BtnRecover")) {
      recover->setEnabled(false);
      recover->setToolTip(MessageText("MSG1233"));
    }
  }
  if (auto* recover = FindControlAs<QWidget>("TabRecover")) {
    recover->setEnabled(true);
    recover->setToolTip(QString());
  }
  ShowPage(kResultsPage);
  NameControls(this);
  // The warning is taken out as it is shown, so returning to this page later does not repeat it.
  if (!m_scanWarning.isEmpty()) CMessageBox::Show(kMessageBoxWarning, this, std::exchange(m_scanWarning, QString()));
}

void CMainWnd::ShowAbout() {
  QString licence = Qs(shell::ReadIniString(Texts().ConfigPath(), "About", "Licence", "", 1024));
  QString text = FormatText(MessageText("MSG1232"), {MessageText("MSG1209"), QStringLiteral(PALISADE_VERSION_TEXT)});
  // The licence line is added only when the configuration has one.
  if (!licence.isEmpty()) text += "\n" + licence;
  CMessageBox::Show(kMessageBoxInformation, this, text);
}

void CMainWnd::OnClick(const QString& name) {
  if (name == "BtnStart") {
    m_imageMode = false;
    // The filter is fixed from the boxes before the page with them is left.
    UpdateTypeFilter();
    PrepareDiskList();
    ShowPage(kDiskPage);
  } else if (name == "BtnCreateImageMode") {
    m_imageMode = true;
    PrepareDiskList();
    ShowPage(kDiskPage);
  } else if (name == "BtnScan") {
    // The same button copies in image mode and scans otherwise; the mode was chosen on the start
    // page.
    if (m_imageMode) CreateImage();
    else StartScan();
  } else if (name == "BtnContinueScan") {
    ContinueScan();
  } else if (name == "BtnRecover") {
    // Only the result 1 counts as recovered, so after any other outcome closeEvent still asks
    // about the ticked files.
    if (m_resultsView != nullptr && m_resultsView->RecoverTicked() == 1) m_ticksRecovered = true;
  } else if (name == "BtnPrev") {
    const int page = CurrentPage();
    if (page == kDiskPage) ShowPage(kStartPage);
    else if (page == kFileTypePage) ShowPage(kDiskPage);
    else if (page == kResultsPage && !m_fromFileTypePage) ShowPage(kDiskPage);
  } else if (name == "BtnNext") {
    const int page = CurrentPage();
    if (page == kStartPage) {
      ShowPage(kDiskPage);
    } else if (page == kDiskPage) {
      auto* scan = FindControlAs<QWidget>("BtnScan");
      if (scan != nullptr && !scan->isEnabled()) CMessageBox::Show(kMessageBoxInformation, this, MessageText("MSG1230"));
    } else if (page == kFileTypePage) {
      ShowPage(kResultsPage);
    }
  } else if (name == "BtnLoadImage") {
    AskForImage();
  } else if (name == "BtnCreateImage") {
    CreateImage();
  } else if (name == "BtnSearchLost") {
    SearchLostVolumes();
  } else if (name == "BtnAssist") {
    auto* button = FindControlAs<QWidget>("BtnAssist");
    auto* menu = new CMenuWindow(this);
    menu->SetItemHandler([this](CMenuWindow* from, const QString& item) {
      if (item == "item_about") {
        // The menu is closed first, so that the message box or the closing window does not meet an
        // open menu.
        from->CloseAll(1);
        ShowAbout();
      } else if (item == "item_exit") {
        from->CloseAll(1);
        close();
      } else {
        const int message = item == "item_help" ? kMessageMenuHelp : item == "item_faq" ? kMessageMenuFaq : kMessageMenuSupport;
        KitWindow::PostMessage(from, message);
      }
    });
    menu->Init(button, button->mapToGlobal(QPoint(0, button->height())));
  } else if (name == "closebtn") {
    close();
  } else if (name == "minbtn") {
    showMinimized();
  } else if (name == "maxbtn") {
    ToggleMaximized();
  }
}

// Takes page switches itself instead of leaving them to the base class, which would select the
// page without the buttons, banner and focus that ShowPage sets.
void CMainWnd::Notify(const Notification& notification) {
  const QString name = notification.SenderName();
  const QString& type = notification.type;
  if (type == "windowinit") {
    // The type options are added first, so that RefreshTexts finds the controls complete. The
    // first BuildDiskList then fills m_keptVolumes, with which later device events are compared.
    AddUserTypeOptions();
    RefreshTexts();
    UpdateStartButton();
    UpdateTypeFilter();
    BuildDiskList(ListMode::kBuild);
    ShowPage(kStartPage);
    if (auto* start = FindControlAs<QWidget>("BtnStart")) start->setFocus(Qt::OtherFocusReason);
  } else if (type == "click") {
    OnClick(name);
  } else if (type == "selectchanged") {
    if (name == "TabStart") {
      ShowPage(kStartPage);
    } else if (name == "TabScan") {
      PrepareDiskList();
      ShowPage(kDiskPage);
    } else if (name == "TabRecover") {
      ShowPage(kResultsPage);
    } else if (name == "ChkShowAllDrives") {
      auto* box = FindControlAs<CheckBoxUI>(name);
      m_showAllDrives = box != nullptr && box->isChecked();
      // The whole list is built again, since the choice changes which fixed drives are listed; the
      // image files keep their rows.
      BuildDiskList(ListMode::kBuild);
    } else {
      // What remains is taken for a category or type box, so both the button and the filter are
      // brought up to date.
      UpdateStartButton();
      UpdateTypeFilter();
    }
  } else if (type == "itemselect" && name == "DiskList") {
    ShowDiskInfo(static_cast<int>(notification.wParam));
  } else if (type == "list_item_dbclick" && name == "DiskList") {
    ListElementUI* row = m_disks != nullptr ? m_disks->GetItemAt(static_cast<int>(notification.wParam)) : nullptr;
    if (row == nullptr) return;
    // A double-click on a volume scans it, except in image mode; on a group row it opens or closes
    // the group.
    if (EntryOf(row) != nullptr) {
      if (!m_imageMode) StartScan();
    } else if (CListExUI::Node* node = m_disks->NodeOf(row)) {
      m_disks->ExpandNode(node, !node->open);
    }
  } else if (type == "timer") {
    // Per-control timers come through their delegates.
  } else {
    MainShellWnd::Notify(notification);
  }
}

bool CMainWnd::HandleMessage(int message, qint64, qint64) {
  if (message == kMessageScanFinished) {
    // The first of two steps after a scan: this one lists the files, and the message of the
    // finished search then brings up the page that shows them.
    StartSearch();
    return true;
  }
  if (message == kMessageSearchFinished) {
    ShowResults();
    return true;
  }
  // Handled here and not left to the base class: its RefreshTexts is not virtual, so it would
  // renew its own texts and miss the list and the results.
  if (message == kMessageLanguageChanged) {
    RefreshTexts();
    return true;
  }
  return false;
}

void CMainWnd::keyPressEvent(QKeyEvent* event) {
  // Enter on a disk-list row scans it, as a double-click does; elsewhere Enter and Escape do nothing.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && m_disks != nullptr && m_disks->hasFocus() && CurrentPage() == kDiskPage) {
    // On a group row or an unreadable drive Enter does nothing, but the key is still used up here.
    if (EntryOfRow(m_disks->GetCurSel()) != nullptr) StartScan();
    return;
  }
  MainShellWnd::keyPressEvent(event);
}

void CMainWnd::closeEvent(QCloseEvent* event) {
  // The scan window is modal; the program does not end under it.
  if (m_scanning) {
    event->ignore();
    return;
  }
  // Ticked files that were not recovered are not given up without a word.
  const std::uint64_t ticked = m_resultsView != nullptr ? m_resultsView->Files().TickedFiles() : 0;
  // With 3 ticked files and no recovery since, the question names the 3, and any answer but 1
  // keeps the window open.
  if (ticked != 0 && !m_ticksRecovered &&
      CMessageBox::Show(kMessageBoxConfirm, this, FormatText(CountText("MSG1356", "MSG1357", ticked), {QString::number(ticked)})) != 1) {
    event->ignore();
    return;
  }
  MainShellWnd::closeEvent(event);
}

}  // namespace palisade::ui
