/*
 * Shows a modal message box and turns the user's choice into 1 (accepted) or 2 (declined or
 * closed). Show makes the box on the stack, Prepare picks the layout, title, size and default
 * button from the type, and ShowModal runs it. Once the window is up, "windowinit" sets the button
 * texts, fits the size to the message and places the focus; a click or key then ends the box
 * through Close.
 */
#include "ui/message_box.h"

#include <QKeyEvent>
#include <QLayout>

#include "ui/kit/controls.h"
#include "ui/texts.h"
#include "ui/wnd_shadow.h"

namespace palisade::ui {
namespace {

struct BoxType {
  const char* layout;
  const char* titleId;
};

// Indexed by the kMessageBox constants 0 to 4, so the order of the rows must follow them. The
// title ids do not: warning (3) has MSG0405 and question (4) has MSG0404.
constexpr BoxType kTypes[] = {
    {"xml/MessageBox_Error.xml", "MSG0401"},       {"xml/MessageBox_Confirm.xml", "MSG0402"},
    {"xml/MessageBox_Information.xml", "MSG0403"}, {"xml/MessageBox_Warning.xml", "MSG0405"},
    {"xml/MessageBox_Question.xml", "MSG0404"},
};

const BoxType& TypeOf(int type) { return kTypes[type < 0 || type > 4 ? 0 : type]; }

}  // namespace

QString CMessageBox::LayoutFile(int type) { return QString::fromLatin1(TypeOf(type).layout); }

const char* CMessageBox::TitleId(int type) { return TypeOf(type).titleId; }

CMessageBox::CMessageBox(QWidget* owner) : KitWindow(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("UIMessageBox"));
  setWindowModality(Qt::ApplicationModal);
}

bool CMessageBox::Prepare(int type, const QString& message, int defaultButton) {
  m_type = type < 0 || type > 4 ? kMessageBoxError : type;
  m_defaultButton = defaultButton != 0 ? defaultButton
                    : (m_type == kMessageBoxQuestion || m_type == kMessageBoxConfirm) ? 2 : 1;
  CWndShadow::Attach(this, CWndShadow::kPopupSize, CWndShadow::kPopupSharpness, CWndShadow::kPopupDarkness);
  if (!LoadLayout(LayoutFile(type))) return false;
  // Each dimension is the larger of the default and the layout's own, plus the shadow on both
  // sides: a layout of 380 by 200 gives 400 by 200 before the shadow.
  resize(QSize(kMessageBoxWidth, kMessageBoxHeight).expandedTo(LayoutSize()) +
         QSize(2 * ShadowMargin(), 2 * ShadowMargin()));
  const QString title = MessageText(TitleId(type));
  setWindowTitle(title);
  if (QObject* control = FindControl("title")) control->setProperty("text", title);
  // "{n}" in a language text is a line break (text from outside has been made markup-safe).
  if (QObject* control = FindControl("message")) control->setProperty("text", QString(message).replace("{n}", "\n"));
  CenterOver(Owner());
  return true;
}

void CMessageBox::FitMessage() {
  // A long message widens the box up to kMessageBoxMaxWidth, then makes it taller: the user reads
  // all of it.
  auto* text = FindControlAs<LabelUI>("message");
  if (text == nullptr || text->Text().isEmpty()) return;
  const QFontMetrics metrics(text->Look().Font(Fonts()));
  // The height limit is far beyond any real message, so the result is the full height of the
  // wrapped text; the width is kept at 1 or more.
  const auto needed = [&](int width) {
    return metrics.boundingRect(QRect(0, 0, qMax(1, width), 100000), Qt::TextWordWrap, text->Text()).height();
  };
  // The first pass normally widens and the second adds height, since a wider label wraps into
  // fewer lines. With margins of 10 the box is 420 wide and may reach 580, so it grows by the
  // smaller of 160 and 210.
  for (int pass = 0; pass < 2; ++pass) {
    // A resize reaches the label only when the layouts run; without activating them here, its
    // width and height would still be the old ones.
    layout()->activate();
    for (QWidget* at = text->parentWidget(); at != nullptr && at != this; at = at->parentWidget()) {
      if (at->layout() != nullptr) at->layout()->activate();
    }
    const int room = text->height();
    const int want = needed(text->width());
    if (want <= room) return;
    if (pass == 0 && width() < kMessageBoxMaxWidth + 2 * ShadowMargin()) {
      const int widen = qMin(kMessageBoxMaxWidth + 2 * ShadowMargin() - width(), width() / 2);
      resize(width() + widen, height());
      continue;
    }
    // A message needing 90 pixels in a label of 60 makes the box 34 taller, 4 of them to spare.
    resize(width(), height() + want - room + 4);
  }
}

int CMessageBox::Show(int type, QWidget* owner, const QString& message, int defaultButton) {
  CMessageBox box(owner);
  if (!box.Prepare(type, message, defaultButton)) return 2;  // no layout: nothing was confirmed
  return box.ShowModal();
}

void CMessageBox::Notify(const Notification& notification) {
  if (notification.type == "windowinit") {
    // A question is answered Yes or No; the other boxes say OK and Cancel.
    ApplySectionTexts(this, m_type == kMessageBoxQuestion ? "QuestionBox" : "MessageBox");
    NameControls(this);
    FitMessage();  // the layout is in place once the box shows
    // Centred again because FitMessage may have changed the size since Prepare.
    CenterOver(Owner());
    const char* focus = m_defaultButton == 2 ? "cancelbtn" : "okbtn";
    auto* button = FindControlAs<QWidget>(focus);
    // A box without a visible "cancelbtn" puts the focus on "okbtn", even if the caller asked for
    // button 2.
    if (button == nullptr || !button->isVisible()) button = FindControlAs<QWidget>("okbtn");
    if (button != nullptr) button->setFocus(Qt::TabFocusReason);
    return;
  }
  if (notification.type != "click") return;
  const QString name = notification.SenderName();
  if (name == "okbtn") {
    Close(1);
  } else if (name == "cancelbtn" || name == "closebtn") {
    Close(2);
  }
}

void CMessageBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Close(2);
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
    // Enter answers by the focus: 2 when "cancelbtn" has it, otherwise 1.
    if (focused != nullptr && focused->objectName() == "cancelbtn") Close(2); else Close(1);
  } else {
    KitWindow::keyPressEvent(event);
  }
}

}  // namespace palisade::ui
