#pragma once
// Runs an outside converter as a child process: argv only (no shell, so nothing in a found file's
// name or content can change what runs), standard output captured up to a cap, and the child ended
// when its time is up. Converters parse untrusted data from damaged media; a crafted file may hang
// or crash them, never this program. Only the child started here (and what it started in its own
// process group) is ever signalled.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace palisade::document {

struct ProcessLimits {
  std::int32_t timeoutMs = 20000;
  std::size_t outputCap = 4u << 20;  // bytes of standard output kept; the rest is read and dropped
  // The child's address space (RLIMIT_AS): a crafted file that makes a converter allocate past it
  // fails that converter, not the machine's memory. 0 for none.
  std::uint64_t addressSpaceBytes = 0;
};

struct ProcessResult {
  bool started = false;   // false: the program could not be run (missing, not executable)
  bool timedOut = false;  // ended by us at the limit
  int exitCode = -1;      // exit status, or -1 when it ended by a signal or was not started
  std::string output;     // standard output (standard error is discarded)
  [[nodiscard]] bool Succeeded() const { return started && !timedOut && exitCode == 0; }
};

// argv[0] is looked up on PATH when it holds no "/". The child's standard input is /dev/null and
// it runs in a process group of its own, so that ending it ends what it spawned too.
[[nodiscard]] ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessLimits& limits = {});

// The full path of `program` found on PATH (or the path itself when it holds a "/" and is
// executable); "" when it is not there.
[[nodiscard]] std::string FindProgram(const std::string& program);

}  // namespace palisade::document
