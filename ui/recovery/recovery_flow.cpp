/*
 * Leads the user from a destination folder to a running recovery. Run asks for a folder, has it
 * judged, and either goes on, asks for consent, or shows the dialog again with the reason for the
 * refusal. The chosen folder and the tick are carried from round to round, so the user corrects an
 * answer instead of starting over. Only an accepted destination leads to the recovery window,
 * whose result Run returns. The three steps that involve the user are replaceable functions, with
 * defaults set in the RecoveryFlow constructor.
 */
#include "ui/recovery/recovery_flow.h"

#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/kit/skin_archive.h"
#include "ui/message_box.h"
#include "ui/recovery/recover_process_wnd.h"
#include "ui/texts.h"

namespace palisade::ui {

QString DefaultDestination(const session::Source& source) {
  QString volume = VolumeName(source);
  // A slash in the volume name would add folder levels to the path, so "a/b" becomes "a_b".
  volume.replace('/', '_');
  const QString base = QDir::homePath() + "/" + MessageText("MSG1350") + "/" + volume + " " +
                       QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  QString folder = base;
  // Counting starts at 2 because the plain name is the first. Nothing is created here; the loop
  // only looks for a name not yet in use.
  for (int n = 2; QFileInfo::exists(folder); ++n) folder = QStringLiteral("%1 (%2)").arg(base).arg(n);
  return folder;
}

namespace {

// The dialog's caption band moves the window, as the program's other windows' captions do.
class CaptionDrag : public QObject {
 public:
  // The window is also the QObject parent, so the filter is deleted with it and needs no owner of
  // its own.
  explicit CaptionDrag(QWidget* window) : QObject(window), m_window(window) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() != Qt::LeftButton) return false;
      // Keeps the distance from the window's corner to the pointer. With the window at (400, 300)
      // and a press at (450, 310) this is (50, 10); moving the pointer to (470, 330) then puts the
      // window at (420, 320).
      m_grab = press->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
      m_dragging = true;
      return true;
    }
    if (event->type() == QEvent::MouseMove && m_dragging) {
      m_window->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_grab);
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) m_dragging = false;
    return false;
  }

 private:
  QWidget* m_window;
  QPoint m_grab;
  bool m_dragging = false;
};

}  // namespace

RecoveryDestinationDialog::RecoveryDestinationDialog(QWidget* owner, bool keepFolders, const QString& folder)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  // Dressed as the program's own windows: a white card with a fine border, a caption band with
  // the title and a close button, the main answer in the program's blue.
  setObjectName(QStringLiteral("RecoveryDestination"));
  setAttribute(Qt::WA_StyledBackground);
  setWindowTitle(MessageText("MSG1320"));
  auto* caption = new QWidget;
  caption->setObjectName(QStringLiteral("DialogCaption"));
  caption->setAttribute(Qt::WA_StyledBackground);
  // Presses on the title label get here too, because a plain label ignores them and Qt passes them
  // to its parent; the close button takes its own.
  caption->installEventFilter(new CaptionDrag(this));
  auto* title = new QLabel(windowTitle());
  title->setObjectName(QStringLiteral("DialogTitle"));
  auto* close = new QPushButton(QString::fromUtf8("\u2715"));
  close->setObjectName(QStringLiteral("DialogClose"));
  close->setAccessibleName(MessageText("MSG1343"));
  close->setToolTip(MessageText("MSG1343"));
  close->setFocusPolicy(Qt::NoFocus);
  auto* captionRow = new QHBoxLayout(caption);
  captionRow->setContentsMargins(14, 0, 0, 0);
  captionRow->addWidget(title, 1);
  captionRow->addWidget(close);

  auto* label = new QLabel(MessageText("MSG1321"));
  m_folder = new QLineEdit(folder.isEmpty() ? QDir::homePath() : folder);
  m_folder->setObjectName(QStringLiteral("DestinationFolder"));
  m_folder->setAccessibleName(MessageText("MSG1322"));
  label->setBuddy(m_folder);
  auto* browse = new QPushButton(MessageText("MSG1323"));
  browse->setObjectName(QStringLiteral("BrowseBtn"));
  browse->setAccessibleName(browse->text());
  m_keep = new QCheckBox(MessageText("MSG1324"));
  m_keep->setObjectName(QStringLiteral("KeepFolders"));
  m_keep->setAccessibleName(m_keep->text());
  m_keep->setChecked(keepFolders);
  m_problem = new QLabel;
  m_problem->setObjectName(QStringLiteral("DestinationProblem"));
  m_problem->setWordWrap(true);
  m_problem->hide();
  auto* ok = new QPushButton(MessageText("MSG1307"));
  ok->setObjectName(QStringLiteral("okbtn"));
  ok->setAccessibleName(ok->text());
  auto* cancel = new QPushButton(MessageText("MSG1325"));
  cancel->setObjectName(QStringLiteral("cancelbtn"));
  cancel->setAccessibleName(cancel->text());
  auto* row = new QHBoxLayout;
  row->addWidget(m_folder, 1);
  row->addWidget(browse);
  auto* answers = new QHBoxLayout;
  answers->addStretch();
  answers->addWidget(ok);
  answers->addWidget(cancel);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(22, 14, 22, 14);
  body->setSpacing(8);
  body->addWidget(label);
  body->addLayout(row);
  body->addWidget(m_problem);
  body->addWidget(m_keep);
  body->addSpacing(6);
  body->addLayout(answers);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(caption);
  layout->addLayout(body);
  connect(browse, &QPushButton::clicked, this, &RecoveryDestinationDialog::Browse);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  setStyleSheet(SkinStyleSheet());
  // Measured after the style sheet is set, as fonts and padding affect the size hint. Longer
  // translated texts can widen the dialog beyond 560.
  resize(std::max(560, sizeHint().width()), sizeHint().height());
  // Typing replaces the suggested folder; Enter recovers, Escape cancels.
  ok->setDefault(true);
  ok->setAutoDefault(true);
  m_folder->setFocus(Qt::OtherFocusReason);
  m_folder->selectAll();
}

void RecoveryDestinationDialog::Browse() {
  // Qt's own dialog: it runs the same on every desktop and answers to the keyboard.
  QFileDialog dialog(this, MessageText("MSG1320"), m_folder->text());
  dialog.setObjectName(QStringLiteral("RecoveryFolderDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  // Cancelling the folder dialog leaves the typed text as it was.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) m_folder->setText(dialog.selectedFiles().front());
}

// Turns the typed text into a path. " ~/out/ " is trimmed to "~/out/", loses its separator and
// becomes the home path followed by "/out". Trimming goes first, or a trailing blank would hide
// the separator. An empty field gives an empty folder, which is left for JudgeDestination to rule
// on.
DestinationChoice RecoveryDestinationDialog::Choice() const {
  QString folder = m_folder->text().trimmed();
  // One trailing separator goes; "/" itself stays.
  if (folder.size() > 1 && (folder.endsWith('/') || folder.endsWith('\\'))) folder.chop(1);
  if (folder.startsWith(QStringLiteral("~/"))) folder = QDir::homePath() + folder.mid(1);
  return {folder, m_keep->isChecked()};
}

// An empty text hides the label, so the first showing has no gap under the field.
void RecoveryDestinationDialog::SetProblem(const QString& text) {
  m_problem->setText(text);
  m_problem->setVisible(!text.isEmpty());
}

// Finds out whether consent would help by checking twice. The second check allows a folder on the
// source: if that removes the objection, location was the only obstacle and onSource is set.
// Otherwise the second check's reason is returned, since it names what consent cannot solve.
DestinationVerdict JudgeDestination(const session::Source& source, const session::RecoveryOptions& options) {
  const std::string problem = session::CheckDestination(source, options);
  if (problem.empty()) return {true, false, {}};
  session::RecoveryOptions insisted = options;
  insisted.allowOnSource = true;
  const std::string other = session::CheckDestination(source, insisted);
  if (other.empty()) return {false, true, QString::fromStdString(problem)};
  return {false, false, QString::fromStdString(other)};
}

// The default steps capture this, so the flow must stay in place while they are in use; a copy's
// steps would still act on the first object. The scan result is held by reference and has to
// outlive the flow.
RecoveryFlow::RecoveryFlow(QWidget* owner, session::ScanResult& result, ItemsFor items, bool keepFolders)
    : m_owner(owner), m_result(result), m_items(std::move(items)), m_keepFolders(keepFolders) {
  chooseDestination = [this](const QString& problem, bool keep) -> std::optional<DestinationChoice> {
    if (m_folder.isEmpty()) m_folder = DefaultDestination(m_result.GetSource());
    RecoveryDestinationDialog dialog(m_owner, keep, m_folder);
    dialog.SetProblem(problem);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    m_folder = dialog.Choice().folder;  // asked again (a refused folder), the user's choice stays
    return dialog.Choice();
  };
  ask = [this](int type, const QString& message) { return CMessageBox::Show(type, m_owner, message); };
  runWindow = [this](CRecoverProcessWnd& window) {
    window.CreateAndCentre(m_owner, kRecoverWidth, kRecoverHeight);
    return window.ShowModally();
  };
}

// Loops until a folder is accepted or the user gives up. A cancelled dialog or a declined question
// returns 0 before any window exists.
int RecoveryFlow::Run() {
  QString problem;
  bool keep = m_keepFolders;
  for (;;) {
    const std::optional<DestinationChoice> choice = chooseDestination(problem, keep);
    if (!choice) return 0;
    keep = choice->keepFolders;
    // Starting from defaults keeps a consent given in an earlier run from applying to a new
    // folder.
    m_options = {};
    m_options.destination = choice->folder.toStdString();
    m_options.layout = keep ? session::Layout::kOriginalFolders : session::Layout::kCategoryFolders;
    const DestinationVerdict verdict = JudgeDestination(m_result.GetSource(), m_options);
    if (verdict.usable) break;
    if (verdict.onSource) {
      // At most one question; declining it ends the command.
      if (ask(kMessageBoxConfirm, MessageText("MSG0805")) != 1) return 0;
      // No second judgement is needed: JudgeDestination has already found no objection with this
      // flag set.
      m_options.allowOnSource = true;
      break;
    }
    problem = verdict.problem;  // asked again, with the reason under the field
  }
  // The items are requested only now because they depend on the accepted layout. The window is
  // made with new since DestroySelf deletes it.
  CRecoverProcessWnd* window = new CRecoverProcessWnd(m_result, m_items(m_options.layout), m_options);
  const int result = runWindow(*window);
  // The window's destructor cancels the job and joins its worker, so that thread no longer uses
  // the scan result once Run returns.
  window->DestroySelf();
  return result;
}

}  // namespace palisade::ui
