// The user's own file types as a user meets them: a signatures.txt in the configuration folder,
// its bad line named on the terminal, its type listed by `types --list`, and a file of that type
// found by a scan of a raw image and recovered byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/carving/carve_fixture.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using test::RunCommand;
using test::ShellQuote;

TEST(UserTypesCliTest, ASignatureOfTheUsersFindsItsFiles) {
  test::TempDir dir;
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("config/palisade"))), 0);
  const std::string signatures = "# types of my own\nqbw 0 \"QBW1\" footer=\"QEND\"\nthis line is wrong\n";
  ASSERT_TRUE(test::WriteFileBytes(dir.File("config/palisade/signatures.txt"),
                                   std::vector<std::uint8_t>(signatures.begin(), signatures.end())));
  std::vector<std::uint8_t> file = {'Q', 'B', 'W', '1'};
  const auto body = carving::test::RandomBytes(5000, 11);
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), {'Q', 'E', 'N', 'D'});
  carving::test::DiskBuilder disk;
  disk.Noise(8, 1);
  const std::uint64_t at = disk.Place(file);
  disk.Noise(20, 2);
  const std::string image = dir.File("card.img");
  ASSERT_TRUE(test::WriteFileBytes(image, disk.Finish()));

  const std::string env = "XDG_CONFIG_HOME=" + ShellQuote(dir.File("config")) + " XDG_DATA_HOME=" +
                          ShellQuote(dir.File("data")) + " " + ShellQuote(PALISADE_CLI_PATH) + " ";
  std::string out;
  ASSERT_EQ(RunCommand(env + "types --list 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("signatures.txt line 3: "), std::string::npos) << out;
  EXPECT_NE(out.find("others    qbw    .qbw"), std::string::npos) << out;

  ASSERT_EQ(RunCommand(env + "scan --pro --quiet " + ShellQuote(image) + " </dev/null 2>&1", &out), 0) << out;
  const std::string to = dir.File("out");
  ASSERT_EQ(RunCommand(env + "recover " + ShellQuote(image) + " --all --no-report --to " + ShellQuote(to) + " 2>&1", &out),
            0)
      << out;
  ASSERT_EQ(RunCommand("find " + ShellQuote(to) + " -name " + std::to_string(at) + ".qbw", &out), 0);
  ASSERT_FALSE(out.empty()) << "no " << at << ".qbw recovered";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  EXPECT_EQ(test::ReadFileBytes(out), file);
}

}  // namespace
}  // namespace palisade
