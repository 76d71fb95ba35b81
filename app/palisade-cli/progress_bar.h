#pragma once
// Progress of a long command: a line redrawn in place on a terminal, sized to its width (what does
// not fit is left out, least important first, and the line never wraps), plain lines otherwise
// (only when the percentage passed a tenth, and one closing line, so logs stay short). Ctrl-C,
// SIGTERM and SIGHUP ask the running operation to stop.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace palisade::cli {

class ProgressBar {
 public:
  // out: where progress goes; quiet: nothing at all (for --json).
  ProgressBar(std::FILE* out, bool quiet);
  ~ProgressBar();
  // details: the texts after the percentage, most important first.
  void Update(int percent, const std::vector<std::string>& details);
  // Ends the bar's line (on a terminal), or writes the closing line (elsewhere).
  void Finish();

  // The line for a terminal of `columns` columns: a bar while there is room for one, the
  // percentage, then as many details as fit; never longer than columns - 1.
  [[nodiscard]] static std::string Line(int percent, const std::vector<std::string>& details, std::size_t columns);

 private:
  std::FILE* m_out;
  bool m_quiet;
  bool m_terminal;
  bool m_drawn = false;
  int m_lastPercent = -1;
  double m_lastDraw = 0;
  std::string m_closing;  // the last 100 % line, written by Finish
  std::string m_pending;  // a terminal line held back by the redraw limit
};

// Speed and time left of work measured in units (sectors, bytes), from the reports' times: the
// rate over the last few seconds, so that a pause or a slow stretch shows.
class RateMeter {
 public:
  void Add(std::uint64_t done, std::uint64_t total);
  // The same at a given time in seconds (for tests).
  void Add(std::uint64_t done, std::uint64_t total, double seconds);
  // Units a second, once two reports a moment apart were seen.
  [[nodiscard]] std::optional<double> Rate() const;
  [[nodiscard]] std::optional<std::uint32_t> SecondsLeft() const;

 private:
  struct Sample {
    double seconds;
    std::uint64_t done;
  };
  std::vector<Sample> m_samples;
  std::uint64_t m_total = 0;
};

// "12.3 MB/s" for a rate in bytes a second.
[[nodiscard]] std::string SpeedText(double bytesPerSecond);

// Installs the handler of SIGINT, SIGTERM and SIGHUP; StopRequested turns true at the first of
// them (a second one ends the process at once, with 128 + its number).
void CatchInterrupt();
[[nodiscard]] bool StopRequested();
// The exit code of a stopped command: 128 + the signal that stopped it (130 when none did).
[[nodiscard]] int StoppedExitCode();

}  // namespace palisade::cli
