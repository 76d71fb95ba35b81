/*
 * Notifies the window as the pointer crosses an enabled button, after the base class has handled
 * the event.
 */
#include "ui/button_ex_ui.h"

#include "ui/kit/kit_window.h"

namespace palisade::ui {

CButtonExUI::CButtonExUI(QWidget* parent) : ButtonUI(parent) { setProperty("kitClass", "ButtonExUI"); }

bool CButtonExUI::HasInterface(const QString& name) {
  return name == "ButtonEx" || name == "Button" || name == "Label" || name == "Control";
}

void CButtonExUI::enterEvent(QEnterEvent* event) {
  ButtonUI::enterEvent(event);
  if (!isEnabled()) return;
  update();
  KitWindow::SendNotify(this, QStringLiteral("onhot"));
}

void CButtonExUI::leaveEvent(QEvent* event) {
  ButtonUI::leaveEvent(event);
  // A button disabled under the pointer sends no "offhot", so the two notifications need not come
  // in pairs.
  if (!isEnabled()) return;
  update();
  KitWindow::SendNotify(this, QStringLiteral("offhot"));
}

}  // namespace palisade::ui
