#pragma once
// Waiting on the real windows in tests: for a condition while events run, for a modal window to
// show (from inside its loop), and a render of a window into the screenshots folder.

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/ui/ui_test_main.h"

namespace palisade::ui::test {

// Waits, handling events, until done() holds or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs action on the first visible top-level window of type T that matches, once, from inside
// whatever modal loop is running then.
template <class T>
void WhenShown(const std::function<bool(T*)>& matches, const std::function<void(T*)>& action) {
  App();
  if (PendingWaits() == nullptr) PendingWaits() = new QObject;
  auto* timer = new QTimer(PendingWaits());
  QObject::connect(timer, &QTimer::timeout, timer, [timer, matches, action] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = dynamic_cast<T*>(widget);
      if (window == nullptr || !window->isVisible() || !matches(window)) continue;
      timer->stop();
      timer->deleteLater();
      action(window);
      return;
    }
  });
  timer->start(10);
}

// Draws the window into the build's screenshots folder.
inline void Save(QWidget* window, const std::string& name) {
  const std::string folder = palisade::test::BinaryDir() + "/screenshots";
  std::filesystem::create_directories(folder);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->grab().toImage().save(QString::fromStdString(folder + "/" + name + ".png"))) << name;
}

}  // namespace palisade::ui::test
