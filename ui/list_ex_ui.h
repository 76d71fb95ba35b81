#pragma once
// A list whose rows form a tree: every row belongs to a node with a parent, children, a level
// (-1 for the invisible root, 0 for top-level rows) and an open flag. A row is shown only while
// its parent is open and its parent's row is shown. CDiskListUI is the disk list of the main
// window; its rows are CListImageTextNodeUI elements with an image and three text columns.

#include <memory>
#include <vector>

#include "ui/kit/list_ui.h"

namespace palisade::ui {

class CListExUI : public ListUI {
  Q_OBJECT
 public:
  struct Node {
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    int level = -1;
    bool open = true;
    QString text;
    ListElementUI* row = nullptr;
  };

  explicit CListExUI(QWidget* parent = nullptr);
  ~CListExUI() override;

  [[nodiscard]] Node* Root() { return m_root.get(); }
  // Adds a plain text row under parent (nullptr: the root) after the parent's last descendant.
  Node* AddNode(const QString& text, Node* parent = nullptr, const QString& rowName = QString());
  // Removes the node's row and its whole subtree.
  void RemoveNode(Node* node);
  // Opens or closes a node and shows or hides the rows below it.
  void ExpandNode(Node* node, bool open);
  [[nodiscard]] Node* NodeOf(const ListElementUI* row) const;

  bool Remove(ListElementUI* element) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  // The row text of a node: indentation, the expander for levels 0 to 2, then the text.
  [[nodiscard]] static QString RowMarkup(const Node& node);

 protected:
  // Files a ready row as a new node under parent; used by AddNode and by the disk list.
  Node* InsertNode(ListElementUI* row, const QString& text, Node* parent);
  void OnExpanderClicked(ListElementUI* element) override;
  virtual void OnNodeRowMade(Node* node) { (void)node; }

 private:
  [[nodiscard]] static Node* LastDescendant(Node* node);

  std::unique_ptr<Node> m_root;
  QHash<const ListElementUI*, Node*> m_nodes;
};

class CListImageTextNodeUI : public ListElementUI {
 public:
  CListImageTextNodeUI() = default;
  [[nodiscard]] QString ClassName() const override { return QStringLiteral("ListImageTextNodeUI"); }
  [[nodiscard]] bool HasInterface(const QString& name) const override;
  void SetNode(CListExUI::Node* node) { m_node = node; }
  [[nodiscard]] CListExUI::Node* GetNode() const { return m_node; }

 private:
  CListExUI::Node* m_node = nullptr;
};

class CDiskListUI : public CListExUI {
  Q_OBJECT
 public:
  explicit CDiskListUI(QWidget* parent = nullptr);
  // Files a ready row under parent (nullptr: the root); a node under the root starts open.
  Node* AddChildNode(Node* parent, CListImageTextNodeUI* row);
  // What the list says while it has no rows (no drive is there); a screen reader hears it too.
  void SetEmptyText(const QString& text);
  [[nodiscard]] const QString& EmptyText() const { return m_emptyText; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_emptyText;
};

}  // namespace palisade::ui
