#include "engine/found_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace palisade {
namespace {

// Under Windows rules every name stays one component that Windows creates as written: no
// separator, no stream, no device, nothing Windows would strip.
TEST(FoundNameTest, WindowsRulesKeepANameOneFile) {
  const std::pair<std::string, std::string> cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"..\\..\\Windows\\win.ini", ".._.._Windows_win.ini"},
      {"C:\\evil", "C__evil"},
      {"photo.jpg:Zone.Identifier", "photo.jpg_Zone.Identifier"},
      {"a<b>c\"d|e?f*g", "a_b_c_d_e_f_g"},
      {"tab\there", "tab_here"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Nul.tar.gz", "_Nul.tar.gz"},
      {"AUX .log", "_AUX .log"},
      {"COM1", "_COM1"},
      {"lpt9.doc", "_lpt9.doc"},
      {"COM0", "COM0"},  // not a device
      {"COM10.txt", "COM10.txt"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"PRNx", "PRNx"},
      {"name.", "name_"},
      {"name. .", "name___"},
      {"trailing ", "trailing_"},
      {"...", "___"},
      {".", "_"},
      {"..", "__"},
      {"", "_"},
      {".hidden", ".hidden"},
      {"caf\xc3\xa9.jpg", "caf\xc3\xa9.jpg"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(SafeFileName(name, NameRules::kWindows), safe) << name;
  EXPECT_EQ(SafeFolderPath("DCIM/CON/x:y./", NameRules::kWindows), "DCIM/_CON/x_y_/");
}

TEST(FoundNameTest, PosixRulesKeepWindowsCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\\b", "a\\b"}, {"a:b", "a:b"}, {"CON", "CON"}, {"name.", "name."}, {"a?*", "a?*"}, {"a/b", "a_b"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(SafeFileName(name, NameRules::kPosix), safe) << name;
#if defined(_WIN32)
  EXPECT_EQ(SafeFileName("a:b"), "a_b");
#else
  EXPECT_EQ(SafeFileName("a:b"), "a:b");
#endif
}

// A shortened name must not end in a dot or space that Windows would strip.
TEST(FoundNameTest, WindowsCutNeverEndsInADot) {
  const std::string name = std::string(254, 'x') + ". " + "y";
  const std::string safe = SafeFileName(name, NameRules::kWindows);
  EXPECT_LE(safe.size(), kMaxComponentBytes);
  EXPECT_NE(safe.back(), '.');
  EXPECT_NE(safe.back(), ' ');
  const std::string device = SafeFileName("CON." + std::string(300, 'e'), NameRules::kWindows);
  EXPECT_LE(device.size(), kMaxComponentBytes);
  EXPECT_EQ(device.substr(0, 5), "_CON.");
}

}  // namespace
}  // namespace palisade
