#pragma once
// The base of every progress and preview window: built from its layout, created over its owner
// and centred there, shown modally, then destroyed. "okbtn" closes it with 1, "closebtn" and
// "cancelbtn" with 2; derived windows take "windowinit" through WindowInitHook.

#include <QString>

#include "ui/kit/kit_window.h"

namespace palisade::ui {

class CPopUpWnd : public KitWindow {
  Q_OBJECT
 public:
  CPopUpWnd();
  // The layout to build ("xml/ScanProcessWnd.xml"); set before CreateAndCentre.
  void SetLayoutFile(const QString& file) { m_layoutFile = file; }
  [[nodiscard]] const QString& LayoutFile() const { return m_layoutFile; }

  // Builds the window over owner at that size and centres it there; false when the layout is
  // missing (the window is then empty but can still be shown and closed).
  virtual bool CreateAndCentre(QWidget* owner, int width, int height);
  // The modal run; returns the value passed to Close.
  virtual int ShowModally();
  // Deletes the window.
  virtual void DestroySelf();
  // Called on "windowinit"; nothing in the base.
  virtual void WindowInitHook() {}
  // Applies a language section to this window's controls.
  virtual void ApplyTexts(const std::string& section);

 protected:
  void Notify(const Notification& notification) override;
  virtual void OnClick(const Notification& notification);

 private:
  QString m_layoutFile;
};

}  // namespace palisade::ui
