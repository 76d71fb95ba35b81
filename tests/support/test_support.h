#pragma once
// Helpers shared by the test folders: temporary folders, running the real tools that make
// fixtures (mkfs.vfat, mtools, ntfs-3g, The Sleuth Kit), images built once per test run, and the
// external test images beside the project.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace palisade::test {

// The source tree and the build tree of this build.
std::string SourceDir();
std::string BinaryDir();

// ../shared/testdata/external beside the project, or "" when it is not there.
std::string ExternalTestDataDir();

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::string& path() const { return m_path; }
  [[nodiscard]] std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Runs a shell command; returns its exit status (-1 when it could not run) and, when output is
// given, what it printed on stdout and stderr.
int RunCommand(const std::string& command, std::string* output = nullptr);
// Quotes text for a shell command line.
std::string ShellQuote(const std::string& text);
bool HaveTool(const std::string& name);

// An image built once per build tree and shared by every test that asks for it by name (test
// processes may run in parallel: the build runs under a file lock). build() writes the image to the
// path it is given and returns true on success. Returns the image's path, or "" when it failed.
std::string CachedFixture(const std::string& name, const std::function<bool(const std::string& path)>& build);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Removes a folder tree (no shell).
void RemoveTree(const std::string& path);

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  bool m_had = false;
  std::string m_old;
};

}  // namespace palisade::test

#define PALISADE_REQUIRE_TOOL(tool)                                        \
  do {                                                                     \
    if (!::palisade::test::HaveTool(tool)) GTEST_SKIP() << "needs " tool; \
  } while (0)

#define PALISADE_REQUIRE_EXTERNAL_DATA()                                                       \
  do {                                                                                         \
    if (::palisade::test::ExternalTestDataDir().empty())                                       \
      GTEST_SKIP() << "../shared/testdata/external is not beside the project; skipping";       \
  } while (0)
