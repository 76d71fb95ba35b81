/*
 * Draws a command's progress and turns stop signals into a flag that running work can poll. Update
 * has two ways to report: on a terminal it rewrites one line in place, elsewhere it prints
 * separate, thinned-out lines. The signal handler shares nothing with the bar except the process:
 * it stores the signal in g_stop, which StopRequested and StoppedExitCode read.
 */
#include "app/palisade-cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace palisade::cli {

namespace {

volatile std::sig_atomic_t g_stop = 0;  // the signal that asked to stop, 0 before

void OnInterrupt(int signal) {
  // _exit skips destructors and stdio flushing, which a signal handler must not run.
  if (g_stop != 0) _exit(128 + signal);
  g_stop = signal;
}

constexpr int kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool quiet)
    : m_out(out), m_quiet(quiet), m_terminal(::isatty(::fileno(out)) != 0) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(int percent, const std::string& detail) {
  if (m_quiet) return;
  percent = std::clamp(percent, 0, 100);
  if (!m_terminal) {
    // A line per tenth keeps logs short; the first report shows, and so does every change of the
    // last one (the closing count).
    const bool closing = percent == 100 && detail != m_lastDetail;
    // After 41%, a report of 45% is dropped (both in tenth 4) and 50% prints; a repeated 100%
    // prints again if its detail differs.
    if (!closing && (percent == m_lastPercent ||
                     (m_lastPercent >= 0 && percent != 100 && percent / 10 == m_lastPercent / 10))) {
      return;
    }
    m_lastPercent = percent;
    m_lastDetail = detail;
    std::fprintf(m_out, "%3d%%  %s\n", percent, detail.c_str());
    std::fflush(m_out);
    return;
  }
  const int filled = percent * kBarWidth / 100;
  std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  line += number;
  line += "  " + detail;
  const std::size_t width = line.size();
  // Spaces cover the tail of a longer previous line, which the carriage return alone would leave
  // visible.
  if (width < m_lastWidth) line += std::string(m_lastWidth - width, ' ');
  m_lastWidth = width;
  std::fputs(line.c_str(), m_out);
  std::fflush(m_out);
  m_drawn = true;
}

void ProgressBar::Finish() {
  if (m_drawn) std::fputc('\n', m_out);
  m_drawn = false;
  m_lastWidth = 0;
}

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

bool StopRequested() { return g_stop != 0; }

int StoppedExitCode() { return 128 + (g_stop != 0 ? static_cast<int>(g_stop) : SIGINT); }

}  // namespace palisade::cli
