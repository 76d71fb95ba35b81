/*
 * Runs the copy window modally on a file that PALISADE_DRIVES presents as the drive, once to the
 * end, once to an impossible destination and once stopped by the user. ShowModally returns 1 for a
 * finished copy, 2 for a stopped one and 3 for one that could not start. The window outlives its
 * modal run, so its labels and report are read afterwards and DestroySelf comes last.
 */
#include "ui/create_image_process_wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error_codes.h"
#include "tests/ui/ui_test_main.h"
#include "ui/kit/controls.h"
#include "ui/message_box.h"

namespace palisade::ui::test {
namespace {

using palisade::test::ReadFileBytes;
using palisade::test::RunCommand;
using palisade::test::ScopedEnv;
using palisade::test::ShellQuote;
using palisade::test::TempDir;

// Clicks a control of the message box on top once its modal run has started.
void AnswerBoxLater(const QString& control) {
  // Call this before the click that opens the box, as that click does not return until the box is
  // closed; the queued timer then fires in the box's event loop. The name is captured by value
  // because the lambda runs after this function has returned.
  QTimer::singleShot(0, [control] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<CMessageBox*>(top);
      if (box == nullptr || !box->isVisible()) continue;
      if (auto* button = box->FindControlAs<QAbstractButton>(control)) button->click();
    }
  });
}

QString LabelText(CCreateImageProcessWnd* window, const char* name) {
  auto* label = window->FindControlAs<LabelUI>(name);
  // An absent label gives an empty string, so the comparison fails instead of the test crashing.
  return label != nullptr ? label->Text() : QString();
}

TEST(CreateImageProcessWndTest, CopiesTheDriveAndShowsWhereItGot) {
  App();
  ShippedTexts texts;
  TempDir dir;
  const std::string source = dir.File("card.bin");
  ASSERT_EQ(RunCommand("head -c 3M /dev/urandom > " + ShellQuote(source)), 0);
  ScopedEnv drives("PALISADE_DRIVES", source);
  auto* window = new CCreateImageProcessWnd(dir.File("card.img"), 0, 0, 0);
  ASSERT_TRUE(window->CreateAndCentre(nullptr, kCreateImageWidth, kCreateImageHeight));
  EXPECT_EQ(window->ShowModally(), 1);
  EXPECT_EQ(window->CopyResult(), 0);
  EXPECT_TRUE(ReadFileBytes(dir.File("card.img")) == ReadFileBytes(source));
  // A SHA-256 digest is 32 bytes, written as 64 hex digits.
  EXPECT_EQ(window->Report().sha256.size(), 64u);
  EXPECT_EQ(LabelText(window, "percent"), "Copied: 100%");
  // 3 MiB is 3145728 bytes, and divided by 512 that makes 6144 sectors.
  EXPECT_EQ(LabelText(window, "sectors"), "Sectors: 6144 / 6144");
  EXPECT_TRUE(LabelText(window, "stage").startsWith("Creating image file ")) << LabelText(window, "stage").toStdString();
  // The finished window, for anyone to look at.
  const std::string folder = palisade::test::BinaryDir() + "/screenshots";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(window->grab().toImage().save(QString::fromStdString(folder + "/CreateImageProcessWnd_done.png")));
  window->DestroySelf();

  // A copy that cannot start (no such folder) closes the window as failed.
  auto* failing = new CCreateImageProcessWnd(dir.File("no/such/card.img"), 0, 0, 0);
  ASSERT_TRUE(failing->CreateAndCentre(nullptr, kCreateImageWidth, kCreateImageHeight));
  EXPECT_EQ(failing->ShowModally(), 3);
  failing->DestroySelf();
}

TEST(CreateImageProcessWndTest, StopAsksFirstAndKeepsThePartialImageAndItsMap) {
  App();
  ShippedTexts texts;
  TempDir dir;
  const std::string source = dir.File("big.bin");
  // The file is sparse and takes almost no disk space, yet is long enough to read that the copy
  // should still be under way when the stop is confirmed.
  ASSERT_EQ(RunCommand("truncate -s 1G " + ShellQuote(source)), 0);
  ScopedEnv drives("PALISADE_DRIVES", source);
  const std::string image = dir.File("big.img");
  auto* window = new CCreateImageProcessWnd(image, 0, 0, 0);
  ASSERT_TRUE(window->CreateAndCentre(nullptr, kCreateImageWidth, kCreateImageHeight));
  // Queued before ShowModally, which blocks, so the clicks happen inside its event loop. With the
  // window as context, the call is dropped if the window goes first.
  QTimer::singleShot(0, window, [window] {
    AnswerBoxLater("cancelbtn");  // "No": the copy goes on
    window->FindControlAs<QAbstractButton>("cancelbtn")->click();
    // Queued only after the first click has returned, when the "No" box is closed; queued earlier,
    // it could answer that box instead. The two clicks also show that both the cancel and the
    // close button ask before stopping.
    AnswerBoxLater("okbtn");  // "Yes": it stops
    window->FindControlAs<QAbstractButton>("closebtn")->click();
  });
  EXPECT_EQ(window->ShowModally(), 2);
  EXPECT_EQ(window->CopyResult(), ScanCancelled);
  EXPECT_GT(window->Report().untriedBytes, 0u);
  // A partial image gets no hash, while untriedBytes tells how much was left.
  EXPECT_TRUE(window->Report().sha256.empty());
  const std::vector<std::uint8_t> map = ReadFileBytes(image + ".map");
  // The map lies beside the image, under its name plus .map, and must still hold a "?" entry after
  // the stop.
  EXPECT_NE(std::string(map.begin(), map.end()).find("  ?"), std::string::npos);
  window->DestroySelf();
}

}  // namespace
}  // namespace palisade::ui::test
