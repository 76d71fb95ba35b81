#pragma once
// The desktop program's first window: the main layout with its pages, the start page's category
// boxes, the tabs, the assistant menu and the language switch. The scan wizard builds on it.

#include "ui/kit/kit_window.h"

namespace palisade::ui {

class MainShellWnd : public KitWindow {
  Q_OBJECT
 public:
  MainShellWnd();
  // Builds the window from "xml/skin.xml"; false when the skin lacks it.
  bool Create();
  QWidget* CreateControl(const QString& tag, QWidget* parent) override;
  // Sets every text of the window from the current language.
  void RefreshTexts();

 protected:
  void Notify(const Notification& notification) override;
  bool HandleMessage(int message, qint64 wParam, qint64 lParam) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace palisade::ui
