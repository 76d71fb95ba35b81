// The result list over a professional scan of a quick-formatted card whose photos lay in pieces:
// the photos put back together say so in the state column, in English and in German.

#include <gtest/gtest.h>

#include <QTableView>

#include "session/scan_run.h"
#include "session/scan_result.h"
#include "tests/support/reassembly_card.h"
#include "tests/ui/results_card.h"
#include "tests/ui/ui_test_main.h"
#include "ui/results/results_view.h"

namespace palisade::ui::test {
namespace {

TEST(ReassembledStateTest, PhotosPutTogetherFromPiecesShowItInTheList) {
  if (!palisade::test::HaveReassemblyCardTools()) GTEST_SKIP() << "needs mtools, ImageMagick and jpegtran";
  App();
  ShippedTexts texts;
  const palisade::test::ReassemblyCard card = palisade::test::MakeReassemblyCard();
  ASSERT_FALSE(card.image.empty());
  session::Source source;
  ASSERT_EQ(session::ResolveImageSource(card.image, std::nullopt, source), "");
  std::string error;
  std::unique_ptr<session::ScanRun> run = session::ScanRun::Open(source, session::ScanMode::kProfessional, error);
  ASSERT_NE(run, nullptr) << error;
  QuietScan quiet;
  ASSERT_EQ(run->Run(quiet).end, session::ScanEnd::kFinished);
  std::unique_ptr<session::ScanResult> result = run->TakeResult();
  ASSERT_NE(result, nullptr);
  session::TickSet ticks;
  results::ResultsView view(*result, ticks);
  view.SetRunsRecovery(false);
  view.resize(1000, 600);
  view.show();

  for (const auto& [language, word, good] : {std::tuple{"English", "reassembled", "good"},
                                             std::tuple{"German", "aus Teilen", "gut"}}) {
    SCOPED_TRACE(language);
    ASSERT_EQ(texts.Store().SetCurrentLanguage(language), 0);
    // The photos are the list's first type; the card holds nothing else.
    auto& list = view.ListModel();
    int joined = 0;
    int sound = 0;
    for (int r = 0; r < list.rowCount(); ++r) {
      const QString state = list.index(r, results::kState).data().toString();
      EXPECT_EQ(list.index(r, results::kState).data(Qt::AccessibleTextRole).toString(), state);
      joined += state == QString::fromUtf8(word);
      sound += state == QString::fromUtf8(good);
    }
    EXPECT_EQ(joined, 2);
    EXPECT_EQ(sound, list.rowCount() - 2);
  }
}

}  // namespace
}  // namespace palisade::ui::test
