// The desktop program as a process and its settings: one copy per user, the language choice kept
// under $XDG_CONFIG_HOME, the menu without dead items, and the preview's players ended at exit.

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QAbstractItemView>
#include <QTextEdit>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/user_folders.h"
#include "tests/ui/ui_test_main.h"
#include "ui/kit/controls.h"
#include "ui/kit/markup.h"
#include "ui/main_wnd.h"
#include "ui/menu_window.h"
#include "ui/player_processes.h"
#include "ui/single_instance.h"
#include "ui/texts.h"

namespace palisade::ui::test {
namespace {

// "--help" and "--version" answer on the terminal, with no display at all, and end with 0.
TEST(ProgramTest, HelpAndVersionAnswerOnTheTerminalWithoutAWindow) {
  App();
  for (const char* argument : {"--help", "--version"}) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");  // would fail without a display, were a window opened
    program.setProcessEnvironment(env);
    program.start(PALISADE_GUI_PATH, {argument});
    ASSERT_TRUE(program.waitForFinished(10000)) << argument;
    EXPECT_EQ(program.exitCode(), 0) << argument;
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(std::string_view(argument) == "--help" ? "usage: palisade" : "palisade ")) << out.toStdString();
  }
}

TEST(SingleInstanceTest, SecondCopyShowsTheFirstAndEndsWithZero) {
  App();
  palisade::test::TempDir config;
  palisade::test::ScopedEnv home("XDG_CONFIG_HOME", config.path());
  SingleInstance first;
  int shown = 0;
  ASSERT_TRUE(first.Listen([&shown] { ++shown; }));

  // The real program, started while "the first copy" (this test) runs.
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path()));
  second.setProcessEnvironment(env);
  second.start(PALISADE_GUI_PATH, {});
  ASSERT_TRUE(second.waitForStarted());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (second.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_EQ(second.state(), QProcess::NotRunning) << "the second copy kept running";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(shown, 1);

  // Another settings folder is another user: its copy does not find this one.
  palisade::test::TempDir other;
  palisade::test::ScopedEnv elsewhere("XDG_CONFIG_HOME", other.path());
  EXPECT_FALSE(SingleInstance().AskRunningCopyToShow(300));
}

TEST(SettingsTest, LanguageChoiceLandsUnderXdgConfigHomeAndOverridesTheDefaults) {
  palisade::test::TempDir program;
  palisade::test::TempDir config;
  palisade::test::ScopedEnv home("XDG_CONFIG_HOME", config.path());
  namespace fs = std::filesystem;
  fs::copy_file(palisade::test::SourceDir() + "/config.ini", program.File("config.ini"));
  fs::copy(palisade::test::SourceDir() + "/Languages", program.File("Languages"), fs::copy_options::recursive);
  const std::vector<std::uint8_t> defaults = palisade::test::ReadFileBytes(program.File("config.ini"));
  {
    shell::LanguageStore store(program.File("config.ini"), program.File("Languages/"), UserSettingsPath());
    EXPECT_EQ(store.CurrentLanguage(), "English");
    ASSERT_EQ(store.SetCurrentLanguage("German"), 0);
    EXPECT_EQ(store.CurrentLanguage(), "German");
  }
  EXPECT_EQ(UserSettingsPath(), config.path() + "/palisade/config.ini");
  EXPECT_TRUE(fs::exists(config.path() + "/palisade/config.ini"));
  // The program's own file (in an install, read-only) is left as it was.
  EXPECT_TRUE(palisade::test::ReadFileBytes(program.File("config.ini")) == defaults);
  shell::LanguageStore again(program.File("config.ini"), program.File("Languages/"), UserSettingsPath());
  EXPECT_EQ(again.CurrentLanguage(), "German");
  EXPECT_EQ(GetText(again.GetSection("QuestionBox"), "okbtn"), "Ja");
  EXPECT_EQ(GetText(again.GetSection("QuestionBox"), "cancelbtn"), "Nein");
}

TEST(MenuTest, ItemsWithoutAnAddressAreHidden) {
  App();
  ShippedTexts texts;  // the shipped config.ini names no web pages
  CMainWnd window;
  ASSERT_TRUE(window.Create());
  window.show();
  auto* menu = new CMenuWindow(&window);
  ASSERT_TRUE(menu->Init(nullptr, QPoint(100, 100)));
  for (const char* dead : {"item_help", "item_faq", "item_support"}) {
    EXPECT_FALSE(menu->FindControlAs<QWidget>(dead)->isVisible()) << dead;
  }
  for (const char* live : {"item_language", "item_about", "item_exit"}) {
    auto* item = menu->FindControlAs<QWidget>(live);
    EXPECT_TRUE(item->isVisible()) << live;
    EXPECT_FALSE(item->accessibleName().isEmpty()) << live;
  }
  menu->CloseAll(1);
}

// A screen reader finds every control of every page by the name it shows.
TEST(AccessibilityTest, EveryControlIsNamedAsItReads) {
  App();
  ShippedTexts texts;
  CMainWnd window;
  ASSERT_TRUE(window.Create());
  window.show();
  for (int page : {CMainWnd::kStartPage, CMainWnd::kDiskPage, CMainWnd::kResultsPage}) {
    window.ShowPage(page);
    QCoreApplication::processEvents();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
      if (!widget->isVisible()) continue;
      QString shown;
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text();
      else if (auto* label = qobject_cast<LabelUI*>(widget)) shown = MarkupToPlainText(label->Text()).trimmed();
      else if ((qobject_cast<QAbstractItemView*>(widget) == nullptr && qobject_cast<QTextEdit*>(widget) == nullptr) ||
               widget->objectName().isEmpty())
        continue;  // parts of a list (its header, its viewport) are the list's
      if (qobject_cast<LabelUI*>(widget) != nullptr && shown.isEmpty()) continue;  // nothing to read out
      const QString name = widget->accessibleName();
      EXPECT_FALSE(name.isEmpty()) << "page " << page << ": " << widget->objectName().toStdString();
      if (shown.size() > 1 && !widget->property("accessibleFixed").toBool()) {
        EXPECT_EQ(name, shown) << widget->objectName().toStdString();
      }
    }
  }
}

TEST(ShutdownTest, EndsOnlyThePlayersItStartedAndRemovesThePreviewVideo) {
  const pid_t player = ::fork();
  if (player == 0) {
    ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const pid_t stranger = ::fork();  // a process of the same name that the program did not start
  if (stranger == 0) {
    ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  RegisterPlayer(player);
  std::filesystem::create_directories(std::filesystem::path(PreviewVideoPath()).parent_path());
  std::ofstream(PreviewVideoPath()) << "video";
  CleanUpAtExit();
  EXPECT_EQ(::waitpid(player, nullptr, WNOHANG), -1) << "the player was ended and reaped";
  EXPECT_EQ(::kill(stranger, 0), 0) << "a process it did not start was touched";
  EXPECT_FALSE(std::filesystem::exists(PreviewVideoPath()));
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, nullptr, 0);
  CleanUpAtExit();  // nothing left to end, no file to remove: no error either
}

}  // namespace
}  // namespace palisade::ui::test
