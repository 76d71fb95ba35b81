/*
 * Gives the tests a shell runner, folders that vanish with their owner, and images kept between
 * runs. Before main() starts, a global object points XDG_DATA_HOME at a folder private to the
 * process. Temporary folders are private too, while the fixtures folder in the build tree is
 * shared by parallel processes, so an image is looked up and built under a file lock. Failures
 * come back as an empty path, -1 or false, so callers must check.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace palisade::test {

namespace {

// Every test process gets its own per-user data folder (scan logs, the scan folder index, the
// CLI's scan pointers), so that tests never see the machine user's scans or each other's, and
// leave nothing behind in the real home folder.
class IsolatedUserData {
 public:
  IsolatedUserData() {
    const std::string base = std::string(PALISADE_TEST_BINARY_DIR) + "/test-home";
    ::mkdir(base.c_str(), 0700);
    std::string pattern = base + "/h-XXXXXX";
    // mkdtemp fills in the X's in place. m_dir is set only after it succeeds, so the destructor
    // has a real folder to remove or nothing at all.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    m_dir = pattern;
    ::setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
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
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : std::string();
}

TempDir::TempDir() {
  std::string base = BinaryDir() + "/test-tmp";
  ::mkdir(base.c_str(), 0700);
  std::string pattern = base + "/t-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    // A fatal ASSERT cannot be used in a constructor, so the failure is recorded and path() stays
    // empty.
    ADD_FAILURE() << "mkdtemp failed in " << base;
    return;
  }
  m_path = buffer.data();
}

TempDir::~TempDir() {
  if (!m_path.empty()) RemoveTree(m_path);
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw on file system errors, which matters because
  // destructors call this. A path that does not exist is no error.
  std::filesystem::remove_all(path, ec);
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> chunk{};
  std::string text;
  // The pipe is drained to its end even when the caller wants no output; closing it early could
  // kill a command that is still printing.
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), n);
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = std::move(text);
  if (status == -1) return -1;
  // A command the shell cannot find comes back as the shell's own 127; -1 means no normal exit,
  // such as death by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null") == 0;
}

std::string CachedFixture(const std::string& name, const std::function<bool(const std::string& path)>& build) {
  const std::string dir = BinaryDir() + "/fixtures";
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  const std::string lockPath = path + ".lock";
  // One lock file per image lets different images build at once. It is left in place, since
  // deleting it could let two processes lock different files under one name. O_CLOEXEC keeps the
  // build's child processes from holding the lock.
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return {};
  ::flock(lock, LOCK_EX);
  struct stat st {};
  std::string result;
  if (::stat(path.c_str(), &st) == 0) {
    result = path;
  } else {
    // The image gets its final name only once complete, so a build killed halfway leaves just a
    // .partial, which the next call clears. An existing image is never rebuilt: after changing a
    // recipe, change the name or delete the file.
    const std::string partial = path + ".partial";
    RemoveTree(partial);
    if (build(partial) && ::rename(partial.c_str(), path.c_str()) == 0) result = path;
    else RemoveTree(partial);
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return result;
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
  // The old value is copied before setenv, which may invalidate the pointer. m_had tells a
  // variable that was set to empty from one that was not set.
  if (const char* old = std::getenv(m_name.c_str())) {
    m_had = true;
    m_old = old;
  }
  ::setenv(m_name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (m_had) ::setenv(m_name.c_str(), m_old.c_str(), 1);
  else ::unsetenv(m_name.c_str());
}

}  // namespace palisade::test
