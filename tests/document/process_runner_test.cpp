#include "document/process_runner.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace palisade::document {
namespace {

using palisade::test::TempDir;

std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.File(name);
  // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
  // closed before it is run.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0700);
  return path;
}

TEST(ProcessRunner, CapturesStandardOutputAndExitCode) {
  TempDir dir;
  const std::string script = WriteScript(dir, "tool", "echo out; echo err >&2; exit 3\n");
  const ProcessResult r = RunProcess({script});
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "out\n");  // standard error is not part of it
  EXPECT_FALSE(r.Succeeded());
}

TEST(ProcessRunner, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  TempDir dir;
  const std::string marker = dir.File("touched");
  // A shell would split this at the space and semicolons and run touch, so the marker file would
  // exist afterwards.
  const std::string name = "a b;touch " + marker + ";$(touch " + marker + ")";
  const ProcessResult r = RunProcess({"printf", "%s", name});
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output, name);
  struct stat st{};
  EXPECT_NE(::stat(marker.c_str(), &st), 0);
}

TEST(ProcessRunner, AMissingProgramIsNotStarted) {
  const ProcessResult r = RunProcess({"/nonexistent/converter", "x"});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_FALSE(RunProcess({"no-such-program-on-path-anywhere"}).started);
  EXPECT_FALSE(RunProcess({}).started);
}

// A converter that a crafted file makes allocate past its address space fails there (the preview
// then shows raw bytes) instead of taking the machine's memory; one within it runs as before.
TEST(ProcessRunner, AChildThatWantsMoreThanItsAddressSpaceFailsThere) {
  if (palisade::test::RunCommand("python3 -c pass 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  ProcessLimits limits;
  limits.addressSpaceBytes = 1ull << 30;
  const ProcessResult big = RunProcess({"python3", "-c", "b = bytearray(3 << 30); print('held')"}, limits);
  EXPECT_TRUE(big.started);
  EXPECT_FALSE(big.Succeeded());
  EXPECT_EQ(big.output, "");
  const ProcessResult small = RunProcess({"python3", "-c", "b = bytearray(64 << 20); print('held')"}, limits);
  EXPECT_TRUE(small.Succeeded());
  EXPECT_EQ(small.output, "held\n");
}

TEST(ProcessRunner, AHangingChildAndWhatItStartedAreEndedAtTheLimit) {
  TempDir dir;
  const std::string pidFile = dir.File("grandchild");
  // The script starts a grandchild that would outlive it, then hangs itself.
  const std::string script =
      WriteScript(dir, "hang", "sleep 60 & echo $! > " + pidFile + "\necho started\nsleep 60\n");
  ProcessLimits limits;
  limits.timeoutMs = 400;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = RunProcess({script}, limits);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(r.output, "started\n");
  // Both sleeps last 60 s, so 5 s tells an enforced 400 ms limit from a natural end and still
  // leaves room for a slow machine.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  std::ifstream in(pidFile);
  pid_t grandchild = 0;
  // Must stop the test on failure: kill with pid 0 asks about the test's own process group, which
  // would never be gone.
  ASSERT_TRUE(in >> grandchild);
  // Give the kernel a moment to reap it (it was re-parented when the script died).
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    // Signal 0 delivers nothing and only tests whether the pid exists; an unreaped zombie still
    // counts, hence up to 100 polls 20 ms apart, about 2 s.
    gone = ::kill(grandchild, 0) != 0;
    if (!gone) ::usleep(20000);
  }
  EXPECT_TRUE(gone) << "the grandchild " << grandchild << " still runs";
}

TEST(ProcessRunner, OutputBeyondTheCapIsDroppedButTheChildRunsToItsEnd) {
  ProcessLimits limits;
  limits.outputCap = 1000;
  // head exits with 0 only if its output is still drained after the first 1000 bytes are kept.
  const ProcessResult r = RunProcess({"head", "-c", "5000000", "/dev/zero"}, limits);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.output.size(), 1000u);
}

}  // namespace
}  // namespace palisade::document
