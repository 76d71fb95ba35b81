#pragma once
// Progress of a long command: a bar redrawn in place on a terminal, plain lines otherwise (only
// when the percentage moved, so logs stay short). Ctrl-C, SIGTERM and SIGHUP ask the running
// operation to stop.

#include <cstdint>
#include <cstdio>
#include <string>

namespace palisade::cli {

class ProgressBar {
 public:
  // out: where progress goes; quiet: nothing at all (for --json).
  ProgressBar(std::FILE* out, bool quiet);
  ~ProgressBar();
  void Update(int percent, const std::string& detail);
  // Ends the bar's line (on a terminal).
  void Finish();

 private:
  std::FILE* m_out;
  bool m_quiet;
  bool m_terminal;
  bool m_drawn = false;
  int m_lastPercent = -1;
  std::string m_lastDetail;
  std::size_t m_lastWidth = 0;
};

// Installs the handler of SIGINT, SIGTERM and SIGHUP; StopRequested turns true at the first of
// them (a second one ends the process at once, with 128 + its number).
void CatchInterrupt();
[[nodiscard]] bool StopRequested();
// The exit code of a stopped command: 128 + the signal that stopped it (130 when none did).
[[nodiscard]] int StoppedExitCode();

}  // namespace palisade::cli
