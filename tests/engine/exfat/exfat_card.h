#pragma once
// The card most exFAT tests share, built once per build tree: deleted files and folders of every
// kind the engines tell apart, beside live ones that must not be listed.
//
//   keep.txt                    live
//   <kLongName>                 deleted, NoFatChain, 3 clusters and a bit
//   Fotos 日本 2023/             deleted folder
//     <kVeryLongName>           deleted, FAT chain left in place, 2 clusters
//     broken in folder.bin      deleted, SetChecksum damaged
//     Unterordner/              deleted folder
//       notiz.txt               deleted, NoFatChain
//   DCIM/                       live folder
//     IMG_0001.JPG              live, 3 clusters on a FAT chain
//   live gap.bin                live, between the fragments below
//   fragmented.bin              deleted, fragmented around live gap.bin, chain left in place
//   continued.bin               deleted, fragmented around live gap.bin, chain cleared
//   broken.bin                  deleted, SetChecksum damaged
//   prealloc.bin                deleted, valid length 5000 of 8192

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "shell/scan_folder_index.h"
#include "platform/utf16_text.h"

#include "engine/fat/dir_entry.h"
#include "tests/engine/exfat/exfat_fixture.h"

namespace palisade::exfat::test {

inline const std::u16string kLongName = u"Ferienbericht über den Sommer am Meer – Teil eins.txt";
inline const std::u16string kFolderName = u"Fotos 日本 2023";
inline const std::u16string kVeryLongName =
    u"Ein sehr langer Dateiname, der weit über die kurzen Namen hinausgeht und Umlaute wie äöüß, "
    u"Akzente wie éèê und Zeichen wie 日本語 enthält, damit alle Namenseinträge des Satzes gelesen werden.bin";

struct CardFile {
  std::string path;  // as the result views show it, folders "/"-separated
  std::vector<std::uint8_t> data;  // what a recovery must give back
  std::uint64_t entryByte = 0;
};

struct Card {
  std::string image;
  std::vector<CardFile> files;  // every deleted file that must be found
  std::vector<std::string> folders;
  std::vector<std::string> absent;  // names that must not be listed
  std::vector<CardFile> live;  // live files in live folders: not the fast scan's, but a re-format's
  std::uint32_t clusterBytes = 4096;
};

inline std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

// Every record below the root with its path, as the result views walk them; only those of `kind`
// when one is given.
inline std::map<std::string, FoundFileRecord> ListAll(IFileRecoveryParse& engine,
                                                      std::optional<EngineKind> kind = std::nullopt) {
  std::map<std::string, FoundFileRecord> all;
  std::function<void(const FoundFileRecord*, std::int32_t, const std::string&)> walk =
      [&](const FoundFileRecord* folder, std::int32_t depth, const std::string& prefix) {
        std::vector<FoundFileRecord> list;
        EXPECT_EQ(engine.ListFolder(folder, depth, list), 0);
        for (const FoundFileRecord& r : list) {
          if (kind && r.engineKind != *kind) continue;
          all[prefix + std::string(r.Name())] = r;
          if (r.IsFolder() && depth < 16) walk(&r, depth + 1, prefix + std::string(r.Name()) + "/");
        }
      };
  walk(nullptr, 0, "");
  return all;
}

// Flips a byte of the set's last name entry: its SetChecksum no longer holds.
inline void DamageSet(Fixture& f, std::uint64_t entryByte) {
  const std::size_t count = f.bytes()[entryByte + 1] + 1u;
  f.bytes()[entryByte + (count - 1) * kEntryBytes + 4] ^= 0x5A;
}

// Builds the card into path; the files as a recovery must give them back.
inline bool BuildCard(const std::string& path, Card& card) {
  Fixture f;
  if (!f.Create(path, 64ull << 20, card.clusterBytes, "URLAUB")) return false;
  const std::uint32_t cb = f.ClusterBytes();
  const std::uint32_t root = f.Root();
  card.image = path;
  card.files.clear();
  card.live.clear();

  const auto keep = Pattern(cb, 1);
  f.AddFile(root, u"keep.txt", {f.Allocate(1)}, keep, false, false);

  const auto longData = Pattern(3 * cb + 100, 2);
  const std::uint32_t longFirst = f.Allocate(4);
  card.files.push_back({Utf8(kLongName), longData,
                        f.AddFile(root, kLongName, {longFirst, longFirst + 1, longFirst + 2, longFirst + 3}, longData,
                                  true, true)});

  const std::uint32_t folder = f.AddFolder(root, kFolderName, true);
  const std::string folderPath = Utf8(kFolderName) + "/";
  card.folders.push_back(Utf8(kFolderName));
  const auto veryLong = Pattern(2 * cb - 7, 3);
  const std::uint32_t vl = f.Allocate(2);
  card.files.push_back({folderPath + Utf8(kVeryLongName), veryLong,
                        f.AddFile(folder, kVeryLongName, {vl, vl + 1}, veryLong, true, false)});
  const std::uint32_t brokenInFolder = f.Allocate(1);
  DamageSet(f, f.AddFile(folder, u"broken in folder.bin", {brokenInFolder}, Pattern(100, 4), true, true));
  card.absent.push_back("broken in folder.bin");
  const std::uint32_t sub = f.AddFolder(folder, u"Unterordner", true);
  card.folders.push_back(folderPath + "Unterordner");
  const auto note = Pattern(777, 5);
  card.files.push_back({folderPath + "Unterordner/notiz.txt", note,
                        f.AddFile(sub, u"notiz.txt", {f.Allocate(1)}, note, true, true)});

  const std::uint32_t dcim = f.AddFolder(root, u"DCIM", false);
  // A JPEG's first bytes, so that the photo passes the content check and is listed.
  auto photo = Pattern(3 * cb - 11, 11);
  const std::uint8_t jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00};
  std::copy(std::begin(jfif), std::end(jfif), photo.begin());
  const std::uint32_t ph = f.Allocate(3);
  card.live.push_back({"DCIM/IMG_0001.JPG", photo, f.AddFile(dcim, u"IMG_0001.JPG", {ph, ph + 1, ph + 2}, photo, false, false)});

  // Two fragmented files around one live cluster each.
  const std::uint32_t a = f.Allocate(1);
  const std::uint32_t gap = f.Allocate(1);
  const std::uint32_t b = f.Allocate(2);
  const std::uint32_t c = f.Allocate(1);
  const std::uint32_t gap2 = f.Allocate(1);
  const std::uint32_t d = f.Allocate(1);
  f.AddFile(root, u"live gap.bin", {gap, gap2}, Pattern(2 * cb, 6), false, false);
  card.absent.push_back("live gap.bin");
  const auto fragmented = Pattern(3 * cb - 1, 7);
  card.files.push_back({"fragmented.bin", fragmented, f.AddFile(root, u"fragmented.bin", {a, b, b + 1}, fragmented, true, false)});
  const auto continued = Pattern(2 * cb - 300, 8);
  const std::uint64_t continuedAt = f.AddFile(root, u"continued.bin", {c, d}, continued, true, false);
  f.SetFat(c, 0);
  f.SetFat(d, 0);
  card.files.push_back({"continued.bin", continued, continuedAt});

  const std::uint32_t broken = f.Allocate(1);
  DamageSet(f, f.AddFile(root, u"broken.bin", {broken}, Pattern(200, 9), true, true));
  card.absent.push_back("broken.bin");

  auto prealloc = Pattern(2 * cb, 10);
  const std::uint32_t p = f.Allocate(2);
  const std::uint64_t preallocAt = f.AddFile(root, u"prealloc.bin", {p, p + 1}, prealloc, true, true, 5000);
  std::fill(prealloc.begin() + 5000, prealloc.end(), 0);
  card.files.push_back({"prealloc.bin", prealloc, preallocAt});
  card.absent.push_back("keep.txt");
  return f.Save();
}

inline const Card& SharedCard() {
  static Card card;
  static const std::string image = palisade::test::CachedFixture("exfat-card.img", [](const std::string& path) {
    Card built;
    return BuildCard(path, built);
  });
  static const bool built = [] {
    // The description again (the image itself may come from an earlier run of the build tree).
    palisade::test::TempDir scratch;
    Card described;
    if (!BuildCard(scratch.File("card.img"), described)) return false;
    card = described;
    card.image = image;
    return !image.empty();
  }();
  (void)built;
  return card;
}

// Tests of the exFAT engines: their logs go to a scan folder of their own.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PALISADE_REQUIRE_TOOL("mkfs.exfat");
    ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog"));
    ScanFolderIndex::Instance().StartNewScanFolder();
  }
  void TearDown() override { ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder()); }
  palisade::test::TempDir m_dir;
};

// The times every fixture set carries: 14:23:47.37 at UTC+2, accessed 14:23:46.
inline std::uint64_t ExpectedWriteTime() { return fat::CalendarToFileTime(2023, 5, 17, 12, 23, 47, 370); }
inline std::uint64_t ExpectedAccessTime() { return fat::CalendarToFileTime(2023, 5, 17, 12, 23, 46, 0); }

}  // namespace palisade::exfat::test
