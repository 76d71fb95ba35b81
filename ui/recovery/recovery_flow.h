#pragma once
// The recover command of the results page: the destination step (a folder, chosen with the folder
// dialog or typed, and "Keep the original folders"), the guard question when that folder lies on
// the volume being recovered, then the recovery window. Each step that talks to the user can be
// answered by a test instead.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "session/recovery_job.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace palisade::ui {

class CRecoverProcessWnd;

struct DestinationChoice {
  QString folder;
  bool keepFolders = false;
};

// The destination step.
class RecoveryDestinationDialog : public QDialog {
  Q_OBJECT
 public:
  RecoveryDestinationDialog(QWidget* owner, bool keepFolders, const QString& folder = QString());
  [[nodiscard]] DestinationChoice Choice() const;
  [[nodiscard]] QLineEdit* FolderField() const { return m_folder; }
  [[nodiscard]] QCheckBox* KeepFolders() const { return m_keep; }
  // Shown under the field when the folder was refused.
  void SetProblem(const QString& text);

 private:
  void Browse();
  QLineEdit* m_folder = nullptr;
  QCheckBox* m_keep = nullptr;
  QLabel* m_problem = nullptr;
};

// Where recovered files go unless the user says otherwise: a new folder of their own,
// "~/Recovered files/<volume> <date>" (with " (2)", " (3)" ... when that one exists already).
[[nodiscard]] QString DefaultDestination(const session::Source& source);

// What CheckDestination says of a folder, split by what the user can do about it.
struct DestinationVerdict {
  bool usable = false;     // nothing stands in the way
  bool onSource = false;   // only that it lies on the volume being recovered: ask (MSG0805)
  QString problem;         // why it cannot be used at all
};
[[nodiscard]] DestinationVerdict JudgeDestination(const session::Source& source, const session::RecoveryOptions& options);

class RecoveryFlow {
 public:
  // items: what to copy for the layout the user chose (the ticked files, or the ticked folders and
  // files when the folders are kept).
  using ItemsFor = std::function<std::vector<session::FoundEntry>(session::Layout layout)>;
  RecoveryFlow(QWidget* owner, session::ScanResult& result, ItemsFor items, bool keepFolders);

  // Runs the steps; the recovery window's result (1 finished, 2 stopped), or 0 when the user
  // ended it before the window.
  int Run();

  // The steps a test may answer. chooseDestination gets the last refusal ("" at first) and
  // returns nothing for a cancel; ask shows a message box and returns 1 (yes) or 2.
  std::function<std::optional<DestinationChoice>(const QString& problem, bool keepFolders)> chooseDestination;
  std::function<int(int type, const QString& message)> ask;
  std::function<int(CRecoverProcessWnd& window)> runWindow;

  // The options of the last run.
  [[nodiscard]] const session::RecoveryOptions& Options() const { return m_options; }

 private:
  QWidget* m_owner;
  session::ScanResult& m_result;
  ItemsFor m_items;
  bool m_keepFolders;
  QString m_folder;  // the destination the dialog offers
  session::RecoveryOptions m_options;
};

}  // namespace palisade::ui
