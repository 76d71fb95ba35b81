// The fast NTFS engine on volumes other people made with Windows, against the answers their
// authors published (MD5 of each deleted file).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/engine_factory.h"
#include "session/recovery_destination.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/ntfs/ntfs_test_volume.h"
#include "tests/support/copy_out.h"

namespace palisade::ntfs {
namespace {

using palisade::test::RunCommand;
using palisade::test::ShellQuote;

struct ExternalCase {
  const char* name;
  const char* archive;  // below the external test data folder
  const char* member;   // the image inside it
  std::map<std::string, std::string> md5OfPath;  // every deleted file the engine must list
};

std::string Md5Of(const std::string& path) {
  std::string out;
  if (RunCommand("md5sum " + ShellQuote(path), &out) != 0) return {};
  return out.substr(0, 32);
}

TEST(NtfsExternalImagesTest, DeletedFilesComeBackAsPublished) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  PALISADE_REQUIRE_TOOL("unzip");
  PALISADE_REQUIRE_TOOL("md5sum");
  const ExternalCase cases[] = {
      {"dftt 7: NTFS undelete (Windows XP)",
       "dftt/7-undel-ntfs.zip",
       "7-undel-ntfs/7-ntfs-undel.dd",
       {{"res1.dat", "9036637712b491904cd0bfbdbe648453"},
        {"sing1.dat", "59b20779f69ff9f0ac5fcd2c38835a79"},
        {"mult1.dat", "ffd27bd782bdce67750b6b9ee069d2ef"},
        // Its alternate data stream, an entry of its own beside it.
        {"mult1.dat:ADS", "ba1b9eedb1c091ddca253d35dde8f616"},
        {"frag1.dat", "7a3bc5b763bef201202108f4ba128149"},
        {"frag2.dat", "0e80ab84ef0087e60dfc67b88a1cf13e"},
        {"dir1/mult2.dat", "59cf0e9cd107bc1e75afb7374f6e05bb"},
        {"dir1/dir2/frag3.dat", "21121699487f3fbbdb9a4b3391b6d3e0"},
        // Its folder's record now holds res1.dat: the folder is lost, the file is not.
        {"LostFolder37/sing2.dat", "c229626f6a71b167ad7e50c4f2fccdb1"}}},
      {"dftt 8: JPEG search (Windows XP)",
       "dftt/8-jpeg-search.zip",
       "8-jpeg-search/8-jpeg-search.dd",
       {{"del1/file6.jpg", "afd55222024a4e22f7f5a3a665320763"},
        {"del2/file7.hmm", "0c452c5800fcfa7c66027ae89c4f068a"}}},
  };
  palisade::test::TempDir dir;
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  for (const ExternalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = palisade::test::ExternalTestDataDir() + "/" + c.archive;
    const std::string image = palisade::test::CachedFixture(
        std::string("external-") + std::string(c.member).substr(std::string(c.member).find('/') + 1),
        [&](const std::string& path) {
          return RunCommand("unzip -p " + ShellQuote(archive) + " " + ShellQuote(c.member) + " > " +
                            ShellQuote(path)) == 0;
        });
    ASSERT_FALSE(image.empty());
    ScanFolderIndex::Instance().StartNewScanFolder();  // one scan folder per scan, as the front ends do
    std::unique_ptr<IFileRecoveryParse> engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 1, false);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Scan(nullptr), 0);
    std::map<std::string, std::string> found;
    for (const auto& [path, record] : test::CollectTree(*engine)) {
      if (record.IsFolder()) continue;
      const std::string out = dir.File("out/" + std::to_string(record.recordId));
      std::filesystem::remove(out);  // a copy never replaces a file, so each case starts clean
      EXPECT_EQ(palisade::test::CopyOut(*engine,&record, out), 0) << path;
      found[path] = Md5Of(out);
    }
    EXPECT_EQ(found, c.md5OfPath);
  }
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

}  // namespace
}  // namespace palisade::ntfs

namespace palisade::ntfs {
namespace {

// Volumes with nothing deleted (mkntfs's unused reserved records and Windows-made ones): no false
// finds, and the free clusters of $Bitmap are the ones The Sleuth Kit reports.
TEST(NtfsExternalImagesTest, NoFalseFindsAndFreeSpaceAsTheSleuthKitSeesIt) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  PALISADE_REQUIRE_TOOL("zstd");
  PALISADE_REQUIRE_TOOL("blkls");
  const std::pair<const char*, const char*> images[] = {
      {"testfs1 (Linux mkntfs, 512-byte clusters)", "ntfs-rs-testfs1/testfs1.zst"},
      {"velociraptor test.ntfs.raw (Windows)", "velociraptor-testdata/test.ntfs.raw.zst"},
  };
  palisade::test::TempDir dir;
  ScanFolderIndex::UseBaseFolder(dir.File("ScanLog"));
  for (const auto& [name, archive] : images) {
    SCOPED_TRACE(name);
    const std::string source = palisade::test::ExternalTestDataDir() + "/" + archive;
    const std::string stem = std::string(archive).substr(std::string(archive).find('/') + 1);
    const std::string image = palisade::test::CachedFixture("external-" + stem, [&](const std::string& path) {
      return RunCommand("zstd -dq -f " + ShellQuote(source) + " -o " + ShellQuote(path)) == 0;
    });
    ASSERT_FALSE(image.empty());
    ScanFolderIndex::Instance().StartNewScanFolder();
    std::unique_ptr<IFileRecoveryParse> engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 1, false);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Scan(nullptr), 0);
    EXPECT_EQ(engine->GetFoundCount(), 0u);

    ASSERT_EQ(engine->BuildAllocationMap(), 0);
    std::uint64_t position = 0, length = 0, freeSectors = 0;
    while (engine->NextFreeRange(position, length) == 1 && length != 0) {
      freeSectors += length;
      position += length;
    }
    std::string listing;
    ASSERT_EQ(RunCommand("blkls -A -l " + ShellQuote(image) + " | grep -c '[0-9]|f$'", &listing), 0);
    std::string fsstat;
    ASSERT_EQ(RunCommand("fsstat " + ShellQuote(image) + " | grep 'Cluster Size'", &fsstat), 0);
    const std::uint64_t clusterSectors = std::stoull(fsstat.substr(fsstat.find(':') + 1)) / 512;
    EXPECT_EQ(freeSectors, std::stoull(listing) * clusterSectors);
  }
  ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder());
}

}  // namespace
}  // namespace palisade::ntfs
