/*
 * Runs the image-creation flow with nobody at the screen: a timer accepts each message box, and a
 * callback stands in for the question about the destination. The flow's call returns only after
 * its boxes are answered, so the answerer has to exist before the flow is started. The tests then
 * compare what the boxes said, how often a destination was asked for, and what reached the disk.
 */
#include "ui/create_image_flow.h"

#include "imaging/image_name.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/ui/ui_test_main.h"
#include "ui/kit/controls.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace palisade::ui::test {
namespace {

using palisade::test::ReadFileBytes;
using palisade::test::RunCommand;
using palisade::test::ScopedEnv;
using palisade::test::ShellQuote;
using palisade::test::TempDir;

// Answers every message box that comes up with its OK button ("Yes" for a question) and notes
// what each said.
class BoxAnswerer {
 public:
  // Polls every 10 ms because the test is stuck inside the flow's call while a box is up, and the
  // timer still fires in the box's own event loop. The "answered" property is set before the
  // click, so a box that is still visible at the next tick is neither recorded nor clicked twice.
  BoxAnswerer() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<CMessageBox*>(top);
        if (box == nullptr || !box->isVisible() || box->property("answered").toBool()) continue;
        box->setProperty("answered", true);
        if (auto* message = box->FindControlAs<LabelUI>("message")) said.push_back(message->Text());
        if (auto* ok = box->FindControlAs<QAbstractButton>("okbtn")) ok->click();
      }
    });
    m_timer.start();
  }
  std::vector<QString> said;

 private:
  QTimer m_timer;
};

TEST(CreateImageFlowTest, NothingSelectedIsSaidAndNothingAsked) {
  App();
  ShippedTexts texts;
  BoxAnswerer boxes;
  int asked = 0;
  EXPECT_TRUE(RunCreateImageFlow(nullptr, ImageSelection{}, [&](QWidget*, const QString&) {
                ++asked;
                return QString();
              }).isEmpty());
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(boxes.said.size(), 1u);
  EXPECT_EQ(boxes.said[0], MessageText("MSG0216"));
}

TEST(CreateImageFlowTest, ARefusedDestinationIsSaidAndAskedAgainThenTheImageIsOffered) {
  App();
  ShippedTexts texts;
  TempDir dir;
  const std::string source = dir.File("card.bin");
  ASSERT_EQ(RunCommand("head -c 3M /dev/urandom > " + ShellQuote(source)), 0);
  ScopedEnv drives("PALISADE_DRIVES", source);
  const std::string small = dir.File("small");
  ::mkdir(small.c_str(), 0755);
  // The source holds 3 MiB and this file system 1 MiB, so the first destination cannot take the
  // image. Mounting needs privileges, hence the skip.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "mounting is not allowed here";
  struct Unmount {
    std::string path;
    // Declared after the temporary folder and so destroyed before it, which unmounts the file
    // system before the folder is removed, also when an ASSERT leaves the test early.
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};

  BoxAnswerer boxes;
  std::vector<QString> proposals;
  const std::vector<std::string> answers = {small + "/card.img", dir.File("card.img")};
  const QString loaded = RunCreateImageFlow(nullptr, ImageSelection{nullptr, 0}, [&](QWidget*, const QString& name) {
    proposals.push_back(name);
    // The first call picks index 0 and the second index 1. A third would get index 1 again instead
    // of reading past the end, and the count check below would report it.
    return QString::fromStdString(answers[std::min(proposals.size(), answers.size()) - 1]);
  });
  EXPECT_EQ(loaded.toStdString(), dir.File("card.img"));
  ASSERT_EQ(proposals.size(), 2u);
  EXPECT_EQ(proposals[0].toStdString(), ProposedImageName("card.bin", "", 0));  // "card.bin-<today>.img"
  ASSERT_EQ(boxes.said.size(), 2u);
  EXPECT_EQ(boxes.said[0], MessageText("MSG0221"));  // not enough room: asked again
  EXPECT_EQ(boxes.said[1], MessageText("MSG0214"));  // load and scan it now?
  EXPECT_TRUE(ReadFileBytes(dir.File("card.img")) == ReadFileBytes(source));
  struct stat st {};
  EXPECT_NE(::stat((small + "/card.img").c_str(), &st), 0);
}

}  // namespace
}  // namespace palisade::ui::test
