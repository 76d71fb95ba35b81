// The desktop program: takes the language texts, builds the main window from the skin and runs
// until it is closed. Arguments are ignored.

#include <QApplication>

#include "ui/main_shell_wnd.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Palisade"));
  palisade::ui::MainShellWnd window;
  if (!window.Create()) return 1;
  window.show();
  return QApplication::exec();
}
