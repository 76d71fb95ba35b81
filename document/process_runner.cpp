/*
 * Runs a program in a forked child and collects its standard output under a time limit. RunProcess
 * resolves the program and builds the argument array before the fork, learns from a second pipe
 * whether exec worked, then drains the output until it closes or the deadline passes. After that
 * it waits for the child, or kills its process group and reaps it.
 */
#include "document/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace palisade::document {

namespace {

// The exec failure is reported through this byte on a close-on-exec pipe: nothing arrives when
// exec succeeded.
constexpr char kExecFailed = 'x';

// Drains a non-blocking descriptor until it would block or ends. Bytes past the cap are still
// read, because a child facing a full pipe would block and never finish. With a cap of 100 and 90
// bytes held, a read of 50 keeps 10.
void ReadAvailable(int fd, std::string& out, std::size_t cap, bool& open) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = cap > out.size() ? cap - out.size() : 0;
      out.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0) open = false;
    if (n < 0 && errno == EINTR) continue;
    return;  // EAGAIN or end
  }
}

}  // namespace

// Directories are tried in PATH order and the first executable match wins. Empty PATH entries are
// skipped, so the current directory is not searched through them.
std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessLimits& limits) {
  ProcessResult result;
  if (argv.empty()) return result;
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) return result;

  // The pointers borrow from argv, and execv needs the closing null. The array is built before the
  // fork because allocating memory is not async-signal-safe in the child.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int out[2];
  int status[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  if (::pipe2(status, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {out[0], out[1], status[0], status[1]}) ::close(fd);
    return result;
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on.
    ::setpgid(0, 0);
    const int nullFd = ::open("/dev/null", O_RDWR);
    if (nullFd >= 0) {
      ::dup2(nullFd, STDIN_FILENO);
      ::dup2(nullFd, STDERR_FILENO);
    }
    ::dup2(out[1], STDOUT_FILENO);
    // Set between fork and exec, so the limit binds the child and what it runs, not this process.
    if (limits.addressSpaceBytes != 0) {
      const rlimit cap{static_cast<rlim_t>(limits.addressSpaceBytes), static_cast<rlim_t>(limits.addressSpaceBytes)};
      (void)::setrlimit(RLIMIT_AS, &cap);
    }
    ::execv(program.c_str(), args.data());
    const char failed = kExecFailed;
    (void)!::write(status[1], &failed, 1);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from here, so the group exists before any kill below
  ::close(out[1]);
  ::close(status[1]);
  // This read blocks until exec settles. A successful exec closes the child's write end and the
  // read returns 0; a failed one sends the byte and it returns 1. The parent's own write end must
  // be closed first, or the end would never be seen.
  char failedByte = 0;
  ssize_t got;
  do {
    got = ::read(status[0], &failedByte, 1);
  } while (got < 0 && errno == EINTR);
  ::close(status[0]);
  result.started = got != 1;

  ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeoutMs);
  bool open = true;
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // Waits at most 100 ms at a time, so the deadline is tested again even when no output comes.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) ReadAvailable(out[0], result.output, limits.outputCap, open);
  }
  ::close(out[0]);

  int wstatus = 0;
  if (!result.timedOut) {
    // Output closed: the child is ending; wait for it within what is left of the limit.
    for (;;) {
      // A child can close its output and keep running, so this polls instead of blocking, which
      // would ignore the deadline.
      const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timedOut = true;
        break;
      }
      ::usleep(5000);
    }
  }
  if (result.timedOut) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // The kill cannot be caught, so a blocking wait is used here; it reaps the child and leaves no
    // zombie.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = -1;
    return result;
  }
  // An end by signal leaves the initial -1. The child's 127 after a failed exec is turned back
  // into -1 on the next line.
  if (WIFEXITED(wstatus)) result.exitCode = WEXITSTATUS(wstatus);
  if (!result.started) result.exitCode = -1;
  return result;
}

}  // namespace palisade::document
