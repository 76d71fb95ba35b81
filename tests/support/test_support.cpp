#include "tests/support/test_support.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/environment.h"
#include "platform/error_codes.h"
#include "platform/file.h"

namespace palisade::test {

namespace {

// A new folder "<base>/<prefix>XXXXXX" that no one else has (mkdtemp, on every system); "" when
// none could be made.
std::string MakeUniqueFolder(const std::string& base, const std::string& prefix) {
  (void)MakeFolder(base, 0700);
  std::random_device seed;
  std::mt19937_64 random(seed());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = base + "/" + prefix;
    for (int i = 0; i < 6; ++i) path += kLetters[random() % (sizeof(kLetters) - 1)];
    if (MakeFolder(path, 0700) == kErrorSuccess) return path;
  }
  return {};
}

// Every test process gets its own per-user data folder (scan logs, the scan folder index, the
// CLI's scan pointers), so that tests never see the machine user's scans or each other's, and
// leave nothing behind in the real home folder.
class IsolatedUserData {
 public:
  IsolatedUserData() {
    m_dir = MakeUniqueFolder(std::string(PALISADE_TEST_BINARY_DIR) + "/test-home", "h-");
    if (!m_dir.empty()) SetEnvironment("XDG_DATA_HOME", m_dir);
  }
  ~IsolatedUserData() {
    if (!m_dir.empty()) RemoveTree(m_dir);
  }

 private:
  std::string m_dir;
};

// A child forked by a test must leave through exec or _exit: an ordinary exit would run this
// destructor in the child and delete the folder the parent still uses.
const IsolatedUserData g_isolatedUserData;

}  // namespace

std::string SourceDir() { return PALISADE_TEST_SOURCE_DIR; }
std::string BinaryDir() { return PALISADE_TEST_BINARY_DIR; }

std::string ExternalTestDataDir() {
  const std::string dir = SourceDir() + "/../shared/testdata/external";
  FileInfo info;
  return StatFollow(dir, info) == kErrorSuccess && info.kind == FileKind::kFolder ? dir : std::string();
}

TempDir::TempDir() {
  const std::string base = BinaryDir() + "/test-tmp";
  m_path = MakeUniqueFolder(base, "t-");
  if (m_path.empty()) ADD_FAILURE() << "no temporary folder could be made in " << base;
}

TempDir::~TempDir() {
  if (!m_path.empty()) RemoveTree(m_path);
}

void RemoveTree(const std::string& path) {
#if defined(_WIN32)
  // libstdc++'s remove_all loops for ever on Windows when a file in the tree is still open (an
  // engine's log); the file layer removes open files, and a failure ends the walk.
  FileInfo info;
  if (StatNoFollow(path, info) != kErrorSuccess) return;
  if (info.kind != FileKind::kFolder) {
    (void)RemoveFile(path);
    return;
  }
  std::vector<std::string> names;
  if (ListFolder(path, names) == kErrorSuccess) {
    for (const std::string& name : names) RemoveTree(path + "/" + name);
  }
  (void)RemoveFolder(path);
#else
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
#endif
}

int RunCommand(const std::string& command, std::string* output) {
#if defined(_WIN32)
  // Windows runs commands through cmd.exe, which knows none of the Linux tools the fixtures are
  // made with: those fixtures come from the Linux build (PALISADE_FIXTURES_DIR).
  FILE* pipe = ::_popen((command + " 2>&1").c_str(), "rb");
#else
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
#endif
  if (pipe == nullptr) return -1;
  std::array<char, 4096> chunk{};
  std::string text;
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), n);
#if defined(_WIN32)
  const int status = ::_pclose(pipe);
  if (output != nullptr) *output = std::move(text);
  return status;
#else
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = std::move(text);
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

bool HaveTool(const std::string& name) {
#if defined(_WIN32)
  (void)name;
  return false;
#else
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null") == 0;
#endif
}

std::string CachedFixture(const std::string& name, const std::function<bool(const std::string& path)>& build) {
  // The Windows tests read what the Linux build made (its tools do not run there).
  if (const char* made = std::getenv("PALISADE_FIXTURES_DIR"); made != nullptr && made[0] != '\0') {
    const std::string path = std::string(made) + "/" + name;
    return PathExists(path) ? path : std::string();
  }
  const std::string dir = BinaryDir() + "/fixtures";
  (void)MakeFolder(dir, 0755);
  const std::string path = dir + "/" + name;
  FileHandle lock;
  if (OpenFile(path + ".lock", {.access = FileAccess::kReadWrite, .create = true, .mode = 0644}, lock) != kErrorSuccess) {
    return {};
  }
  (void)LockExclusive(lock.Get(), true);
  std::string result;
  if (PathExists(path)) {
    result = path;
  } else {
    const std::string partial = path + ".partial";
    RemoveTree(partial);
    if (build(partial) && RenameReplacing(partial, path) == kErrorSuccess) result = path;
    else RemoveTree(partial);
  }
  return result;  // the lock ends with its handle
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, just like a file of zero bytes.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : m_name(std::move(name)) {
  if (const char* old = std::getenv(m_name.c_str())) {
    m_had = true;
    m_old = old;
  }
  SetEnvironment(m_name, value);
}

ScopedEnv::~ScopedEnv() {
  if (m_had) SetEnvironment(m_name, m_old);
  else UnsetEnvironment(m_name);
}

}  // namespace palisade::test
