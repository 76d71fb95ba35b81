#pragma once
// Builds a kit window's controls from an XML layout of the skin archive.
//   <Window size="w,h" caption="0,0,0,band" sizebox="l,t,r,b" roundcorner="r,r" mininfo="w,h"
//           bkcolor captioncolor bordercolor>
//     <Font id="n" name="" size="px" bold="true"/>
//     <VerticalLayout> <HorizontalLayout> <TabLayout> <Label> <Text> <Button> <Option> <CheckBox>
//     <List> (<ListHeader><ListHeaderItem/></ListHeader>) <TreeView> (<TreeNode/>) <RichEdit>
//     <Progress> <Control> <Include source="xml/Page.xml"/>, and the window's own tags.
// Common attributes: name, width, height, min/max width and height, text, tooltip, userdata,
// visible, enabled; the rest go to the control (its look and its own attributes).

#include <QString>
#include <QVector>
#include <utility>

class QWidget;

namespace palisade::ui {

class KitWindow;

struct LayoutNode {
  QString tag;
  QVector<std::pair<QString, QString>> attributes;
  QVector<LayoutNode> children;
  [[nodiscard]] QString Attribute(const QString& name) const;
};

// Parses layout XML; false on malformed XML.
bool ParseLayout(const QByteArray& xml, LayoutNode& root);

class LayoutBuilder {
 public:
  explicit LayoutBuilder(KitWindow* window) : m_window(window) {}
  // Builds the window from a layout file; false when it is missing or malformed.
  bool Build(const QString& file);

 private:
  void ApplyWindowAttributes(const LayoutNode& node);
  void BuildChildren(const LayoutNode& node, QWidget* container, int depth);
  QWidget* BuildControl(const LayoutNode& node, QWidget* container, int depth);
  void AddToContainer(QWidget* container, QWidget* child);

  KitWindow* m_window;
};

}  // namespace palisade::ui
