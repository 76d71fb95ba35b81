/*
 * Turns a layout file of the skin archive into live widgets inside a KitWindow's frame. The XML is
 * first parsed completely into LayoutNode objects, so a broken file changes nothing in the window.
 * Window attributes and fonts are applied next, then BuildChildren and BuildControl call each
 * other down the tree. A control gets its name and attributes, is registered with the window,
 * receives its children and only then joins its container.
 */
#include "ui/kit/layout_builder.h"

#include <QLayout>

#include <functional>
#include <QXmlStreamReader>

#include "ui/kit/controls.h"
#include "ui/kit/kit_window.h"
#include "ui/kit/list_ui.h"
#include "ui/kit/skin_archive.h"
#include "ui/kit/wrap_layout.h"

namespace palisade::ui {
namespace {

// Includes within includes end here: a layout that includes itself must not recurse forever.
constexpr int kMaxIncludeDepth = 8;

// Expects the reader on a start element and leaves it on the matching end element, which lets the
// caller's loop go on to the next sibling. The loop ends alike at the closing tag and on an error,
// hence the hasError check. Text between tags is dropped.
bool ParseNode(QXmlStreamReader& reader, LayoutNode& node) {
  node.tag = reader.name().toString();
  // Attribute names are lowered, so lookups and comparisons must use lower case; tags and values
  // keep their case.
  for (const QXmlStreamAttribute& attribute : reader.attributes())
    node.attributes.push_back({attribute.name().toString().toLower(), attribute.value().toString()});
  while (reader.readNextStartElement()) {
    LayoutNode child;
    if (!ParseNode(reader, child)) return false;
    node.children.push_back(std::move(child));
  }
  return !reader.hasError();
}

}  // namespace

QString LayoutNode::Attribute(const QString& name) const {
  for (const auto& [key, value] : attributes) {
    if (key == name) return value;
  }
  // A missing attribute looks the same as an empty one, and toInt() on it gives 0.
  return {};
}

bool ParseLayout(const QByteArray& xml, LayoutNode& root) {
  QXmlStreamReader reader(xml);
  if (!reader.readNextStartElement()) return false;
  return ParseNode(reader, root) && !reader.hasError();
}

bool LayoutBuilder::Build(const QString& file) {
  LayoutNode root;
  const QByteArray xml = SkinArchive::Instance().File(file);
  // An empty file counts as missing.
  if (xml.isEmpty() || !ParseLayout(xml, root)) return false;
  if (root.tag == "Window") {
    ApplyWindowAttributes(root);
    BuildChildren(root, m_window->Frame(), 0);
  } else {
    // A root other than Window becomes a single control in the frame, and the window's own
    // attributes stay as they were. The result is true even if its tag gives no control.
    BuildControl(root, m_window->Frame(), 0);
  }
  return true;
}

void LayoutBuilder::ApplyWindowAttributes(const LayoutNode& node) {
  for (const auto& [name, value] : node.attributes) {
    // A size of "800,600" splits into two parts and gives 800 x 600; with any other number of
    // parts it is ignored.
    const QStringList parts = value.split(',');
    if (name == "size" && parts.size() == 2) {
      m_window->m_layoutSize = QSize(parts[0].toInt(), parts[1].toInt());
    } else if (name == "caption") {
      m_window->m_captionHeight = ParseMargins(value).bottom();
    } else if (name == "sizebox") {
      m_window->m_sizeBox = ParseMargins(value);
    } else if (name == "roundcorner") {
      m_window->m_roundCorner = parts.value(0).toInt();
    } else if (name == "mininfo" && parts.size() == 2) {
      m_window->m_minimumSize = QSize(parts[0].toInt(), parts[1].toInt());
    } else if (name == "bkcolor") {
      m_window->setProperty("kitBkColor", ParseKitColor(value));
    } else if (name == "captioncolor") {
      m_window->setProperty("kitCaptionColor", ParseKitColor(value));
    } else if (name == "bordercolor") {
      m_window->setProperty("kitBorderColor", ParseKitColor(value));
    }
  }
  for (const LayoutNode& child : node.children) {
    if (child.tag != "Font") continue;
    KitFont font;
    font.family = child.Attribute("name");
    // A size that is missing, zero, negative or not a number becomes 12 pixels.
    font.pixelSize = child.Attribute("size").toInt() > 0 ? child.Attribute("size").toInt() : 12;
    font.bold = child.Attribute("bold") == "true";
    font.italic = child.Attribute("italic") == "true";
    font.underline = child.Attribute("underline") == "true";
    m_window->m_fonts.insert(child.Attribute("id").toInt(), font);
  }
  // Layout sizes describe the frame, so the shadow's room is added on both sides: a margin of 10
  // turns 600 x 400 into 620 x 420. A size with a zero or negative side is left out.
  const int margin = 2 * m_window->ShadowMargin();
  if (!m_window->m_minimumSize.isEmpty()) m_window->setMinimumSize(m_window->m_minimumSize + QSize(margin, margin));
  if (!m_window->m_layoutSize.isEmpty()) m_window->resize(m_window->m_layoutSize + QSize(margin, margin));
}

// The depth counts nested includes, not nested controls: ordinary children pass it on unchanged.
void LayoutBuilder::BuildChildren(const LayoutNode& node, QWidget* container, int depth) {
  for (const LayoutNode& child : node.children) {
    if (child.tag == "Font") continue;
    if (child.tag == "Include") {
      LayoutNode included;
      const QByteArray xml = SkinArchive::Instance().File(child.Attribute("source"));
      // A file that includes itself is built in eight times below the first and the ninth include
      // is skipped. A skipped or unreadable include does not stop its siblings.
      if (depth >= kMaxIncludeDepth || xml.isEmpty() || !ParseLayout(xml, included)) continue;
      if (included.tag == "Window") {
        // The included Window is only a wrapper: its children go straight into this container,
        // while its attributes and fonts are not applied.
        BuildChildren(included, container, depth + 1);
      } else {
        BuildControl(included, container, depth + 1);
      }
      continue;
    }
    BuildControl(child, container, depth);
  }
}

// LayoutUI and TabLayoutUI must be tested before the general case, because they have a Qt layout
// too and a plain addWidget on it would bypass their own way of adding. In a container without a
// layout the child keeps its parent but is not placed.
void LayoutBuilder::AddToContainer(QWidget* container, QWidget* child) {
  if (auto* layout = dynamic_cast<LayoutUI*>(container)) {
    layout->AddChild(child);
  } else if (auto* tabs = dynamic_cast<TabLayoutUI*>(container)) {
    tabs->addWidget(child);
  } else if (container->layout() != nullptr) {
    container->layout()->addWidget(child);
  }
}

QWidget* LayoutBuilder::BuildControl(const LayoutNode& node, QWidget* container, int depth) {
  const QString& tag = node.tag;
  // The window is asked first, so it can supply its own control even for a tag listed below.
  QWidget* widget = m_window->CreateControl(tag, container);
  if (widget == nullptr) {
    if (tag == "VerticalLayout") widget = new VerticalLayoutUI(container);
    else if (tag == "HorizontalLayout") widget = new HorizontalLayoutUI(container);
    else if (tag == "WrapLayout") widget = new WrapLayoutUI(container);
    else if (tag == "TabLayout") widget = new TabLayoutUI(container);
    else if (tag == "Label") widget = new LabelUI(container);
    else if (tag == "Text") widget = new TextUI(container);
    else if (tag == "Button") widget = new ButtonUI(container);
    else if (tag == "Option") widget = new OptionUI(container);
    else if (tag == "CheckBox") widget = new CheckBoxUI(container);
    else if (tag == "List") widget = new ListUI(container);
    else if (tag == "TreeView") widget = new TreeViewUI(container);
    else if (tag == "RichEdit") widget = new RichEditUI(container);
    else if (tag == "Progress") widget = new ProgressUI(container);
    else if (tag == "Control") widget = new ControlUI(container);
  }
  if (widget == nullptr) return nullptr;  // a tag nobody knows gives no control
  // CreateControl may have used another parent or none. KitWindow::Of follows the parents, so the
  // widget needs its place in the tree for its notifications to arrive.
  if (widget->parentWidget() != container) widget->setParent(container);
  widget->setObjectName(node.Attribute("name"));

  // KitControl is a second base class beside the widget, hence the dynamic_cast. A widget without
  // it gets the common attributes only.
  auto* control = dynamic_cast<KitControl*>(widget);
  bool hidden = false;
  bool disabled = false;
  for (const auto& [name, value] : node.attributes) {
    if (name == "name") continue;
    if (name == "width") {
      // Zero or a value that is not a number sets no fixed width, which leaves the control free to
      // stretch.
      if (value.toInt() > 0) {
        widget->setFixedWidth(value.toInt());
        widget->setProperty("layoutWidth", value.toInt());  // a longer text may widen it (FitButtonsToTexts)
      }
    } else if (name == "height") {
      if (value.toInt() > 0) widget->setFixedHeight(value.toInt());
    } else if (name == "minwidth") {
      widget->setMinimumWidth(value.toInt());
    } else if (name == "minheight") {
      widget->setMinimumHeight(value.toInt());
    } else if (name == "maxwidth") {
      widget->setMaximumWidth(value.toInt());
    } else if (name == "maxheight") {
      widget->setMaximumHeight(value.toInt());
    } else if (name == "visible") {
      // Only noted here and applied after the widget has joined its container, since a stacked
      // container changes the visibility of pages as they are added.
      hidden = value == "false";
    } else if (name == "enabled") {
      disabled = value == "false";
    } else if (name == "tooltip") {
      widget->setToolTip(value);
    } else if (name == "userdata") {
      widget->setProperty("userData", value);
    } else if (name == "text") {
      // Set by property name, so it reaches any widget with a text property, such as labels,
      // buttons and the rich-edit panel; on others it just stays as a dynamic property.
      widget->setProperty("text", value);
    } else if (control != nullptr) {
      // The result is not looked at: an attribute the control does not know is dropped silently.
      control->SetAttribute(name, value);
    }
  }
  // Registered before its children are built, so with equal names the outer control is the one
  // found.
  m_window->RegisterControl(widget);

  if (control != nullptr && control->TakeChildNodes(node)) {
    // The control keeps its child nodes for itself.
  } else if (auto* list = dynamic_cast<ListUI*>(widget)) {
    // Only header items are built from a list's child nodes; other tags there are passed over.
    for (const LayoutNode& part : node.children) {
      if (part.tag != "ListHeader") continue;
      for (const LayoutNode& item : part.children) {
        if (item.tag != "ListHeaderItem") continue;
        ListHeaderItemUI* header = list->AddHeaderItem(item.Attribute("name"), item.Attribute("text"), item.Attribute("width").toInt());
        m_window->RegisterControl(header);
      }
    }
  } else if (auto* tree = dynamic_cast<TreeViewUI*>(widget)) {
    // A std::function lets the lambda call itself for nested TreeNode elements. A null parent, as
    // in the first call, stands for the top level.
    std::function<void(const LayoutNode&, QTreeWidgetItem*)> addNodes = [&](const LayoutNode& at, QTreeWidgetItem* parent) {
      for (const LayoutNode& item : at.children) {
        if (item.tag != "TreeNode") continue;
        TreeNodeUI* treeNode = tree->AddNode(item.Attribute("name"), item.Attribute("text"), parent, item.Attribute("checkbox") == "true");
        m_window->RegisterControl(treeNode);
        addNodes(item, treeNode->Item());
        // Nodes are expanded by default, because a missing attribute is empty and so differs from
        // "false".
        if (item.Attribute("expanded") != "false") treeNode->Item()->setExpanded(true);
      }
    };
    addNodes(node, nullptr);
  } else if (dynamic_cast<LayoutUI*>(widget) != nullptr || dynamic_cast<TabLayoutUI*>(widget) != nullptr ||
             widget->layout() != nullptr) {
    BuildChildren(node, widget, depth);
    // The page can be selected only now that the pages exist. Without the attribute, page 0 is
    // asked for.
    if (auto* tabs = dynamic_cast<TabLayoutUI*>(widget)) tabs->SelectItem(node.Attribute("selectedid").toInt());
  }

  AddToContainer(container, widget);
  if (hidden) widget->setVisible(false);
  if (disabled) widget->setEnabled(false);
  return widget;
}

}  // namespace palisade::ui
