// The desktop program: one copy per user (a second start shows the first copy's window and ends
// with 0), the main window until it is closed, then the preview's players and temporary video go.
// Arguments are ignored.

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

#include "preview/results_preview.h"
#include "preview/results_thumbnails.h"
#include "shell/program_folder.h"
#include "ui/kit/skin_archive.h"
#include "ui/main_wnd.h"
#include "ui/player_processes.h"
#include "ui/single_instance.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("palisade"));
  QApplication::setApplicationDisplayName(QStringLiteral("Palisade File Recovery"));
  QApplication::setDesktopFileName(QStringLiteral("palisade"));

  // Without its texts every label would be blank: say where they were looked for, and end.
  if (const std::string problem = palisade::shell::ProgramTextsProblem(); !problem.empty()) {
    std::fprintf(stderr, "palisade: %s\n", problem.c_str());
    if (QApplication::platformName() != QStringLiteral("offscreen")) {
      QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), QString::fromStdString(problem));
    }
    return 1;
  }

  palisade::ui::SingleInstance instance;
  if (instance.AskRunningCopyToShow()) return 0;

  palisade::ui::CMainWnd window;
  window.SetResultsViewHook([](palisade::ui::CMainWnd& owner, palisade::ui::results::ResultsView& view) {
    (void)palisade::preview::AttachResultsPreview(owner, view);
    (void)palisade::preview::AttachResultsThumbnails(view);
  });
  if (!window.Create()) return 1;
  const QPixmap icon = palisade::ui::SkinArchive::Instance().Image(QStringLiteral("app_icon.png"));
  if (!icon.isNull()) QApplication::setWindowIcon(QIcon(icon));
  const bool listening = instance.Listen([&window] {
    // Restored from the taskbar and brought to the front.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.showNormal();
    window.raise();
    window.activateWindow();
  });
  // Two copies started at the same moment: the one that lost the name shows the other and ends.
  if (!listening && instance.AskRunningCopyToShow()) return 0;
  window.show();
  const int result = QApplication::exec();
  palisade::ui::CleanUpAtExit();
  return result;
}
