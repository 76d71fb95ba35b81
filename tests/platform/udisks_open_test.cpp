// Opening a device through udisks2, against a stand-in service on a private bus.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/udisks_open.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

using palisade::test::ShellQuote;

// A private bus with the stand-in udisks2 on it, named as the system bus for the life of the object.
class StandInUdisks {
 public:
  // Starts the bus, then the service as a child process, then polls until the service answers. A
  // failure on the way leaves Ready() false, which the tests assert before they go on.
  explicit StandInUdisks(const std::string& parametersJson) {
    std::string out;
    if (palisade::test::RunCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1", &out) != 0) return;
    // Address and pid both go to descriptor 1: the first line is the address, the second the pid.
    const std::size_t newline = out.find('\n');
    if (newline == std::string::npos) return;
    m_address = out.substr(0, newline);
    m_busPid = std::stoi(out.substr(newline + 1));
    // Set before the fork, so that the child inherits it and its --system connects to the private
    // bus.
    m_env = std::make_unique<palisade::test::ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", m_address);
    const std::string tmpl = palisade::test::SourceDir() + "/tests/platform/fixtures/udisks_standin.py";
    m_mockPid = ::fork();
    // If exec fails the child leaves through _exit, so that it does not run on as a second copy of
    // the tests.
    if (m_mockPid == 0) {
      ::execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--system", "-t", tmpl.c_str(), "-p",
              parametersJson.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready once the manager answers (a refusal to resolve a path it does not know).
    for (int i = 0; i < 100; ++i) {
      UniqueFd fd;
      std::string message;
      const std::int32_t rc = OpenThroughUdisks("/dev/unknown-probe", UdisksPrompt::kNever, fd, message);
      // 2 is that refusal. After any other code the loop tries again, up to 100 times with 50 ms
      // pauses, which gives the service at least five seconds.
      if (rc == 2) {
        m_ready = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~StandInUdisks() {
    if (m_mockPid > 0) {
      ::kill(m_mockPid, SIGTERM);
      ::waitpid(m_mockPid, nullptr, 0);
    }
    // Started with --fork, the bus is no child of this process, so it gets a signal but no
    // waitpid.
    if (m_busPid > 0) ::kill(m_busPid, SIGTERM);
  }
  [[nodiscard]] bool Ready() const { return m_ready; }

 private:
  std::string m_address;
  pid_t m_busPid = -1;
  pid_t m_mockPid = -1;
  bool m_ready = false;
  // A pointer because the variable can be set only once the bus has printed its address; it lives
  // as long as the object.
  std::unique_ptr<palisade::test::ScopedEnv> m_env;
};

// The import is tried with the interpreter the constructor executes, so a module found here is
// found there too.
bool HaveStandInTools() {
  return palisade::test::HaveTool("dbus-daemon") &&
         palisade::test::RunCommand("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") == 0;
}

TEST(UdisksOpenTest, HandsOutAReadOnlyDescriptorOfTheDevice) {
  if (!HaveStandInTools()) GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";
  palisade::test::TempDir dir;
  const std::string image = dir.File("card.img");
  ASSERT_TRUE(palisade::test::WriteFileBytes(image, {'F', 'A', 'T', '3', '2', 0, 1, 2}));
  StandInUdisks service(R"({"image": ")" + image + R"(", "answer": "fd"})");
  ASSERT_TRUE(service.Ready());

  UniqueFd fd;
  std::string message;
  ASSERT_EQ(OpenThroughUdisks("/dev/sdz1", UdisksPrompt::kAllowed, fd, message), 0) << message;
  char bytes[5] = {};
  ASSERT_EQ(::pread(fd.Get(), bytes, 5, 0), 5);
  EXPECT_EQ(std::string(bytes, 5), "FAT32");
  // What it handed out cannot write to the medium.
  EXPECT_LT(::pwrite(fd.Get(), "x", 1, 0), 0);
  EXPECT_EQ(palisade::test::ReadFileBytes(image).front(), 'F');
}

TEST(UdisksOpenTest, RefusalsAndWritableDescriptorsGiveAccessDenied) {
  if (!HaveStandInTools()) GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";
  palisade::test::TempDir dir;
  const std::string image = dir.File("card.img");
  ASSERT_TRUE(palisade::test::WriteFileBytes(image, {1, 2, 3, 4}));
  // "denied" is a refusal and "rw" a descriptor that could write. Both must end with code 5, no
  // descriptor kept and a message. Each round starts its own service and ends it with the loop
  // body.
  for (const char* answer : {"denied", "rw"}) {
    StandInUdisks service(R"({"image": ")" + image + R"(", "answer": ")" + answer + R"("})");
    ASSERT_TRUE(service.Ready()) << answer;
    UniqueFd fd;
    std::string message;
    EXPECT_EQ(OpenThroughUdisks("/dev/sdz1", UdisksPrompt::kNever, fd, message), 5) << answer;
    EXPECT_FALSE(fd.Valid()) << answer;
    EXPECT_FALSE(message.empty()) << answer;
  }
}

TEST(UdisksOpenTest, WithoutTheServiceTheMessageSaysWhatToDo) {
  // The pid keeps the name apart from that of other runs, and no bus listens on it.
  palisade::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:abstract=palisade-no-such-bus-" + std::to_string(::getpid()));
  UniqueFd fd;
  std::string message;
  // 50 tells a service that cannot be reached from a refusal, which gives 5.
  EXPECT_EQ(OpenThroughUdisks("/dev/sdz1", UdisksPrompt::kNever, fd, message), 50);
  EXPECT_FALSE(fd.Valid());
  EXPECT_NE(message.find("udisks2"), std::string::npos) << message;
  const std::string advice = NoPermissionAdvice("/dev/sdz1");
  EXPECT_NE(advice.find("/dev/sdz1"), std::string::npos);
  EXPECT_NE(advice.find("image"), std::string::npos);
}

}  // namespace
}  // namespace palisade
