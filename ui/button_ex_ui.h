#pragma once
// A button that tells its window when the pointer enters ("onhot") and leaves ("offhot") it while
// it is enabled.

#include "ui/kit/controls.h"

namespace palisade::ui {

class CButtonExUI : public ButtonUI {
  Q_OBJECT
 public:
  explicit CButtonExUI(QWidget* parent = nullptr);
  [[nodiscard]] static bool HasInterface(const QString& name);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

}  // namespace palisade::ui
