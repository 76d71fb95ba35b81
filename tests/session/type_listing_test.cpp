// The type listing streamed from the store: the files of each category by name, each once, with
// its folder path, however many reads of the store the batches take.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/file_category.h"
#include "engine/file_recovery_parse.h"
#include "session/scan_result.h"
#include "session/scan_run.h"
#include "tests/support/quiet_observers.h"
#include "tests/support/test_support.h"

namespace palisade::session {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::QuietScan;

struct Listed {
  std::string path;
  std::uint32_t recordId = 0;
  EngineKind kind = EngineKind::kFastFat;
  friend bool operator==(const Listed&, const Listed&) = default;
};

class TypeListingTest : public ::testing::Test {
 protected:
  // A FAT16 card whose files, of several types, names differing only in letter case among them,
  // lie at the root and in a folder, all deleted.
  bool MakeCard() {
    m_image = m_dir.File("card.img");
    const std::string m = " -i " + ShellQuote(m_image) + " ";
    std::vector<std::string> commands = {"truncate -s 16M " + ShellQuote(m_image),
                                         "mkfs.vfat -F 16 " + ShellQuote(m_image) + " >/dev/null",
                                         "head -c 3000 /dev/urandom > " + ShellQuote(m_dir.File("data")),
                                         // Pictures must start as pictures do, or the lists hide them.
                                         "(printf '\\377\\330\\377\\340\\000\\020JFIF\\000'; head -c 3000 /dev/urandom) > " +
                                             ShellQuote(m_dir.File("photo")),
                                         "mmd" + m + "::/Trip"};
    for (const char* name : {"::/b photo.JPG", "::/A photo.jpg", "::/notes.txt", "::/Zed.mp3", "::/Trip/a photo.JPG",
                             "::/Trip/Notes.TXT", "::/Trip/report.doc", "::/Trip/song.MP3", "::/Trip/tool.xyz"}) {
      const bool photo = std::string_view(name).ends_with("jpg") || std::string_view(name).ends_with("JPG");
      commands.push_back("mcopy" + m + ShellQuote(m_dir.File(photo ? "photo" : "data")) + " '" + name + "'");
    }
    commands.push_back("mdel" + m + "'::/*.*' '::/Trip/*.*'");
    for (const std::string& c : commands) {
      if (RunCommand(c) != 0) return false;
    }
    return ResolveImageSource(m_image, std::nullopt, m_source).empty();
  }

  std::unique_ptr<ScanResult> Scan(ScanMode mode) {
    std::string error;
    std::unique_ptr<ScanRun> run = ScanRun::Open(m_source, mode, error);
    if (run == nullptr) return nullptr;
    QuietScan quiet;
    if (run->Run(quiet).end != ScanEnd::kFinished) return nullptr;
    return run->TakeResult();
  }

  static std::vector<Listed> Visit(ScanResult& result, std::optional<Category> category, std::size_t perPass,
                                   std::size_t stopAfter = SIZE_MAX) {
    std::vector<Listed> listed;
    result.VisitFilesOf(
        category,
        [&](const FoundEntry& e) {
          listed.push_back({e.Path(), e.record.recordId, e.record.engineKind});
          return listed.size() < stopAfter;
        },
        perPass);
    return listed;
  }

  test::TempDir m_dir;
  std::string m_image;
  Source m_source;
};

TEST_F(TypeListingTest, EachCategoryListsItsFilesByNameInAnyBatchSize) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  ASSERT_TRUE(MakeCard());
  for (const ScanMode mode : {ScanMode::kFast, ScanMode::kProfessional}) {
    SCOPED_TRACE(mode == ScanMode::kFast ? "fast" : "professional");
    std::unique_ptr<ScanResult> result = Scan(mode);
    ASSERT_NE(result, nullptr);
    // What the store holds, as the oracle: every file once, by its record.
    std::vector<FoundFileRecord> stored;
    ASSERT_EQ(result->Engine().ForEachFile([&](const FoundFileRecord& r) {
      stored.push_back(r);
      return 0;
    }),
              0);
    ASSERT_GE(stored.size(), 9u);

    for (const std::optional<Category> category : {std::optional<Category>(), std::optional(Category::kPhoto),
                                                   std::optional(Category::kAudio), std::optional(Category::kDocument),
                                                   std::optional(Category::kOthers)}) {
      SCOPED_TRACE(category ? std::string(CategoryWord(*category)) : std::string("all"));
      const std::vector<Listed> whole = Visit(*result, category, 0);
      // One record a batch, two, and more than there are: the same list.
      for (const std::size_t perPass : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
        EXPECT_EQ(Visit(*result, category, perPass), whole) << perPass << " a batch";
      }
      EXPECT_EQ(whole.size(), result->CountOf(category));
      std::size_t expected = 0;
      for (const FoundFileRecord& r : stored) expected += !category || CategoryOfFile(r.Name()) == *category;
      EXPECT_EQ(whole.size(), expected);
      // By name without regard to letter case; each file once.
      std::vector<std::string> names;
      for (const Listed& l : whole) {
        const std::size_t slash = l.path.rfind('/');
        names.push_back(LowerAscii(slash == std::string::npos ? l.path : l.path.substr(slash + 1)));
      }
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
      for (std::size_t i = 0; i < whole.size(); ++i) {
        for (std::size_t j = i + 1; j < whole.size(); ++j) {
          EXPECT_FALSE(whole[i].recordId == whole[j].recordId && whole[i].kind == whole[j].kind) << whole[i].path;
        }
      }
    }
    // Folder paths come with the files, and a visit that says stop is the last.
    const std::vector<Listed> documents = Visit(*result, Category::kDocument, 1);
    EXPECT_NE(std::find_if(documents.begin(), documents.end(),
                           [](const Listed& l) { return l.path.starts_with("Trip/"); }),
              documents.end());
    EXPECT_EQ(Visit(*result, std::nullopt, 2, 3).size(), 3u);
  }
}

// Grouped by category in one walk: each group is what a listing of that category alone gives, in
// the categories' order, with the counts they give, in any batch size.
TEST_F(TypeListingTest, ByCategoryIsEachCategorysListingInTurn) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  ASSERT_TRUE(MakeCard());
  for (const ScanMode mode : {ScanMode::kFast, ScanMode::kProfessional}) {
    SCOPED_TRACE(mode == ScanMode::kFast ? "fast" : "professional");
    std::unique_ptr<ScanResult> result = Scan(mode);
    ASSERT_NE(result, nullptr);
    std::vector<Listed> each;
    std::array<std::uint64_t, kCategoryCount> counted{};
    for (std::size_t c = 0; c < kCategoryCount; ++c) {
      const auto category = static_cast<Category>(c);
      const std::vector<Listed> part = Visit(*result, category, 0);
      each.insert(each.end(), part.begin(), part.end());
      counted[c] = result->CountOf(category);
    }
    for (const std::optional<Category> only : {std::optional<Category>(), std::optional(Category::kAudio)}) {
      for (const std::size_t perPass : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(std::to_string(perPass) + " a batch");
        std::vector<Listed> grouped;
        std::array<std::uint64_t, kCategoryCount> counts{};
        bool countsFirst = false;
        result->VisitFilesByCategory(
            only,
            [&](const std::array<std::uint64_t, kCategoryCount>& n) {
              counts = n;
              countsFirst = grouped.empty();
            },
            [&](Category category, const FoundEntry& e) {
              EXPECT_EQ(category, CategoryOfFile(e.record.Name()));
              grouped.push_back({e.Path(), e.record.recordId, e.record.engineKind});
              return true;
            },
            perPass);
        EXPECT_TRUE(countsFirst);
        if (only) {
          EXPECT_EQ(grouped, Visit(*result, only, 0));
          EXPECT_EQ(counts[static_cast<std::size_t>(*only)], counted[static_cast<std::size_t>(*only)]);
        } else {
          EXPECT_EQ(grouped, each);
          EXPECT_EQ(counts, counted);
        }
      }
    }
  }
}

}  // namespace
}  // namespace palisade::session
