#include "ui/list_ex_ui.h"

#include <QPainter>

#include "ui/kit/kit_window.h"

namespace palisade::ui {

CListExUI::CListExUI(QWidget* parent) : ListUI(parent), m_root(std::make_unique<Node>()) {
  setProperty("kitClass", "ListExUI");
}

CListExUI::~CListExUI() = default;

// A node at level 2 is indented by 6 + 2 * 18 = 42 pixels. The second picture of the expander
// strip stands for an open node, the first for a closed one.
QString CListExUI::RowMarkup(const Node& node) {
  QString markup = QStringLiteral("<x 6>");
  for (int i = 0; i < node.level; ++i) markup += QStringLiteral("<x 18>");
  if (node.level >= 0 && node.level <= 2) {
    markup += node.open ? QStringLiteral("<a><i expand_flag.png 2 1></a>") : QStringLiteral("<a><i expand_flag.png 2 0></a>");
  }
  return markup + node.text;
}

CListExUI::Node* CListExUI::LastDescendant(Node* node) {
  while (!node->children.empty()) node = node->children.back().get();
  return node;
}

CListExUI::Node* CListExUI::NodeOf(const ListElementUI* row) const { return m_nodes.value(row, nullptr); }

// Returns nullptr without filing anything when row is null or the list refuses it; the row then
// still belongs to the caller, as AddNode shows by deleting it.
CListExUI::Node* CListExUI::InsertNode(ListElementUI* row, const QString& text, Node* parent) {
  if (row == nullptr) return nullptr;
  if (parent == nullptr) parent = m_root.get();
  auto node = std::make_unique<Node>();
  node->parent = parent;
  node->level = parent->level + 1;
  node->open = parent == m_root.get();  // top-level rows start open, deeper ones closed
  node->text = text;
  node->row = row;

  // Right after the parent's last descendant; at the top under a root without children.
  int index = 0;
  if (parent != m_root.get() || !parent->children.empty()) {
    const Node* after = LastDescendant(parent);
    // With a parent at row 4 whose last descendant is at row 7, the new row goes to index 8. The
    // root has no row, which is why it needs a case of its own.
    index = after->row != nullptr ? GetItemIndex(after->row) + 1 : 0;
  }
  if (!AddAt(row, index)) return nullptr;
  const bool parentShown = parent == m_root.get() || (parent->row != nullptr && !parent->row->isHidden());
  row->setHidden(!(parent->open && parentShown));

  Node* raw = node.get();
  parent->children.push_back(std::move(node));
  m_nodes.insert(row, raw);
  OnNodeRowMade(raw);
  return raw;
}

CListExUI::Node* CListExUI::AddNode(const QString& text, Node* parent, const QString& rowName) {
  auto* row = new ListElementUI();
  row->SetName(rowName);
  Node* node = InsertNode(row, text, parent);
  if (node == nullptr) {
    delete row;
    return nullptr;
  }
  // The text is set after insertion because the indentation depends on the level that InsertNode
  // works out.
  row->SetColumnText(0, RowMarkup(*node));
  return node;
}

// Children go first, from the back, while their parent still exists. The node is freed at the end,
// so the caller's pointer is dead afterwards; callers walking a children vector must stop or start
// again.
void CListExUI::RemoveNode(Node* node) {
  if (node == nullptr || node == m_root.get()) return;
  while (!node->children.empty()) RemoveNode(node->children.back().get());
  clearSelection();
  if (node->row != nullptr) {
    m_nodes.remove(node->row);
    const int index = GetItemIndex(node->row);
    // The base version is called by name, since this class's RemoveAt would lead back into
    // RemoveNode.
    if (index >= 0) ListUI::RemoveAt(index);
    node->row = nullptr;
  }
  Node* parent = node->parent;
  auto& siblings = parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == node) {
      siblings.erase(it);  // frees the node
      break;
    }
  }
}

// Does nothing for the root, for leaves, for hidden rows or when the state is already as asked.
void CListExUI::ExpandNode(Node* node, bool open) {
  if (node == nullptr || node == m_root.get() || node->open == open || node->children.empty()) return;
  if (node->row == nullptr || node->row->isHidden()) return;
  node->open = open;
  if (dynamic_cast<CListImageTextNodeUI*>(node->row) == nullptr) node->row->SetColumnText(0, RowMarkup(*node));
  const int first = GetItemIndex(node->children.front()->row);
  const int last = GetItemIndex(LastDescendant(node)->row);
  // Rows are visited from top to bottom, so a parent's visibility is settled before its children
  // ask for it. A closed child node keeps its own subtree hidden when its parent opens.
  for (int i = first; i >= 0 && i <= last; ++i) {
    ListElementUI* row = GetItemAt(i);
    const Node* at = NodeOf(row);
    if (at == nullptr) continue;
    const Node* parent = at->parent;
    const bool parentShown = parent->row != nullptr && !parent->row->isHidden();
    row->setHidden(!(parent->open && parentShown));
  }
  doItemsLayout();
}

bool CListExUI::Remove(ListElementUI* element) {
  if (Node* node = NodeOf(element)) {
    RemoveNode(node);
    return true;
  }
  return ListUI::Remove(element);
}

bool CListExUI::RemoveAt(int index) {
  if (Node* node = NodeOf(GetItemAt(index))) {
    RemoveNode(node);
    return true;
  }
  return ListUI::RemoveAt(index);
}

void CListExUI::RemoveAll() {
  m_nodes.clear();
  ListUI::RemoveAll();
  m_root = std::make_unique<Node>();
}

void CListExUI::OnExpanderClicked(ListElementUI* element) {
  Node* node = NodeOf(element);
  if (node == nullptr) return;
  ExpandNode(node, !node->open);
  // The flag is read after ExpandNode, so listeners get the resulting state; a leaf reports the
  // state it had.
  KitWindow::SendNotify(this, QStringLiteral("itemexpand"), GetItemIndex(element), node->open ? 1 : 0);
}

bool CListImageTextNodeUI::HasInterface(const QString& name) const {
  return name == "ListImageTextNodeUI" || name == "ListImageTextElementUI" || name == "ListItem" ||
         ListElementUI::HasInterface(name);
}

CDiskListUI::CDiskListUI(QWidget* parent) : CListExUI(parent) { setProperty("kitClass", "DiskListUI"); }

// The row's first column must be filled before the call, because its text is copied into the node
// here.
CListExUI::Node* CDiskListUI::AddChildNode(Node* parent, CListImageTextNodeUI* row) {
  Node* node = InsertNode(row, row != nullptr ? row->ColumnText(0) : QString(), parent);
  if (node != nullptr) row->SetNode(node);
  return node;
}

void CDiskListUI::SetEmptyText(const QString& text) {
  m_emptyText = text;
  setAccessibleDescription(topLevelItemCount() == 0 ? text : QString());
  viewport()->update();
}

void CDiskListUI::paintEvent(QPaintEvent* event) {
  CListExUI::paintEvent(event);
  setAccessibleDescription(topLevelItemCount() == 0 ? m_emptyText : QString());
  if (topLevelItemCount() != 0 || m_emptyText.isEmpty()) return;
  QPainter painter(viewport());
  painter.setPen(QColor(0x5E, 0x68, 0x73));
  painter.drawText(viewport()->rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
}

}  // namespace palisade::ui
