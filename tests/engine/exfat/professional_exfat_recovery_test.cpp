// The professional exFAT engine after a quick re-format: the old folders come back from the entry
// sets left in the cluster heap, on their own and inside the combined professional scan.

#include "engine/exfat/professional_exfat_recovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "engine/exfat/fast_exfat_recovery.h"
#include "engine/pass/professional_recovery.h"
#include "platform/error_codes.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/exfat/exfat_card.h"
#include "tests/support/copy_out.h"

namespace palisade {
namespace {

namespace et = exfat::test;
using palisade::test::ReadFileBytes;
using palisade::test::RunCommand;
using palisade::test::ShellQuote;

class ProExFatTest : public et::EngineTest {
 protected:
  void SetUp() override {
    et::EngineTest::SetUp();
    if (IsSkipped()) return;
    const et::Card& card = et::SharedCard();
    ASSERT_FALSE(card.image.empty());
    // The card formatted again as a camera would: same cluster size, new label.
    m_image = m_dir.File("formatted.img");
    ASSERT_EQ(RunCommand("cp " + ShellQuote(card.image) + " " + ShellQuote(m_image) + " && mkfs.exfat -c 4096 -L NEU " +
                         ShellQuote(m_image) + " >/dev/null 2>&1"),
              0);
  }

  static std::map<std::string, FoundFileRecord> ListAll(IFileRecoveryParse& engine) {
    return et::ListAll(engine, EngineKind::kProfessionalExFat);
  }

  // The old deleted folder's own set lay in the old root, which the format wiped: its contents come
  // back in a lost folder named after its cluster, the subfolder below it under its own name.
  void ExpectOldFolders(IFileRecoveryParse& engine) {
    const auto all = ListAll(engine);
    const et::Card& card = et::SharedCard();
    std::string lost;
    for (const auto& [path, record] : all) {
      if (path.find('/') == std::string::npos && path.rfind("LostFolder", 0) == 0 &&
          all.count(path + "/Unterordner") != 0) {
        lost = path;
      }
    }
    ASSERT_FALSE(lost.empty()) << "no lost folder holds Unterordner";
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {lost + "/" + et::Utf8(et::kVeryLongName), 1}, {lost + "/Unterordner/notiz.txt", 2}};
    for (const auto& [path, index] : expected) {
      SCOPED_TRACE(path);
      const auto it = all.find(path);
      ASSERT_NE(it, all.end());
      EXPECT_EQ(it->second.writeTime, et::ExpectedWriteTime());
      const std::string target = m_dir.File("out.bin");
      ASSERT_EQ(palisade::test::CopyOut(engine,&it->second, target), 0);
      EXPECT_EQ(ReadFileBytes(target), card.files[index].data);
      ASSERT_EQ(::unlink(target.c_str()), 0);
    }
    // A photo that was live when the card was formatted: its chain went with the old FAT.
    std::string liveFolder;
    for (const auto& [path, record] : all) {
      if (path.find('/') == std::string::npos && all.count(path + "/IMG_0001.JPG") != 0) liveFolder = path;
    }
    ASSERT_FALSE(liveFolder.empty()) << "no lost folder holds IMG_0001.JPG";
    const FoundFileRecord& photo = all.at(liveFolder + "/IMG_0001.JPG");
    EXPECT_EQ(photo.deletedFlag, 0u);
    ASSERT_EQ(palisade::test::CopyOut(engine,&photo, m_dir.File("photo.jpg")), 0);
    EXPECT_EQ(ReadFileBytes(m_dir.File("photo.jpg")), card.live[0].data);
    ASSERT_EQ(::unlink(m_dir.File("photo.jpg").c_str()), 0);
    // A set whose checksum fails is no file.
    for (const auto& [path, record] : all) EXPECT_EQ(path.find("broken"), std::string::npos) << path;
  }

  std::string m_image;
};

TEST_F(ProExFatTest, ReformattedCardGivesItsOldFoldersBack) {
  CProfessionalExFatRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(m_image, 'E'), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  ExpectOldFolders(engine);
  // The folder comes back whole.
  const auto all = ListAll(engine);
  for (const auto& [path, record] : all) {
    if (path.size() < 12 || path.substr(path.size() - 12) != "/Unterordner") continue;
    ASSERT_EQ(palisade::test::CopyOut(engine,&record, m_dir.File("sub")), 0);
    EXPECT_EQ(ReadFileBytes(m_dir.File("sub/notiz.txt")), et::SharedCard().files[2].data);
  }
}

TEST_F(ProExFatTest, CombinedScanRebuildsTheFoldersBesideTheCarvedFiles) {
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(m_image, 'E'), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  ExpectOldFolders(engine);
}

TEST_F(ProExFatTest, AContinuedPassFilesWhatItFindsIntoTheFoldersFoundBeforeTheStop) {
  // The stop falls between the subfolder's own set (in its parent's cluster) and its contents.
  std::uint32_t split = 0;
  {
    CFastExFatRecovery fast{ScanFolderIndex::Instance()};
    ASSERT_EQ(fast.OpenImage(et::SharedCard().image, 'E'), 0);
    ASSERT_EQ(fast.Scan(nullptr), 0);
    split = et::ListAll(fast).at(et::Utf8(et::kFolderName) + "/Unterordner").ownKey;
  }
  const std::vector<std::uint8_t> image = ReadFileBytes(m_image);
  const auto offer = [&](CProfessionalExFatRecovery& engine, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t at = from; at < to; at += 65536) {
      engine.OfferPiece(std::span(image).subspan(at, std::min<std::uint64_t>(65536, to - at)), at / 512);
    }
  };
  std::string logName;
  std::uint64_t splitByte = 0;
  {
    CProfessionalExFatRecovery first{ScanFolderIndex::Instance()};
    ASSERT_EQ(first.OpenImage(m_image, 'E'), 0);
    ASSERT_EQ(first.BeginExFatProScan(nullptr), 0);
    splitByte = first.geometry().ClusterByte(split);
    offer(first, 0, splitByte);
    ASSERT_EQ(first.FinishExFatProScan(), 0);
    logName = first.logName();
  }
  CProfessionalExFatRecovery rest{ScanFolderIndex::Instance()};
  ASSERT_EQ(rest.OpenImage(m_image, 'E'), 0);
  ASSERT_EQ(rest.BeginExFatProScan(logName.c_str()), 0);
  offer(rest, splitByte, image.size());
  ASSERT_EQ(rest.FinishExFatProScan(), 0);
  ExpectOldFolders(rest);
  std::size_t notes = 0;
  for (const auto& [path, record] : ListAll(rest)) notes += std::string(record.Name()) == "notiz.txt";
  EXPECT_EQ(notes, 1u);
}

TEST_F(ProExFatTest, StopsWhenAsked) {
  CProfessionalExFatRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(m_image, 'E'), 0);
  engine.SetCallbacks([](void*, std::int32_t, std::int32_t, std::uint32_t, std::uint64_t, std::uint64_t, std::uint64_t,
                         std::int32_t) -> std::int32_t { return ScanCancelled; },
                      nullptr, 100);
  EXPECT_EQ(engine.Scan(nullptr), ScanCancelled);
}

TEST_F(ProExFatTest, ASetAcrossTwoPiecesIsFoundOnce) {
  // The folder set at the very end of one piece and its name entries at the start of the next.
  CProfessionalExFatRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(m_image, 'E'), 0);
  ASSERT_EQ(engine.BeginExFatProScan(nullptr), 0);
  const exfat::Geometry& g = engine.geometry();
  exfat::test::SetSpec spec{u"Geteilt über zwei Stücke.txt", false, true, true, 40, 10, 10};
  const std::vector<std::uint8_t> set = exfat::test::Fixture::EncodeSet(spec);
  const std::uint64_t pieceStart = g.ClusterByte(3000);
  std::vector<std::uint8_t> first(4096, 0), second(4096, 0);
  std::copy(set.begin(), set.begin() + 64, first.end() - 64);
  std::copy(set.begin() + 64, set.end(), second.begin());
  engine.OfferPiece(first, pieceStart / 512);
  engine.OfferPiece(second, (pieceStart + 4096) / 512);
  EXPECT_EQ(engine.CandidateCount(), 1u);
  ASSERT_EQ(engine.FinishExFatProScan(), 0);
  std::vector<FoundFileRecord> top;
  ASSERT_EQ(engine.ListFolder(nullptr, 0, top), 0);
  ASSERT_EQ(top.size(), 1u);
  std::vector<FoundFileRecord> inside;
  ASSERT_EQ(engine.ListFolder(&top[0], 1, inside), 0);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].Name(), "Geteilt über zwei Stücke.txt");
}

}  // namespace
}  // namespace palisade
