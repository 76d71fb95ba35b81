#pragma once
// Progress of a long command: a bar redrawn in place on a terminal, plain lines otherwise (only
// when the percentage moved, so logs stay short). Ctrl-C asks the running operation to stop.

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
  std::size_t m_lastWidth = 0;
};

// Installs the Ctrl-C handler; StopRequested turns true at the first Ctrl-C (a second one ends
// the process at once).
void CatchInterrupt();
[[nodiscard]] bool StopRequested();

}  // namespace palisade::cli
