#pragma once
// The program's message box, in five types, each with its own layout:
//   0 error (OK), 1 confirmation (OK, Cancel), 2 information (OK), 3 warning (OK), 4 question
//   (Yes, No). A type above 4 is shown as an error.
// Show returns 1 for "okbtn" and 2 for "cancelbtn" or "closebtn" (Escape is the close button).

#include <QString>

#include "ui/kit/kit_window.h"

namespace palisade::ui {

inline constexpr int kMessageBoxError = 0;
inline constexpr int kMessageBoxConfirm = 1;
inline constexpr int kMessageBoxInformation = 2;
inline constexpr int kMessageBoxWarning = 3;
inline constexpr int kMessageBoxQuestion = 4;

inline constexpr int kMessageBoxWidth = 400;
inline constexpr int kMessageBoxHeight = 160;
inline constexpr int kMessageBoxMaxWidth = 560;

class CMessageBox : public KitWindow {
  Q_OBJECT
 public:
  // Shows the box modally over owner and returns 1 or 2. defaultButton (1 "okbtn", 2 "cancelbtn",
  // 0 by type) takes the focus: questions and confirmations start on the answer that changes
  // nothing, the other boxes on their only button.
  static int Show(int type, QWidget* owner, const QString& message, int defaultButton = 0);

  explicit CMessageBox(QWidget* owner);
  // Builds the box of that type with its title and message, centred over the owner, not yet shown
  // (Show, and tests that look at the box before it runs).
  bool Prepare(int type, const QString& message, int defaultButton = 0);

  static QString LayoutFile(int type);
  static const char* TitleId(int type);

 protected:
  void Notify(const Notification& notification) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FitMessage();
  int m_type = 0;
  int m_defaultButton = 0;
};

}  // namespace palisade::ui
