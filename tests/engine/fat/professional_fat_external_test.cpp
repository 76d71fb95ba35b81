// The professional FAT engine on FAT volumes made by other people and systems (the external test
// images), checked against their published answers and The Sleuth Kit's keys. Deleted files are
// read as consecutive clusters, so for fragmented ones the expected content is the consecutive
// ("naive") one the keys name.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/fat/professional_fat_recovery.h"
#include "shell/scan_folder_index.h"
#include "tests/engine/fat/pro_fat_fixture.h"
#include "tests/support/copy_out.h"
#include "tests/support/test_support.h"

namespace palisade::fat::test {
namespace {

using palisade::test::ExternalTestDataDir;
using palisade::test::RunCommand;
using palisade::test::ShellQuote;
using palisade::test::TempDir;

struct Expected {
  const char* path;  // below the root, as the scan lists it
  const char* md5;
};

struct ExternalCase {
  const char* name;
  const char* unpack;  // shell command writing the image to stdout; %s is the external folder
  std::vector<Expected> files;
};

std::vector<ExternalCase> Cases() {
  return {
      {"fatcat deleted folder", "gzip -dc %s/fatcat-images/deleted.img.gz",
       {{"deleted/file.txt", "9df4bb0eb86980b66a5ba4b246d3b6af"}}},  // long names survive deletion
      // The root area's only used sector starts with a volume label whose times are 0, which the
      // directory-unit test turns away; so "dir1" (cluster 13) is a lost folder. Cluster 16 is
      // named by two deleted folders; its ".." says it is dir2's.
      {"dftt FAT16 undelete", "unzip -p %s/dftt/6-undel-fat.zip 6-undel-fat/6-fat-undel.dd",
       {{"LostFolder13/mult2.dat", "59cf0e9cd107bc1e75afb7374f6e05bb"},
        {"LostFolder13/dir2/frag3.dat", "a7a14ac62f79fdea4056ed5e8bcf97ef"}}},
      // Hostile volumes: the pass must end, whatever they hold.
      {"fatcat directory loop", "gzip -dc %s/fatcat-images/directory-loop.img.gz", {}},
      {"fatcat boot sector claiming 1 TB", "gzip -dc %s/fatcat-images/fake-big-disk-1T.img.gz", {}},
  };
}

std::string Md5Of(const std::string& path) {
  std::string output;
  if (RunCommand("md5sum " + ShellQuote(path), &output) != 0) return {};
  return output.substr(0, output.find(' '));
}

class ProFatExternalTest : public ::testing::Test {
 protected:
  void Walk(CProfessionalFatRecovery& engine, const FoundFileRecord* folder, std::int32_t depth,
            const std::string& prefix, std::map<std::string, FoundFileRecord>& out) {
    std::vector<FoundFileRecord> list;
    ASSERT_EQ(engine.ListFolder(folder, depth, list), 0);
    for (const FoundFileRecord& r : list) {
      const std::string path = prefix + std::string(r.Name());
      if (!out.emplace(path, r).second) continue;  // met again through a loop
      if (r.IsFolder() && depth < 12) Walk(engine, &r, depth + 1, path + "/", out);
    }
  }
};

TEST_F(ProFatExternalTest, VolumesMadeElsewhere) {
  PALISADE_REQUIRE_EXTERNAL_DATA();
  PALISADE_REQUIRE_TOOL("unzip");
  for (const ExternalCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir work;
    ScanFolderIndex::UseBaseFolder(work.File("logs"));
    const std::string image = work.File("volume.img");
    std::string unpack = c.unpack;
    unpack.replace(unpack.find("%s"), 2, ShellQuote(ExternalTestDataDir()));
    ASSERT_EQ(RunCommand(unpack + " > " + ShellQuote(image)), 0);

    CProfessionalFatRecovery engine{ScanFolderIndex::Instance()};
    ASSERT_EQ(engine.OpenImage(image, 'X'), 0);
    ASSERT_EQ(engine.BeginFatProScan(nullptr), 0);
    ASSERT_EQ(engine.PrepareFatLayouts(), 0);
    ASSERT_TRUE(RunPassOverFile(engine, image));
    ASSERT_EQ(engine.FinishFatProScan(), 0);

    std::map<std::string, FoundFileRecord> found;
    Walk(engine, nullptr, 0, "", found);
    for (const Expected& file : c.files) {
      SCOPED_TRACE(file.path);
      const auto it = found.find(file.path);
      ASSERT_NE(it, found.end());
      const std::string target = work.File("out.bin");
      std::filesystem::remove(target);
      ASSERT_EQ(palisade::test::CopyOut(engine,&it->second, target), 0);
      EXPECT_EQ(Md5Of(target), file.md5);
    }
  }
}

}  // namespace
}  // namespace palisade::fat::test
