/*
 * Feeds the result views through three Qt item models: a type tree, a folder tree and a file
 * table. All three read the same FoundFiles and write ticks back to it; its ticksChanged signal
 * then makes each model announce its check boxes, which is why setData emits no dataChanged
 * itself. The type tree is built once, the folder tree lists a folder when it is opened or
 * searched through, and the table keeps a full row list that it filters and sorts into the shown
 * one.
 */
#include "ui/results/result_models.h"

#include <QColor>
#include <QFont>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "shell/display_text.h"
#include "ui/results/file_icons.h"
#include "ui/texts.h"

namespace palisade::ui::results {

using session::Category;
using session::FoundEntry;

namespace {

// The order of the categories in the type tree; a category missing here would get no row.
constexpr Category kOrder[] = {Category::kPhoto, Category::kAudio, Category::kVideo,
                               Category::kDocument, Category::kArchive, Category::kOthers};

// kOthers, and any value outside the enum, falls out of the switch to the last text.
const char* MessageOf(Category category) {
  switch (category) {
    case Category::kPhoto: return "MSG0807";
    case Category::kAudio: return "MSG0808";
    case Category::kVideo: return "MSG0809";
    case Category::kDocument: return "MSG0810";
    case Category::kArchive: return "MSG0811";
    case Category::kOthers: break;
  }
  return "MSG0812";
}

// Letter case ignored for ASCII; other characters compare by their bytes, which keeps the order
// of UTF-8 text.
int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is the start of the other, the shorter comes first: "ab" before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// lowerNeedle must already be in lower case, since only the text is lowered here: "img" finds
// "My_IMG_1", while "IMG" would find nothing.
bool ContainsNoCase(std::string_view text, std::string_view lowerNeedle) {
  if (lowerNeedle.empty()) return true;
  if (text.size() < lowerNeedle.size()) return false;
  for (std::size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < lowerNeedle.size() &&
           std::tolower(static_cast<unsigned char>(text[i + j])) == static_cast<unsigned char>(lowerNeedle[j])) {
      ++j;
    }
    if (j == lowerNeedle.size()) return true;
  }
  return false;
}

// The word is the text after the last dot, in its own letter case: "a.tar.gz" gives "gz", and a
// name that ends in a dot gives an empty word.
std::string_view TypeWord(const FoundEntry& entry) {
  if (entry.record.IsFolder()) return "folder";
  const std::string_view name = entry.record.Name();
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view("file") : name.substr(dot + 1);
}

QVariant CheckOf(bool ticked) { return ticked ? Qt::Checked : Qt::Unchecked; }

}  // namespace

// ---- type tree ----

TypeTreeModel::TypeTreeModel(FoundFiles& files, QObject* parent) : QAbstractItemModel(parent), m_files(files) {
  const auto& groups = m_files.Groups();
  // Filled below with the category row of each group, so that parent() finds it without a search;
  // -1 stays for a group that gets no row.
  m_rowOfGroup.assign(groups.size(), -1);
  for (Category category : kOrder) {
    CategoryRow row{category, {}};
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
      if (groups[g].category == category && !groups[g].files.empty()) row.groups.push_back(g);
    }
    // Categories without a group get no row. FirstType, StateOfCategory and RefreshChecks count on
    // at least one type under every row.
    if (row.groups.empty()) continue;
    for (int g : row.groups) m_rowOfGroup[g] = static_cast<int>(m_rows.size());
    m_rows.push_back(std::move(row));
  }
  connect(&m_files, &FoundFiles::ticksChanged, this, &TypeTreeModel::RefreshChecks);
}

// The internal id tells the levels apart: 0 for a category, the group number plus one for a type.
// If category row 1 holds groups 4 and 7, its second child gets id 8; parent() turns 8 back into
// group 7 and finds row 1 in m_rowOfGroup.
QModelIndex TypeTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) {
    return row < static_cast<int>(m_rows.size()) ? createIndex(row, 0, quintptr(0)) : QModelIndex();
  }
  if (parent.internalId() != 0) return {};
  const auto& groups = m_rows[parent.row()].groups;
  return row < static_cast<int>(groups.size()) ? createIndex(row, 0, quintptr(groups[row] + 1)) : QModelIndex();
}

QModelIndex TypeTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(m_rowOfGroup[child.internalId() - 1], 0, quintptr(0));
}

int TypeTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(m_rows.size());
  if (parent.internalId() != 0) return 0;
  return static_cast<int>(m_rows[parent.row()].groups.size());
}

// Gives -1 for a category, an invalid index or an index of another model, such as a proxy's.
int TypeTreeModel::GroupOf(const QModelIndex& index) const {
  return index.isValid() && index.model() == this && index.internalId() != 0 ? static_cast<int>(index.internalId() - 1)
                                                                              : -1;
}

QModelIndex TypeTreeModel::FirstType() const { return m_rows.empty() ? QModelIndex() : index(0, 0, index(0, 0)); }

// Compares the counter that FoundFiles::Tick keeps for the group with its size, so no file is
// looked at.
Qt::CheckState TypeTreeModel::StateOfGroup(int group) const {
  const TypeGroup& g = m_files.Groups()[group];
  if (g.ticked == 0) return Qt::Unchecked;
  return g.ticked == g.files.size() ? Qt::Checked : Qt::PartiallyChecked;
}

Qt::CheckState TypeTreeModel::StateOfCategory(int row) const {
  // The parent rule: ticked when every child is, half-ticked when any child is ticked or half.
  bool all = true;
  bool any = false;
  for (int g : m_rows[row].groups) {
    const Qt::CheckState state = StateOfGroup(g);
    all = all && state == Qt::Checked;
    any = any || state != Qt::Unchecked;
  }
  return all ? Qt::Checked : any ? Qt::PartiallyChecked : Qt::Unchecked;
}

QString TypeTreeModel::CategoryText(int row) const {
  std::uint64_t count = 0;
  for (int g : m_rows[row].groups) count += m_files.Groups()[g].files.size();
  return QStringLiteral("%1 (%2)").arg(MessageText(MessageOf(m_rows[row].category))).arg(count);
}

QString TypeTreeModel::GroupText(int group) const {
  const TypeGroup& g = m_files.Groups()[group];
  // A type without an option label is named by its extension in upper case, put into a message
  // template.
  if (g.label.isEmpty()) {
    return FormatText(MessageText("MSG1337"), {QString::fromStdString(g.extension).toUpper(), QString::number(g.files.size())});
  }
  return QStringLiteral("%1 (%2)").arg(g.label).arg(g.files.size());
}

QVariant TypeTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int group = GroupOf(index);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return group < 0 ? CategoryText(index.row()) : GroupText(group);
    case Qt::CheckStateRole:
      return group < 0 ? StateOfCategory(index.row()) : StateOfGroup(group);
    case Qt::DecorationRole:
      return group < 0 ? CategoryIcon(m_rows[static_cast<std::size_t>(index.row())].category)
                       : CategoryIcon(m_files.Groups()[group].category);
    case kGroupRole:
      // A category row answers -1 here.
      return group;
    case kUserDataRole:
      return group < 0 ? QVariant() : QVariant(m_files.Groups()[group].userData);
    default:
      return {};
  }
}

bool TypeTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole) return false;
  // A half-ticked box that is clicked becomes ticked, as every box below it does.
  const bool ticked = value.toInt() != Qt::Unchecked;
  const int group = GroupOf(index);
  if (group >= 0) {
    // The group's file list can be passed by reference, because ticking changes the group's
    // counter but not its files.
    m_files.SetTicked(m_files.Groups()[group].files, ticked);
    return true;
  }
  // The files of all types below are gathered first, so that ticksChanged is emitted once and not
  // once per type.
  std::vector<std::uint32_t> all;
  for (int g : m_rows[index.row()].groups) {
    const auto& files = m_files.Groups()[g].files;
    all.insert(all.end(), files.begin(), files.end());
  }
  m_files.SetTicked(all, ticked);
  return true;
}

Qt::ItemFlags TypeTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// The signal does not say which files changed, so the rows of both levels are announced, for the
// check role alone.
void TypeTreeModel::RefreshChecks() {
  for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
    const QModelIndex category = index(row, 0);
    emit dataChanged(category, category, {Qt::CheckStateRole});
    const int last = static_cast<int>(m_rows[row].groups.size()) - 1;
    emit dataChanged(index(0, 0, category), index(last, 0, category), {Qt::CheckStateRole});
  }
}

// ---- folder tree ----

struct FolderTreeModel::Node {
  // Volume and outside nodes are fixed rows under the hidden root; entry is filled for kFolder
  // nodes only.
  enum class Kind { kFolder, kVolume, kOutside };
  Kind kind = Kind::kFolder;
  FoundEntry entry;
  Node* parent = nullptr;
  // The position in the parent's children. parent() and FindPath build indexes from it, so the two
  // must agree.
  int row = 0;
  bool listed = false;
  // Stays -1 until data() first needs the number; mutable because data() is const.
  mutable std::int64_t count = -1;
  // Held by pointer so that a node's address stays the same while the vector grows: the model
  // indexes carry that address.
  std::vector<std::unique_ptr<Node>> children;
};

FolderTreeModel::FolderTreeModel(FoundFiles& files, QObject* parent)
    : QAbstractItemModel(parent), m_files(files), m_root(std::make_unique<Node>()) {
  // Above the root's folders, the volume itself: its own files are reached there.
  m_root->listed = true;
  auto volume = std::make_unique<Node>();
  volume->kind = Node::Kind::kVolume;
  volume->parent = m_root.get();
  m_root->children.push_back(std::move(volume));
  // This row exists only when some files lie outside the tree. Its count is known at once, and it
  // is marked as listed because it has no folders to fetch.
  if (m_files.Files().size() > m_files.TreeFileCount()) {
    auto outside = std::make_unique<Node>();
    outside->kind = Node::Kind::kOutside;
    outside->parent = m_root.get();
    outside->row = 1;
    outside->listed = true;
    outside->count = static_cast<std::int64_t>(m_files.Files().size() - m_files.TreeFileCount());
    m_root->children.push_back(std::move(outside));
  }
  // The volume was pushed first, so front() is its node. Listing it here lets the view open it
  // without a fetch.
  List(m_root->children.front().get());
  connect(&m_files, &FoundFiles::ticksChanged, this, &FolderTreeModel::RefreshChecks);
}

// Defaulted here, where Node is complete, because unique_ptr needs the full type to delete it.
FolderTreeModel::~FolderTreeModel() = default;

// An invalid index stands for the hidden root, as Qt uses it for the top level.
FolderTreeModel::Node* FolderTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

void FolderTreeModel::List(Node* node) const {
  if (node->listed) return;
  // Set before any return below, so a folder that is too deep or gives no entries is not tried
  // again.
  node->listed = true;
  // A damaged volume may file a folder inside itself: a sane depth ends the tree.
  constexpr std::int32_t kMaxDepth = 64;
  // With a limit of 64, a folder of level 63 gets no children (63 + 1 >= 64), while one of level
  // 62 still does.
  if (node->kind == Node::Kind::kFolder && node->entry.level + 1 >= kMaxDepth) return;
  std::vector<FoundEntry> entries;
  (void)m_files.Result().ListFolder(node->kind == Node::Kind::kVolume ? nullptr : &node->entry, entries);
  for (FoundEntry& entry : entries) {
    if (!entry.record.IsFolder()) continue;
    auto child = std::make_unique<Node>();
    child->entry = std::move(entry);
    child->parent = node;
    // The size before the push is the next free row. Files were skipped above, so the rows have no
    // gaps.
    child->row = static_cast<int>(node->children.size());
    node->children.push_back(std::move(child));
  }
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  Node* node = NodeOf(parent);
  if (column != 0 || row < 0 || !node->listed || row >= static_cast<int>(node->children.size())) return {};
  return createIndex(row, 0, node->children[row].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  Node* up = static_cast<Node*>(child.internalPointer())->parent;
  // Rows directly under the hidden root must report an invalid parent, or the view would see a
  // level that it cannot reach from the top.
  if (up == nullptr || up == m_root.get()) return {};
  return createIndex(up->row, 0, up);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  Node* node = NodeOf(parent);
  return node->listed ? static_cast<int>(node->children.size()) : 0;
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
  Node* node = NodeOf(parent);
  // Folders are listed when opened; until then every folder may have subfolders.
  return node->listed ? !node->children.empty() : true;
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const { return !NodeOf(parent)->listed; }

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
  Node* node = NodeOf(parent);
  if (node->listed) return;
  // Listed first, then the view is told how many rows came.
  List(node);
  const int count = static_cast<int>(node->children.size());
  // A folder without subfolders announces nothing, since 0 to -1 is no valid range for
  // beginInsertRows.
  if (count == 0) return;
  beginInsertRows(parent, 0, count - 1);
  endInsertRows();
}

// Null for the volume row fits ListFolder, where null means the volume itself; the outside row
// also gives null, so IsOutsideRow tells the two apart. The pointer leads into the node and is not
// a copy.
const FoundEntry* FolderTreeModel::FolderOf(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  Node* node = static_cast<Node*>(index.internalPointer());
  return node->kind == Node::Kind::kFolder ? &node->entry : nullptr;
}

bool FolderTreeModel::IsOutsideRow(const QModelIndex& index) const {
  return index.isValid() && static_cast<Node*>(index.internalPointer())->kind == Node::Kind::kOutside;
}

// Follows the path name by name from the volume's row, listing unopened folders through fetchMore
// so that the views learn of the new rows. "/Photos//2020/" is read as "Photos", then "2020"; an
// empty path gives the volume's row, and a name that is not found gives an invalid index.
QModelIndex FolderTreeModel::FindPath(const QString& path) {
  QModelIndex at = VolumeRow();
  for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
    Node* node = NodeOf(at);
    if (!node->listed) fetchMore(at);
    QModelIndex next;
    for (const auto& child : node->children) {
      // When names differ only in letter case, the first child that matches is taken.
      if (QString::fromUtf8(child->entry.record.Name()).compare(part, Qt::CaseInsensitive) == 0) {
        next = createIndex(child->row, 0, child.get());
        break;
      }
    }
    if (!next.isValid()) return {};
    at = next;
  }
  return at;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = static_cast<Node*>(index.internalPointer());
  const FoundFileRecord& record = node->entry.record;
  if (node->kind != Node::Kind::kFolder) {
    // The volume's row is named after it; the other says what its files are.
    if (role == Qt::DecorationRole) return node->kind == Node::Kind::kVolume ? QVariant(VolumeIcon()) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole) return {};
    // Counted when the text is first asked for and then kept, because views ask for it again and
    // again. The outside row has its count from the constructor, so only the volume's row gets
    // past this test.
    if (node->count < 0) node->count = static_cast<std::int64_t>(m_files.Result().CountFiles(nullptr));
    if (node->kind == Node::Kind::kOutside) return FormatText(MessageText("MSG1351"), {QString::number(node->count)});
    return QStringLiteral("%1 (%2)").arg(VolumeName(m_files.Result().GetSource())).arg(node->count);
  }
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      if (node->count < 0) node->count = static_cast<std::int64_t>(m_files.Result().CountFiles(&node->entry));
      return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(record.Name())).arg(node->count);
    }
    case Qt::ToolTipRole:
      return record.deletedFlag != 0 ? FormatText(MessageText("MSG1338"), {QString::fromUtf8(node->entry.Path())})
                                     : QString::fromUtf8(node->entry.Path());
    case Qt::DecorationRole:
      return RecordIcon(record);
    case Qt::FontRole: {
      QFont font;
      font.setItalic(record.deletedFlag != 0);
      return font;
    }
    case Qt::CheckStateRole:
      // This is the folder's own tick from the shared tick set, not a sum over the files below, so
      // a folder here is never half-ticked.
      return CheckOf(m_files.IsTicked(node->entry));
    default:
      return {};
  }
}

bool FolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // FolderOf is null for the volume and outside rows, which flags() leaves without a check box
  // too.
  if (!index.isValid() || role != Qt::CheckStateRole || FolderOf(index) == nullptr) return false;
  m_files.SetFolderTicked(static_cast<Node*>(index.internalPointer())->entry, value.toInt() != Qt::Unchecked);
  return true;
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (FolderOf(index) == nullptr) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;  // ticked in the list
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void FolderTreeModel::RefreshChecks() {
  // Only the listed folders have rows to repaint.
  std::vector<std::pair<QModelIndex, Node*>> open{{QModelIndex(), m_root.get()}};
  // A stack of nodes takes the place of recursion. Children not yet listed are pushed as well, but
  // passed over when popped.
  while (!open.empty()) {
    auto [parentIndex, node] = open.back();
    open.pop_back();
    if (!node->listed || node->children.empty()) continue;
    const int last = static_cast<int>(node->children.size()) - 1;
    emit dataChanged(createIndex(0, 0, node->children[0].get()), createIndex(last, 0, node->children[last].get()),
                     {Qt::CheckStateRole});
    for (const auto& child : node->children) open.emplace_back(createIndex(child->row, 0, child.get()), child.get());
  }
}

// ---- file list ----

FileListModel::FileListModel(FoundFiles& files, QObject* parent) : QAbstractTableModel(parent), m_files(files) {
  connect(&m_files, &FoundFiles::ticksChanged, this, &FileListModel::RefreshChecks);
}

QString FileListModel::ColumnName(int column) {
  // The names follow the column numbers, as the texts in headerData do; a new column needs its
  // place in both arrays.
  static const char* const kNames[kColumnCount] = {"ChkAllListSel", "FileName", "Size", "ModifiedTime",
                                                  "CreatedTime",   "Path",     "Type", "State"};
  return column >= 0 && column < kColumnCount ? QString::fromLatin1(kNames[column]) : QString();
}

// The filter and the sort order carry over from the last listing, since Rebuild applies them
// again. A group number out of range leaves the list empty.
void FileListModel::ShowGroup(int group) {
  beginResetModel();
  m_showsFolder = false;
  m_group = group;
  m_folderEntries.clear();
  m_folderEntries.shrink_to_fit();
  m_all.clear();
  if (group >= 0 && group < static_cast<int>(m_files.Groups().size())) m_all = m_files.Groups()[group].files;
  Rebuild();
  endResetModel();
}

void FileListModel::ShowFolder(const FoundEntry* folder) {
  beginResetModel();
  m_showsFolder = true;
  m_group = -1;
  (void)m_files.Result().ListFolder(folder, m_folderEntries);
  // Subfolders first, then files, each as the scan lists them.
  std::stable_partition(m_folderEntries.begin(), m_folderEntries.end(),
                        [](const FoundEntry& e) { return e.record.IsFolder(); });
  m_all.resize(m_folderEntries.size());
  // In a folder listing these numbers are positions in m_folderEntries, not file numbers of
  // FoundFiles.
  for (std::uint32_t i = 0; i < m_all.size(); ++i) m_all[i] = i;
  Rebuild();
  endResetModel();
}

void FileListModel::ShowAllFiles() { ShowFilesFrom(0); }

// This works because FoundFiles puts the tree's files first and the others after them.
void FileListModel::ShowOutsideFiles() { ShowFilesFrom(m_files.TreeFileCount()); }

void FileListModel::ShowFilesFrom(std::size_t first) {
  beginResetModel();
  m_showsFolder = false;
  m_group = -1;
  m_all.clear();
  for (std::size_t i = first; i < m_files.Files().size(); ++i) m_all.push_back(static_cast<std::uint32_t>(i));
  Rebuild();
  endResetModel();
}

// The numbers in m_rows mean different things depending on m_showsFolder, so the two have to
// change within the same model reset. The row must be in range.
const FoundEntry& FileListModel::EntryAt(int row) const {
  const std::uint32_t at = m_rows[static_cast<std::size_t>(row)];
  return m_showsFolder ? m_folderEntries[at] : m_files.Files()[at];
}

void FileListModel::SetHideDamaged(bool on) {
  // Starts from a copy of the current filter, so that its other settings stay as they are.
  session::FileFilter filter = m_fileFilter;
  filter.hideDamaged = on;
  SetFileFilter(filter);
}

void FileListModel::SetFileFilter(const session::FileFilter& filter) {
  beginResetModel();
  m_fileFilter = filter;
  Rebuild();
  endResetModel();
}

void FileListModel::SetNameFilter(const QString& text) {
  beginResetModel();
  m_filter = text;
  Rebuild();
  endResetModel();
}

// Builds m_rows anew from m_all, which it leaves unchanged, so a loosened filter brings rows back.
// The callers wrap it in a model reset, since any row may move or go.
void FileListModel::Rebuild() {
  const std::string needle = m_filter.toLower().toStdString();
  auto entryOf = [this](std::uint32_t at) -> const FoundEntry& {
    return m_showsFolder ? m_folderEntries[at] : m_files.Files()[at];
  };
  // Folders stay whatever the filter says of files: they lead to the files.
  const auto kept = [this](const FoundFileRecord& record) { return m_fileFilter.Keeps(record); };
  if (needle.empty() && !m_fileFilter.Narrows()) {
    m_rows = m_all;
  } else {
    m_rows.clear();
    const QString lowered = m_filter.toLower();
    // Every byte of a UTF-8 character beyond ASCII is 0x80 or above, so one look at the needle
    // tells whether matching bytes is enough.
    const bool ascii = std::all_of(needle.begin(), needle.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    for (std::uint32_t at : m_all) {
      const FoundFileRecord& record = entryOf(at).record;
      if (!kept(record)) continue;
      const std::string_view name = record.Name();
      // Letters beyond ASCII need Qt's case folding; plain text is matched byte by byte.
      const bool match = needle.empty() || (ascii ? ContainsNoCase(name, needle)
                                                  : QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
                                                        .contains(lowered, Qt::CaseInsensitive));
      if (match) m_rows.push_back(at);
    }
  }
  // A negative column means no sorting: the rows keep the order of m_all.
  if (m_sortColumn < 0) return;
  const int column = m_sortColumn;
  auto less = [&](std::uint32_t x, std::uint32_t y) {
    const FoundEntry& a = entryOf(x);
    const FoundEntry& b = entryOf(y);
    switch (column) {
      case kSize:
        // A folder before a file; sizes as signed numbers.
        if (a.record.IsFolder() != b.record.IsFolder()) return a.record.IsFolder();
        // As a signed number 0xFFFFFFFFFFFFFFFF is -1, so such a size sorts before 0.
        return static_cast<std::int64_t>(a.record.size) < static_cast<std::int64_t>(b.record.size);
      case kName:
        return CompareNoCase(a.record.Name(), b.record.Name()) < 0;
      case kModified:
      case kCreated: {
        // By the times themselves: the texts have no leading zeros, so "10-1" would sort before
        // "9-1". No time comes first.
        const std::uint64_t ta = column == kModified ? a.record.writeTime : a.record.creationTime;
        const std::uint64_t tb = column == kModified ? b.record.writeTime : b.record.creationTime;
        return ta < tb;
      }
      case kPath:
        return CompareNoCase(a.folderPath, b.folderPath) < 0;
      case kType:
        // The word "folder" is compared like an extension, so in ascending order folders stand
        // between "flv" and "gif".
        return CompareNoCase(TypeWord(a), TypeWord(b)) < 0;
      case kState:
        // Ascending order puts intact entries first; within each half the listing order stays.
        return a.record.LooksIntact() && !b.record.LooksIntact();
      default:
        return false;
    }
  };
  if (m_ascending) {
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
  } else {
    // Swapping the arguments, rather than reversing the sorted rows, keeps equal rows in listing
    // order. Negating less would not do, as it would call equal rows less than each other.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](std::uint32_t x, std::uint32_t y) { return less(y, x); });
  }
}

void FileListModel::SortBy(int column, bool ascending) {
  beginResetModel();
  m_sortColumn = column;
  m_ascending = ascending;
  Rebuild();
  endResetModel();
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QString FileListModel::Text(const FoundEntry& entry, int column) const {
  const FoundFileRecord& r = entry.record;
  switch (column) {
    case kName: return QString::fromUtf8(r.Name());
    case kSize: return r.IsFolder() ? QString() : QString::fromStdString(SizeText(r.size));
    case kModified: return DateText(r.writeTime);
    case kCreated: return DateText(r.creationTime);
    case kPath: return entry.folderPath.empty() ? QStringLiteral("/") : QString::fromUtf8(entry.folderPath);
    case kType: {
      const std::string_view word = TypeWord(entry);
      return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
    }
    case kState:
      if (r.IsFolder()) return QString();
      // Reassembly is asked first, so its text is shown whether or not the content looks intact.
      return MessageText(r.IsReassembled() ? "MSG1430" : r.LooksIntact() ? "MSG1318" : "MSG1319");
    default: return QString();
  }
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
  const FoundEntry& entry = EntryAt(index.row());
  if (role == Qt::CheckStateRole && index.column() == kCheck) return CheckOf(m_files.IsTicked(entry));
  if (role == Qt::DisplayRole) return index.column() == kCheck ? QVariant() : QVariant(Text(entry, index.column()));
  if (role == Qt::AccessibleTextRole) {
    // The check column has no text of its own, so its box is announced by the file's name.
    return index.column() == kCheck ? Text(entry, kName) : Text(entry, index.column());
  }
  if (role == Qt::DecorationRole && index.column() == kName) return RecordIcon(entry.record);
  if (role == Qt::ForegroundRole && index.column() == kState && !entry.record.LooksIntact() && !entry.record.IsFolder()) {
    return QColor(0xB3, 0x4F, 0x00);  // the damaged orange, 4.5:1 on white
  }
  if (role == Qt::TextAlignmentRole && index.column() == kSize) return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
  static const char* const kTexts[kColumnCount] = {"", "MSG1310", "MSG1311", "MSG1312", "MSG1313", "MSG1314", "MSG1315", "MSG1316"};
  // The check column shows no heading, but assistive tools still get a text for it.
  if (section == kCheck) return role == Qt::AccessibleTextRole ? MessageText("MSG1317") : QString();
  return section >= 0 && section < kColumnCount ? MessageText(kTexts[section]) : QVariant();
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != kCheck) return false;
  m_files.SetEntryTicked(EntryAt(index.row()), value.toInt() != Qt::Unchecked);
  return true;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kCheck) f |= Qt::ItemIsUserCheckable;
  return f;
}

Qt::CheckState FileListModel::ShownState() const {
  // The counter covers the whole type, so it may answer only while no filter hides rows. In other
  // cases the shown rows are counted: 1 ticked of 3 gives PartiallyChecked.
  if (!m_showsFolder && m_filter.isEmpty() && !m_fileFilter.Narrows() && m_group >= 0) {
    // A whole type: its counter answers without a look at every row.
    const TypeGroup& g = m_files.Groups()[static_cast<std::size_t>(m_group)];
    if (g.ticked == 0) return Qt::Unchecked;
    return g.ticked == g.files.size() ? Qt::Checked : Qt::PartiallyChecked;
  }
  std::size_t ticked = 0;
  for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) ticked += m_files.IsTicked(EntryAt(row)) ? 1 : 0;
  // Tested before the comparison with the size, so that an empty list is Unchecked and 0 == 0 does
  // not make it Checked.
  if (ticked == 0) return Qt::Unchecked;
  return ticked == m_rows.size() ? Qt::Checked : Qt::PartiallyChecked;
}

// Rows are collected before any tick is made. Outside a folder listing the row numbers already are
// file numbers; inside one, IndexOf maps each file, and a file that FoundFiles does not hold is
// skipped. A shown folder takes everything below it along.
void FileListModel::SetAllShown(bool ticked) {
  std::vector<std::uint32_t> files;
  std::vector<const FoundEntry*> folders;
  for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
    const FoundEntry& entry = EntryAt(row);
    if (!m_showsFolder) {
      files.push_back(m_rows[static_cast<std::size_t>(row)]);
    } else if (entry.record.IsFolder()) {
      folders.push_back(&entry);
    } else if (const std::int64_t at = m_files.IndexOf(entry.record); at >= 0) {
      files.push_back(static_cast<std::uint32_t>(at));
    }
  }
  for (const FoundEntry* folder : folders) m_files.SetFolderTicked(*folder, ticked);
  m_files.SetTicked(files, ticked);
}

void FileListModel::RefreshChecks() {
  // Without rows the last index would be row -1, so nothing is emitted. Only the check column is
  // announced, since ticks change no other cell.
  if (!m_rows.empty()) emit dataChanged(index(0, kCheck), index(static_cast<int>(m_rows.size()) - 1, kCheck), {Qt::CheckStateRole});
}

}  // namespace palisade::ui::results
