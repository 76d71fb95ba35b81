#include "ui/results/results_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

#include "shell/display_text.h"
#include "ui/kit/skin_archive.h"
#include "ui/kit/wrap_layout.h"
#include "ui/recovery/recovery_flow.h"
#include "ui/texts.h"

namespace palisade::ui::results {

namespace {

// Space ticks the current row of a list or tree, wherever the keyboard focus sits on it.
class SpaceTicks : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space) return false;
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    if (view == nullptr || !view->currentIndex().isValid()) return false;
    // The tick box sits in column 0, while the current cell may be in another column, so the row's
    // first cell is looked up.
    const QModelIndex box = view->currentIndex().siblingAtColumn(0);
    const bool ticked = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // A half-ticked row counts as not ticked, so Space first ticks it fully and a second press
    // clears it.
    view->model()->setData(box, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    // True swallows the key, so the view does not also react to Space.
    return true;
  }
};

// Enter on a list row: a folder opens in the folder tree, a file is previewed.
class EnterOpens : public QObject {
 public:
  EnterOpens(QObject* parent, std::function<void()> open) : QObject(parent), m_open(std::move(open)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The main Return key and the keypad's Enter have separate key codes, so both are tested.
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    m_open();
    return true;
  }

 private:
  std::function<void()> m_open;
};

void Name(QWidget* widget, const QString& name, const QString& accessible) {
  widget->setObjectName(name);
  widget->setAccessibleName(accessible);
}

}  // namespace

ResultsView::ResultsView(session::ScanResult& result, session::TickSet& ticks,
                         const std::set<session::Category>& categories, QWidget* parent,
                         const FoundFiles::OptionTicked& optionTicked)
    : QWidget(parent), m_files(std::make_unique<FoundFiles>(result, ticks, categories, optionTicked)) {
  setObjectName(QStringLiteral("ResultsView"));
  setStyleSheet(SkinStyleSheet());
  m_typeModel = new TypeTreeModel(*m_files, this);
  m_folderModel = new FolderTreeModel(*m_files, this);
  m_listModel = new FileListModel(*m_files, this);
  auto* space = new SpaceTicks(this);

  m_typeTree = new QTreeView;
  m_typeTree->setObjectName(QStringLiteral("TypeTree"));
  m_typeTree->setModel(m_typeModel);
  m_typeTree->setHeaderHidden(true);
  m_typeTree->expandAll();
  m_typeTree->installEventFilter(space);

  m_diskTree = new QTreeView;
  m_diskTree->setObjectName(QStringLiteral("DiskTree"));
  m_diskTree->setModel(m_folderModel);
  m_diskTree->setHeaderHidden(true);
  m_diskTree->expand(m_folderModel->VolumeRow());  // the root's folders show at once
  m_diskTree->installEventFilter(space);

  m_tabs = new QTabWidget;
  m_tabs->setObjectName(QStringLiteral("ResultTabs"));
  m_tabs->addTab(m_typeTree, QString());
  m_tabs->addTab(m_diskTree, QString());

  m_checkAll = new QCheckBox;
  m_checkAll->setObjectName(QStringLiteral("ChkAllListSel"));
  m_checkAll->setTristate(true);
  m_search = new QLineEdit;
  m_search->setObjectName(QStringLiteral("SearchName"));
  m_search->setClearButtonEnabled(true);
  m_hideDamaged = new QCheckBox;
  m_hideDamaged->setObjectName(QStringLiteral("ChkHideDamaged"));
  m_originLabel = new QLabel;
  m_originLabel->setObjectName(QStringLiteral("LblOrigin"));
  m_origin = new QComboBox;
  m_origin->setObjectName(QStringLiteral("ComboOrigin"));
  m_origin->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (int i = 0; i < 3; ++i) m_origin->addItem(QString());
  // Sizes in MB (0 is "any"), days as the list shows them.
  const auto sizeBox = [](const char* name) {
    auto* box = new QDoubleSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setDecimals(2);
    box->setRange(0, 16.0 * 1024 * 1024);
    box->setSuffix(QStringLiteral(" MB"));
    box->setKeyboardTracking(false);
    // As wide as a size of a card needs, not as the largest value allowed.
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000000.00 MB")) + 36);
    return box;
  };
  m_minSize = sizeBox("MinSize");
  m_maxSize = sizeBox("MaxSize");
  m_sizeLabel = new QLabel;
  m_sizeLabel->setObjectName(QStringLiteral("LblSizeRange"));
  m_sizeTo = new QLabel;
  m_sizeTo->setObjectName(QStringLiteral("LblSizeTo"));
  m_dateRange = new QCheckBox;
  m_dateRange->setObjectName(QStringLiteral("ChkDateRange"));
  const auto dayBox = [](const char* name) {
    auto* box = new QDateEdit;
    box->setObjectName(QString::fromLatin1(name));
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    box->setCalendarPopup(true);
    box->setEnabled(false);
    return box;
  };
  m_fromDay = dayBox("FromDay");
  m_toDay = dayBox("ToDay");
  m_dateTo = new QLabel;
  m_dateTo->setObjectName(QStringLiteral("LblDateTo"));
  {
    // The days offered at first: those of the found files, so that ticking the box hides none.
    std::uint64_t first = UINT64_MAX, last = 0;
    for (const session::FoundEntry& entry : m_files->Files()) {
      if (entry.record.IsFolder() || entry.record.writeTime == 0) continue;
      first = std::min(first, entry.record.writeTime);
      last = std::max(last, entry.record.writeTime);
    }
    const auto date = [](std::uint64_t time) {
      const std::optional<session::Day> day = session::DayOfFileTime(time);
      return day ? QDate(day->year, static_cast<int>(day->month), static_cast<int>(day->day)) : QDate::currentDate();
    };
    m_fromDay->setDate(first == UINT64_MAX ? QDate::currentDate() : date(first));
    m_toDay->setDate(last == 0 ? QDate::currentDate() : date(last));
  }


  m_list = new QTableView;
  m_list->setObjectName(QStringLiteral("FileList"));
  m_list->setModel(m_listModel);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab leaves the list for the next control instead of walking its cells.
  m_list->setTabKeyNavigation(false);
  m_list->setShowGrid(false);
  m_list->setWordWrap(false);
  m_list->setTextElideMode(Qt::ElideRight);
  m_list->verticalHeader()->hide();
  // A fixed row height: the view never measures a million rows.
  m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_list->verticalHeader()->setDefaultSectionSize(24);
  m_list->horizontalHeader()->setSectionsClickable(true);
  m_list->horizontalHeader()->setSortIndicatorShown(false);
  // The name takes what the other columns, sized to their contents, leave; the user may still
  // drag them. (The contents are measured over the first rows only: a million rows stay cheap.)
  QHeaderView* header = m_list->horizontalHeader();
  header->setStretchLastSection(false);
  header->setResizeContentsPrecision(200);
  header->setMinimumSectionSize(28);
  for (int column = 0; column < kColumnCount; ++column) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  m_list->setColumnWidth(kCheck, 28);
  // The name stretches over the room left; where there is none it keeps its whole width and the
  // list scrolls sideways rather than cutting names.
  m_list->viewport()->installEventFilter(this);
  connect(m_listModel, &QAbstractItemModel::modelReset, this, [this] { FitNameColumn(); }, Qt::QueuedConnection);
  m_list->installEventFilter(space);
  m_list->installEventFilter(new EnterOpens(this, [this] { OpenCurrent(); }));

  m_info = new QLabel;
  Name(m_info, QStringLiteral("SelectedFileInfo"), QString());
  m_recover = new QPushButton;
  m_recover->setObjectName(QStringLiteral("BtnRecover"));

  // The switches over the list wrap to as many lines as the pane's width needs, so no text is cut
  // in any language; the name search has the line above the list (in the order Tab takes).
  auto* top = new QHBoxLayout;
  top->addWidget(m_search, 1);
  m_filters = new QWidget;
  m_filters->setObjectName(QStringLiteral("ResultFilters"));
  auto* filters = new WrapBox(m_filters);
  filters->setSpacing(14);
  filters->lineGap = 4;
  filters->addWidget(m_checkAll);
  filters->addWidget(m_hideDamaged);
  // A label and its fields stay on one line.
  const auto group = [](std::initializer_list<QWidget*> parts) {
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    for (QWidget* part : parts) line->addWidget(part);
    return box;
  };
  filters->addWidget(group({m_originLabel, m_origin}));
  filters->addWidget(group({m_sizeLabel, m_minSize, m_sizeTo, m_maxSize}));
  filters->addWidget(group({m_dateRange, m_fromDay, m_dateTo, m_toDay}));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_info, 1);
  bottom->addWidget(m_recover);
  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(m_filters);
  rightLayout->addLayout(top);
  rightLayout->addWidget(m_list, 1);
  rightLayout->addLayout(bottom);
  // The tabs are never scrolled nor cut: the left pane is as wide as they and the type tree's
  // rows need (FitTypePane), the list takes the rest.
  m_tabs->setUsesScrollButtons(false);
  m_tabs->setElideMode(Qt::ElideNone);
  m_splitter = new QSplitter;
  m_splitter->setChildrenCollapsible(false);
  m_splitter->addWidget(m_tabs);
  m_splitter->addWidget(right);
  m_splitter->setStretchFactor(0, 0);
  m_splitter->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_splitter);
  // From the tab bar, not the tab widget: the trees lie inside the widget, and an order from a
  // widget to its own child splits the focus chain into rings that Tab never leaves.
  setTabOrder(m_tabs->tabBar(), m_typeTree);
  setTabOrder(m_typeTree, m_diskTree);
  setTabOrder(m_diskTree, m_checkAll);
  setTabOrder(m_checkAll, m_hideDamaged);
  setTabOrder(m_hideDamaged, m_origin);
  setTabOrder(m_origin, m_minSize);
  setTabOrder(m_minSize, m_maxSize);
  setTabOrder(m_maxSize, m_dateRange);
  setTabOrder(m_dateRange, m_fromDay);
  setTabOrder(m_fromDay, m_toDay);
  setTabOrder(m_toDay, m_search);
  setTabOrder(m_search, m_list);
  setTabOrder(m_list, m_recover);

  connect(m_typeTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) { ShowType(index); });
  connect(m_diskTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) { ShowFolder(index); });
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) {
    if (tab == 1 && !m_diskTree->currentIndex().isValid()) {
      m_diskTree->setCurrentIndex(m_folderModel->index(0, 0));
      if (!m_diskTree->currentIndex().isValid()) ShowFolder({});
    } else if (tab == 0) {
      ShowType(m_typeTree->currentIndex());
    }
  });
  connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, &ResultsView::ClickHeader);
  connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { emit currentEntryChanged(); });
  connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { OpenCurrent(); });
  // Any change of the box (a click, Space, or an assistive tool's toggle) ticks or unticks the
  // shown rows; the box itself is then set to what the rows are.
  connect(m_checkAll, &QCheckBox::stateChanged, this, &ResultsView::OnCheckAllClicked);
  connect(m_search, &QLineEdit::textChanged, this, &ResultsView::SearchAll);
  connect(m_origin, &QComboBox::currentIndexChanged, this, &ResultsView::ApplyFilter);
  for (QCheckBox* box : {m_hideDamaged, m_dateRange}) {
    connect(box, &QCheckBox::toggled, this, &ResultsView::ApplyFilter);
  }
  for (QDoubleSpinBox* box : {m_minSize, m_maxSize}) connect(box, &QDoubleSpinBox::valueChanged, this, &ResultsView::ApplyFilter);
  for (QDateEdit* box : {m_fromDay, m_toDay}) connect(box, &QDateEdit::dateChanged, this, &ResultsView::ApplyFilter);
  connect(m_files.get(), &FoundFiles::ticksChanged, this, &ResultsView::UpdateTickTexts);
  connect(m_recover, &QPushButton::clicked, this, &ResultsView::recoverRequested);
  // A page that does nothing else with the request runs the recover command itself.
  connect(this, &ResultsView::recoverRequested, this, [this] {
    if (m_runsRecovery) (void)RecoverTicked();
  });

  RefreshTexts();
  // The first type of the first shown category, and its first file.
  m_typeTree->setCurrentIndex(m_typeModel->FirstType());
  if (m_listModel->rowCount() > 0) m_list->setCurrentIndex(m_listModel->index(0, kName));
  UpdateTickTexts();
}

ResultsView::~ResultsView() = default;

void ResultsView::FitNameColumn() {
  QHeaderView* header = m_list->horizontalHeader();
  int others = 0;
  for (int column = 0; column < kColumnCount; ++column) {
    if (column != kName) others += header->sectionSize(column);
  }
  // The widest of the first rows' names (with the icon and the cell's margins), as the other
  // columns measure theirs.
  const QFontMetrics metrics(m_list->font());
  int nameWidth = header->sectionSizeHint(kName);
  for (int row = 0; row < std::min(m_listModel->rowCount(), 200); ++row) {
    const QString name = m_listModel->index(row, kName).data().toString();
    nameWidth = std::max(nameWidth, metrics.horizontalAdvance(name) + m_list->iconSize().width() + 24);
  }
  const bool room = others + nameWidth <= m_list->viewport()->width();
  const auto mode = room ? QHeaderView::Stretch : QHeaderView::ResizeToContents;
  if (header->sectionResizeMode(kName) != mode) header->setSectionResizeMode(kName, mode);
}

bool ResultsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_list->viewport() && event->type() == QEvent::Resize) FitNameColumn();
  return QWidget::eventFilter(watched, event);
}

void ResultsView::RefreshTexts() {
  Name(m_typeTree, m_typeTree->objectName(), MessageText("MSG1301"));
  Name(m_diskTree, m_diskTree->objectName(), MessageText("MSG1302"));
  Name(m_tabs, m_tabs->objectName(), MessageText("MSG1306"));
  m_tabs->setTabText(0, MessageText("MSG1301"));
  m_tabs->setTabText(1, MessageText("MSG1302"));
  m_checkAll->setText(MessageText("MSG1303"));
  Name(m_checkAll, m_checkAll->objectName(), m_checkAll->text());
  Name(m_search, m_search->objectName(), MessageText("MSG1304"));
  m_search->setPlaceholderText(MessageText("MSG1304"));
  m_hideDamaged->setText(MessageText("MSG1360"));
  Name(m_hideDamaged, m_hideDamaged->objectName(), m_hideDamaged->text());
  m_originLabel->setText(MessageText("MSG1373"));
  for (const auto& [row, key] : {std::pair{0, "MSG1374"}, std::pair{1, "MSG1364"}, std::pair{2, "MSG1375"}}) {
    m_origin->setItemText(row, MessageText(key));
  }
  Name(m_origin, m_origin->objectName(), MessageText("MSG1373"));
  m_sizeLabel->setText(MessageText("MSG1365"));
  m_sizeTo->setText(MessageText("MSG1366"));
  m_dateTo->setText(MessageText("MSG1366"));
  m_dateRange->setText(MessageText("MSG1367"));
  Name(m_dateRange, m_dateRange->objectName(), m_dateRange->text());
  for (QDoubleSpinBox* box : {m_minSize, m_maxSize}) box->setSpecialValueText(MessageText("MSG1368"));
  Name(m_minSize, m_minSize->objectName(), MessageText("MSG1369"));
  Name(m_maxSize, m_maxSize->objectName(), MessageText("MSG1370"));
  Name(m_fromDay, m_fromDay->objectName(), MessageText("MSG1371"));
  Name(m_toDay, m_toDay->objectName(), MessageText("MSG1372"));

  Name(m_list, m_list->objectName(), MessageText("MSG1305"));
  m_recover->setText(MessageText("MSG1307"));
  Name(m_recover, m_recover->objectName(), m_recover->text());
  // The column headers and the state column are read from the language as they are drawn.
  FitTypePane();
  emit m_listModel->headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
  if (m_listModel->rowCount() > 0) {
    emit m_listModel->dataChanged(m_listModel->index(0, 0), m_listModel->index(m_listModel->rowCount() - 1, kColumnCount - 1));
  }
  UpdateTickTexts();
}

session::FileFilter ResultsView::FilterShown() const {
  session::FileFilter filter;
  filter.hideDamaged = m_hideDamaged->isChecked();
  filter.origin = static_cast<session::FileOrigin>(std::clamp(m_origin->currentIndex(), 0, 2));
  const auto bytes = [](double megabytes) { return static_cast<std::uint64_t>(std::llround(megabytes * 1024 * 1024)); };
  if (m_minSize->value() > 0) filter.minBytes = bytes(m_minSize->value());
  if (m_maxSize->value() > 0) filter.maxBytes = bytes(m_maxSize->value());
  if (m_dateRange->isChecked()) {
    const auto day = [](const QDate& date) {
      return session::Day{date.year(), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())};
    };
    filter.fromDay = day(m_fromDay->date());
    filter.toDay = day(m_toDay->date());
  }
  return filter;
}

void ResultsView::ApplyFilter() {
  m_fromDay->setEnabled(m_dateRange->isChecked());
  m_toDay->setEnabled(m_dateRange->isChecked());
  const session::FileFilter filter = FilterShown();
  if (filter == m_listModel->GetFileFilter()) return;
  m_listModel->SetFileFilter(filter);
  UpdateTickTexts();
  emit filterChanged(filter);
}

void ResultsView::SetFileFilter(const session::FileFilter& filter) {
  {
    const QSignalBlocker a(m_hideDamaged), b(m_origin), c(m_minSize), d(m_maxSize), e(m_dateRange), f(m_fromDay),
        g(m_toDay);
    m_hideDamaged->setChecked(filter.hideDamaged);
    m_origin->setCurrentIndex(static_cast<int>(filter.origin));
    m_minSize->setValue(filter.minBytes ? static_cast<double>(*filter.minBytes) / (1024 * 1024) : 0);
    m_maxSize->setValue(filter.maxBytes ? static_cast<double>(*filter.maxBytes) / (1024 * 1024) : 0);
    m_dateRange->setChecked(filter.fromDay || filter.toDay);
    if (filter.fromDay) m_fromDay->setDate(QDate(filter.fromDay->year, static_cast<int>(filter.fromDay->month), static_cast<int>(filter.fromDay->day)));
    if (filter.toDay) m_toDay->setDate(QDate(filter.toDay->year, static_cast<int>(filter.toDay->month), static_cast<int>(filter.toDay->day)));
  }
  ApplyFilter();
}

void ResultsView::FitTypePane() {
  // The widest of the trees' shown rows (indentation, box, icon and text), or the tabs, whichever
  // is wider; the splitter keeps the pane at least that wide.
  int rows = 0;
  for (QTreeView* tree : {m_typeTree, m_diskTree}) {
    if (tree->model()->rowCount() == 0) continue;
    const int scrollBar = tree->verticalScrollBar()->sizeHint().width();
    rows = std::max(rows, static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0) + 2 * tree->frameWidth() + scrollBar);
  }
  const int tabs = m_tabs->tabBar()->sizeHint().width() + 4;
  const int width = std::min(std::max({tabs, rows, 160}), 360);
  m_tabs->setMinimumWidth(width);
  QList<int> sizes = m_splitter->sizes();
  if (sizes.size() == 2 && sizes[0] < width) {
    const int total = sizes[0] + sizes[1];
    m_splitter->setSizes({width, std::max(0, total - width)});
  }
  // The search box holds its hint whole, beside the clear button.
  const QFontMetrics metrics(m_search->font());
  m_search->setMinimumWidth(metrics.horizontalAdvance(m_search->placeholderText()) + 48);
}

void ResultsView::SearchAll(const QString& text) {
  // A search looks through every found file, wherever it lies; cleared, the list shows the type
  // or folder picked in the tree again.
  if (!text.isEmpty() && !m_searching) {
    m_searching = true;
    m_listModel->ShowAllFiles();
  }
  m_listModel->SetNameFilter(text);
  if (text.isEmpty() && m_searching) {
    m_searching = false;
    if (m_tabs->currentIndex() == 1) ShowFolder(m_diskTree->currentIndex());
    else ShowType(m_typeTree->currentIndex());
  }
  UpdateTickTexts();
}

void ResultsView::ShowType(const QModelIndex& index) {
  if (m_searching) {
    m_search->clear();  // picking a type ends the search and shows that type
    return;
  }
  // A category row fills nothing; its types do.
  const int group = m_typeModel->GroupOf(index);
  if (group < 0 && index.isValid()) return;
  m_listModel->ShowGroup(group);
  UpdateTickTexts();
}

void ResultsView::ShowFolder(const QModelIndex& index) {
  if (m_searching) {
    m_search->clear();
    return;
  }
  m_folderViewUsed = true;
  if (m_folderModel->IsOutsideRow(index)) m_listModel->ShowOutsideFiles();
  else m_listModel->ShowFolder(m_folderModel->FolderOf(index));
  UpdateTickTexts();
}

void ResultsView::ClickHeader(int column) {
  // The tick column has no order, and the range test protects the array index below.
  if (column == kCheck || column < 0 || column >= kColumnCount) return;
  int& state = m_sortState[static_cast<std::size_t>(column)];
  const bool textFirst = column == kName || column == kType || column == kPath || column == kState;
  if (textFirst) {
    // The first click gives 1 and later ones alternate: 0, 1, -1, 1. The other columns run 0, -1,
    // 1, -1, so size starts with the largest.
    state = state == 1 ? -1 : 1;
  } else {
    state = state == -1 ? 1 : -1;
  }
  for (int other = 0; other < kColumnCount; ++other) {
    // Forgetting the other columns makes a return start afresh: name at 1, then a click on size
    // gives size -1 and name 0, and the next click on name gives 1 again.
    if (other != column) m_sortState[static_cast<std::size_t>(other)] = 0;
  }
  m_list->horizontalHeader()->setSortIndicatorShown(true);
  // The arrow is set from the stored state, so it agrees with the order passed to SortBy.
  m_list->horizontalHeader()->setSortIndicator(column, state == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
  m_listModel->SortBy(column, state == 1);
  UpdateTickTexts();
}

void ResultsView::OpenCurrent() {
  const session::FoundEntry* entry = CurrentEntry();
  if (entry == nullptr) return;
  if (!entry->record.IsFolder()) {
    emit currentEntryChanged();  // the preview shows it (again)
    return;
  }
  const QModelIndex folder = m_folderModel->FindPath(QString::fromStdString(entry->Path()));
  // A folder the tree does not hold changes nothing, and the current tab stays.
  if (!folder.isValid()) return;
  // The switch runs the tab handler, which on a first visit makes the top row current; the wanted
  // folder replaces it below.
  m_tabs->setCurrentWidget(m_diskTree);
  for (QModelIndex above = folder.parent(); above.isValid(); above = above.parent()) m_diskTree->expand(above);
  // This change of current row refills the list through ShowFolder, so the row count tested below
  // is that of the opened folder.
  m_diskTree->setCurrentIndex(folder);
  m_diskTree->scrollTo(folder);
  if (m_listModel->rowCount() > 0) m_list->setCurrentIndex(m_listModel->index(0, kName));
}

const session::FoundEntry* ResultsView::CurrentEntry() const {
  const QModelIndex index = m_list->currentIndex();
  // The pointer leads to the entry the model refers to, so the caller must not delete it.
  return index.isValid() ? &m_listModel->EntryAt(index.row()) : nullptr;
}

int ResultsView::RecoverTicked() {
  // With nothing ticked no window opens, and the caller gets the same 0 as when the user backs
  // out.
  if (m_files->TickedFiles() == 0) return 0;
  // The items depend on the layout, so the flow gets a function to call with one instead of a
  // ready list.
  RecoveryFlow flow(this, m_files->Result(), [this](session::Layout layout) { return m_files->RecoveryItems(layout); },
                    m_folderViewUsed);
  return flow.Run();
}

void ResultsView::OnCheckAllClicked() {
  // Clicked while half-ticked or unticked: tick every shown row; while ticked: untick them.
  const bool tick = m_listModel->ShownState() != Qt::Checked;
  m_listModel->SetAllShown(tick);
  UpdateTickTexts();
}

void ResultsView::UpdateTickTexts() {
  const Qt::CheckState shown = m_listModel->rowCount() == 0 ? Qt::Unchecked : m_listModel->ShownState();
  {
    const QSignalBlocker quiet(m_checkAll);
    m_checkAll->setCheckState(shown);
  }
  const std::uint64_t count = m_files->TickedFiles();
  m_recover->setEnabled(count != 0);
  if (count == 0) {
    m_info->setText(MessageText("MSG0803"));
  } else {
    // "Selected: %s in %d files", or "... in 1 file"
    m_info->setText(FormatText(CountText("MSG0804", "MSG1235", count),
                               {QString::fromStdString(SizeText(m_files->TickedBytes())), QString::number(count)}));
  }
  m_info->setAccessibleName(m_info->text());
  emit selectionChanged(m_info->text(), count != 0);
}

// Hidden widgets are still updated by UpdateTickTexts, so they are current when shown again.
void ResultsView::SetFooterVisible(bool on) {
  m_info->setVisible(on);
  m_recover->setVisible(on);
}

}  // namespace palisade::ui::results
