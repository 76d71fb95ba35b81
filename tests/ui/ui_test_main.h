#pragma once
// Shared set-up of the Qt tests: one QApplication (offscreen), and a language store over the
// shipped files in a temporary folder so that switches do not touch the source tree.

#include <QApplication>
#include <QPointer>

#include <memory>
#include <string>

#include "shell/language_store.h"
#include "tests/support/test_support.h"

namespace palisade::ui::test {

QApplication& App();
// The parent of the current test's pending waits for windows (made on first use, deleted when the
// test ends).
QPointer<QObject>& PendingWaits();

// The shipped config.ini and Languages/ copied into a temporary folder, with its store in use.
class ShippedTexts {
 public:
  ShippedTexts();
  ~ShippedTexts();
  shell::LanguageStore& Store() { return *m_store; }

 private:
  palisade::test::TempDir m_dir;
  std::unique_ptr<shell::LanguageStore> m_store;
};

}  // namespace palisade::ui::test
