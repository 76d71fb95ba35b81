// A re-formatted exFAT card whose old folders lie between the two fragments of a photo: carving
// the photo from its first fragment to the end of image in its second must not swallow the
// folders' clusters, and folders side by side stay apart.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/exfat/professional_exfat_recovery.h"
#include "engine/pass/professional_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/carving/carve_fixture.h"
#include "tests/engine/exfat/exfat_card.h"
#include "tests/support/copy_out.h"

namespace palisade {
namespace {

namespace et = exfat::test;
using palisade::test::ReadFileBytes;
using palisade::test::RunCommand;
using palisade::test::ShellQuote;

struct OldFolder {
  std::u16string name;
  std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> files;
  std::uint32_t cluster = 0;
};

class CarvedOverFoldersTest : public et::EngineTest {
 protected:
  // DCIM/IMG_0001.JPG in two fragments: all but its last cluster (over two pieces of the pass,
  // as a camera's photo runs), then the three folders Reise, Garten and Briefe cluster by
  // cluster, their two text files each, the folder Viele of two clusters (its 50 empty files fill
  // the first, one set runs over into the second), and the photo's last cluster. Then the card
  // is formatted again.
  void SetUp() override {
    et::EngineTest::SetUp();
    if (IsSkipped()) return;
    m_folders = {{u"Reise", {{u"tag1.txt", Text("Erster Tag am Meer\n", 40)}, {u"tag2.txt", Text("Regen\n", 90)}}},
                 {u"Garten", {{u"beete.txt", Text("Tomaten, Bohnen\n", 60)}, {u"plan.txt", Text("Zaun\n", 300)}}},
                 {u"Briefe", {{u"oma.txt", Text("Liebe Oma,\n", 70)}, {u"amt.txt", Text("Antrag\n", 200)}}}};
    m_image = m_dir.File("card.img");
    et::Fixture f;
    ASSERT_TRUE(f.Create(m_image, 16ull << 20, 4096, "KAMERA"));
    const std::uint32_t dcim = m_dcim = f.AddFolder(f.Root(), u"DCIM", false);
    const auto photo = LargePhoto();
    const std::uint32_t head = static_cast<std::uint32_t>(photo.size() / 4096);
    const std::uint32_t ph = f.Allocate(head);
    for (OldFolder& folder : m_folders) {
      folder.cluster = f.AddFolder(f.Root(), folder.name, false);
      ASSERT_EQ(folder.cluster, ph + head + static_cast<std::uint32_t>(&folder - m_folders.data()));
    }
    m_viele = f.Allocate(2);
    ASSERT_EQ(m_viele, m_folders.back().cluster + 1);
    std::uint64_t at = f.geometry().ClusterByte(m_viele);
    std::fill_n(f.bytes().begin() + static_cast<std::ptrdiff_t>(at), 2 * 4096, 0);
    for (int i = 0; i < kVieleFiles; ++i) {
      const std::string name = "datei" + std::to_string(i) + ".txt";
      const auto set = et::Fixture::EncodeSet({std::u16string(name.begin(), name.end()), false, false, true, 0, 0, 0});
      std::copy(set.begin(), set.end(), f.bytes().begin() + static_cast<std::ptrdiff_t>(at));
      at += set.size();
    }
    ASSERT_GT(at, f.geometry().ClusterByte(m_viele + 1));
    for (const OldFolder& folder : m_folders) {
      for (const auto& [name, data] : folder.files) f.AddFile(folder.cluster, name, {f.Allocate(1)}, data, false, false);
    }
    std::vector<std::uint32_t> clusters;
    for (std::uint32_t k = 0; k < head; ++k) clusters.push_back(ph + k);
    clusters.push_back(f.Allocate(1));
    f.AddFile(dcim, u"IMG_0001.JPG", clusters, photo, false, false);
    ASSERT_TRUE(f.Save());
    ASSERT_EQ(RunCommand("mkfs.exfat -c 4096 -L NEU " + ShellQuote(m_image) + " >/dev/null 2>&1"), 0);
  }

  // The corpus JPEG with two application segments of 65,000 bytes each after its JFIF segment,
  // as a camera's maker notes and colour profile make a photo long.
  static std::vector<std::uint8_t> LargePhoto() {
    const auto jfif = carving::test::ReadCorpus("jfif.jpg");
    std::vector<std::uint8_t> photo(jfif.begin(), jfif.begin() + 20);  // SOI and the JFIF segment
    for (const std::string& id : {std::string("Exif\0\0", 6), std::string("ICC_PROFILE\0", 12)}) {
      photo.insert(photo.end(), {0xFF, static_cast<std::uint8_t>(id[0] == 'E' ? 0xE1 : 0xE2), 0xFD, 0xE8});
      photo.insert(photo.end(), id.begin(), id.end());
      photo.insert(photo.end(), 65000 - 2 - id.size(), 'm');
    }
    photo.insert(photo.end(), jfif.begin() + 20, jfif.end());
    return photo;
  }

  static std::vector<std::uint8_t> Text(const std::string& line, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += line;
    return {s.begin(), s.end()};
  }

  // Each old folder comes back as a lost folder of its own, named after its cluster, holding its
  // two files as they were.
  void ExpectEachFolderApart(IFileRecoveryParse& engine) {
    const auto all = et::ListAll(engine, EngineKind::kProfessionalExFat);
    std::set<std::string> lost;
    for (const auto& [path, record] : all) {
      if (record.IsFolder() && path.find('/') == std::string::npos) lost.insert(path);
    }
    std::set<std::string> expected{"LostFolder" + std::to_string(m_dcim), "LostFolder" + std::to_string(m_viele)};
    for (const OldFolder& folder : m_folders) expected.insert("LostFolder" + std::to_string(folder.cluster));
    EXPECT_EQ(lost, expected);
    std::size_t viele = 0;
    for (const auto& [path, record] : all) viele += path.rfind("LostFolder" + std::to_string(m_viele) + "/", 0) == 0;
    EXPECT_EQ(viele, static_cast<std::size_t>(kVieleFiles));
    int n = 0;
    for (const OldFolder& folder : m_folders) {
      for (const auto& [name, data] : folder.files) {
        const std::string path = "LostFolder" + std::to_string(folder.cluster) + "/" + et::Utf8(name);
        SCOPED_TRACE(path);
        const auto it = all.find(path);
        ASSERT_NE(it, all.end());
        const std::string target = m_dir.File("out" + std::to_string(n++));
        ASSERT_EQ(palisade::test::CopyOut(engine,&it->second, target), 0);
        EXPECT_EQ(ReadFileBytes(target), data);
      }
    }
  }

  std::vector<OldFolder> m_folders;
  std::uint32_t m_dcim = 0;
  static constexpr int kVieleFiles = 50;
  std::uint32_t m_viele = 0;
  std::string m_image;
};

TEST_F(CarvedOverFoldersTest, TheExFatSearchAloneKeepsAdjacentFoldersApart) {
  CProfessionalExFatRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(m_image, 'E'), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  ExpectEachFolderApart(engine);
}

TEST_F(CarvedOverFoldersTest, TheCombinedScanReadsTheFoldersBehindACarvedPhoto) {
  pass::CProfessionalRecovery engine{ScanFolderIndex::Instance()};
  ASSERT_EQ(engine.OpenImage(m_image, 'E'), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  ExpectEachFolderApart(engine);
}

}  // namespace
}  // namespace palisade
