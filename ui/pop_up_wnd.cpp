/*
 * Builds a frameless dialog from a layout file, centres it over its owner and turns clicks on its
 * buttons into a modal result. CreateAndCentre comes before ShowModally, and DestroySelf last.
 */
#include "ui/pop_up_wnd.h"

#include "ui/texts.h"
#include "ui/wnd_shadow.h"

namespace palisade::ui {

CPopUpWnd::CPopUpWnd() : KitWindow(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("UIPopUpWnd"));
}

bool CPopUpWnd::CreateAndCentre(QWidget* owner, int width, int height) {
  if (owner != nullptr) {
    // The owner keeps the popup above itself, as an owned window.
    setParent(owner, windowFlags());
  }
  CWndShadow::Attach(this, CWndShadow::kPopupSize, CWndShadow::kPopupSharpness, CWndShadow::kPopupDarkness);
  const bool built = LoadLayout(m_layoutFile);
  // The requested size excludes the shadow, which is added on both sides: with a margin of 10, 500
  // by 250 becomes 520 by 270.
  resize(width + 2 * ShadowMargin(), height + 2 * ShadowMargin());
  CenterOver(owner);
  return built;
}

int CPopUpWnd::ShowModally() { return ShowModal(); }

// Needs a window made with new; the caller's pointer is dead afterwards.
void CPopUpWnd::DestroySelf() { delete this; }

void CPopUpWnd::ApplyTexts(const std::string& section) {
  ApplySectionTexts(this, section);
  NameControls(this);
}

void CPopUpWnd::Notify(const Notification& notification) {
  if (notification.type == "windowinit") {
    WindowInitHook();
  } else if (notification.type == "click") {
    OnClick(notification);
  } else {
    KitWindow::Notify(notification);
  }
}

void CPopUpWnd::OnClick(const Notification& notification) {
  const QString name = notification.SenderName();
  if (name == "closebtn" || name == "cancelbtn") {
    Close(2);
  } else if (name == "okbtn") {
    Close(1);
  }
}

}  // namespace palisade::ui
