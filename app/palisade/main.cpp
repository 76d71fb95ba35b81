// The desktop program: one copy per user (a second start shows the first copy's window and ends
// with 0), the main window until it is closed, then the preview's players and temporary video go.
// "--help" and "--version" answer on the terminal without a window; other arguments are ignored.

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <string_view>

#include "preview/results_preview.h"
#include "preview/results_thumbnails.h"
#include "shell/program_folder.h"
#include "shell/user_types.h"
#include "ui/kit/skin_archive.h"
#include "ui/main_wnd.h"
#include "ui/player_processes.h"
#include "ui/single_instance.h"

int main(int argc, char** argv) {
  // Answered before any window or display is needed (a terminal without a desktop works).
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--version") {
      std::printf("palisade %s\n", PALISADE_VERSION_TEXT);
      return 0;
    }
    if (argument == "--help" || argument == "-h") {
      std::printf(
          "usage: palisade [--help] [--version]\n\n"
          "The desktop program: choose the kinds of files, the card or stick, scan it, and recover\n"
          "the files it finds. It reads the card only; recovered files go to a folder of your choice.\n"
          "palisade-cli does the same on the terminal.\n");
      return 0;
    }
  }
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
  for (const std::string& problem : palisade::shell::LoadUserSignatures())
    std::fprintf(stderr, "palisade: %s\n", problem.c_str());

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
