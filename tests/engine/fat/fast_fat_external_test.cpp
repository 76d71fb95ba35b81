// The fast FAT engine on volumes made by other people and systems: edited images with loops,
// endless chains and a boot sector that lies, and a Windows XP volume with published answers.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/engine_factory.h"
#include "engine/fat/fast_fat_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/fat/fat_test_images.h"
#include "tests/support/copy_out.h"

namespace palisade {
namespace {

using palisade::test::RunCommand;
using palisade::test::ShellQuote;
using palisade::test::TempDir;

class FastFatExternalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScanFolderIndex::UseBaseFolder(m_dir.File("ScanLog"));
    ScanFolderIndex::Instance().StartNewScanFolder();
  }
  void TearDown() override { ScanFolderIndex::UseBaseFolder(ScanFolderIndex::DefaultBaseFolder()); }
  // Unpacks an external image into the temporary folder.
  std::string Unpack(const std::string& relative, const std::string& command) {
    const std::string source = palisade::test::ExternalTestDataDir() + "/" + relative;
    EXPECT_EQ(RunCommand("cd " + ShellQuote(m_dir.path()) + " && " + command + " " + ShellQuote(source) + " >/dev/null"), 0);
    return m_dir.path();
  }
  TempDir m_dir;
};

// Every file record with its folder path, recovered into out; returns path -> md5.
std::map<std::string, std::string> RecoverAll(IFileRecoveryParse& engine, const std::string& out) {
  std::map<std::string, std::string> sums;
  int n = 0;

  std::function<void(const FoundFileRecord*, std::int32_t, const std::string&)> walk =
      [&](const FoundFileRecord* folder, std::int32_t depth, const std::string& prefix) {
        std::vector<FoundFileRecord> list;
        if (engine.ListFolder(folder, depth, list) != 0 || depth > 20) return;
        for (const FoundFileRecord& r : list) {
          const std::string path = prefix + std::string(r.Name());
          if (r.IsFolder()) {
            walk(&r, depth + 1, path + "/");
            continue;
          }
          const std::string target = out + "/" + std::to_string(n++);
          (void)palisade::test::CopyOut(engine,&r, target);
          std::string md5;
          RunCommand("md5sum < " + ShellQuote(target) + " | cut -c1-32", &md5);
          if (!md5.empty() && md5.back() == '\n') md5.pop_back();
          sums[path] = md5;
        }
      };
  walk(nullptr, 0, "");
  return sums;
}

TEST_F(FastFatExternalTest, EditedImagesEndAndNeverCopyMoreThanTheVolumeHolds) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  for (const char* name : {"deleted", "directory-loop", "infinite-file", "full-fat", "repair", "two-file-same-cluster",
                           "empty", "hello-world", "fake-big-disk-1T"}) {
    SCOPED_TRACE(name);
    const std::string folder = Unpack(std::string("fatcat-images/") + name + ".img.gz", "gunzip -c");
    const std::string image = folder + "/" + name + ".img";
    ASSERT_EQ(RunCommand("gunzip -c " + ShellQuote(palisade::test::ExternalTestDataDir() + "/fatcat-images/" + name +
                                                   ".img.gz") + " > " + ShellQuote(image)),
              0);
    auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), image, 'X', false);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Scan(nullptr), 0);
    TempDir out;
    const auto sums = RecoverAll(*engine, out.path());
    std::string du;
    RunCommand("du -sb " + ShellQuote(out.path()) + " | cut -f1", &du);
    EXPECT_LT(std::stoull(du), 60ull << 20) << du;
    if (std::string(name) == "deleted") {
      // Published: "This file was deleted!\n"; the folder and file keep their long names.
      ASSERT_TRUE(sums.count("deleted/file.txt")) << sums.size();
      std::string expected;
      RunCommand("printf 'This file was deleted!\\n' | md5sum | cut -c1-32", &expected);
      EXPECT_EQ(sums.at("deleted/file.txt") + "\n", expected);
    }
    ::unlink(image.c_str());
  }
}

TEST_F(FastFatExternalTest, WindowsVolumeUndeleteMatchesThePublishedAnswers) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  PALISADE_REQUIRE_TOOL("unzip");
  const std::string folder = Unpack("dftt/6-undel-fat.zip", "unzip -o -q");
  auto engine = CreateEngineForImage(ScanFolderIndex::Instance(), folder + "/6-undel-fat/6-fat-undel.dd", 'X', false);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  TempDir out;
  const auto sums = RecoverAll(*engine, out.path());
  // Contiguous files come back exactly; fragmented ones as any tool that takes the clusters of a
  // deleted file to be consecutive recovers them (the published "naive" sums), and marked so: frag1
  // and frag3 run into the first cluster of a file made after them, frag2 grew beside frag1.
  std::map<std::string, std::uint32_t> flags;
  std::vector<FoundFileRecord> all;
  ASSERT_EQ(engine->ListByType(".other", all), 1);
  for (const FoundFileRecord& r : all) flags[std::string(r.Name())] = r.intactFlag;
  EXPECT_EQ(flags, (std::map<std::string, std::uint32_t>{{"_ing.dat", kDataIntact},
                                                          {"_ult1.dat", kDataIntact},
                                                          {"mult2.dat", kDataIntact},
                                                          {"_rag1.dat", kDataMixed},
                                                          {"_rag2.dat", kDataMixed},
                                                          {"frag3.dat", kDataMixed}}));
  const std::map<std::string, std::string> expected = {
      {"_ing.dat", "59b20779f69ff9f0ac5fcd2c38835a79"},  {"_ult1.dat", "ffd27bd782bdce67750b6b9ee069d2ef"},
      {"_ir1/mult2.dat", "59cf0e9cd107bc1e75afb7374f6e05bb"}, {"_rag1.dat", "c4f3b9a0f17d464f4fc61b94ecf6cc21"},
      {"_rag2.dat", "965370acfa85aa7e26ab04bbd45cdcae"},  {"_ir1/dir2/frag3.dat", "a7a14ac62f79fdea4056ed5e8bcf97ef"},
  };
  for (const auto& [path, md5] : expected) {
    ASSERT_TRUE(sums.count(path)) << path;
    EXPECT_EQ(sums.at(path), md5) << path;
  }
}

}  // namespace
}  // namespace palisade
