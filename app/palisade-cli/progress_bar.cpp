#include "app/palisade-cli/progress_bar.h"

#include <unistd.h>

#include "app/palisade-cli/console.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace palisade::cli {

namespace {

volatile std::sig_atomic_t g_stop = 0;  // the signal that asked to stop, 0 before

void OnInterrupt(int signal) {
  // _exit skips destructors and stdio flushing, which a signal handler must not run.
  if (g_stop != 0) _exit(128 + signal);
  g_stop = signal;
}

constexpr std::size_t kMaxBarWidth = 30;
constexpr std::size_t kMinBarWidth = 10;
constexpr double kRateWindowSeconds = 5.0;

std::size_t TerminalColumns(std::FILE* out) {
  if (const int columns = ConsoleColumns(out); columns > 0) return static_cast<std::size_t>(columns);
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return 80;
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Joined(int percent, const std::vector<std::string>& details) {
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  std::string line = number;
  for (const std::string& d : details) {
    if (!d.empty()) line += "  " + d;
  }
  return line;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool quiet)
    : m_out(out), m_quiet(quiet), m_terminal(IsTerminal(out)) {}

ProgressBar::~ProgressBar() { Finish(); }

std::string ProgressBar::Line(int percent, const std::vector<std::string>& details, std::size_t columns) {
  const std::size_t room = columns > 1 ? columns - 1 : 0;
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  std::string tail = number;
  // The details that fit beside the smallest bar, in their order; one that does not fit ends them.
  const std::size_t barRoom = kMinBarWidth + 3;  // "[" bar "] "
  for (const std::string& d : details) {
    if (d.empty()) continue;
    if (tail.size() + 2 + d.size() + barRoom > room) break;
    tail += "  " + d;
  }
  if (tail.size() + barRoom > room) return tail.substr(0, room);
  const std::size_t width = std::min(kMaxBarWidth, room - tail.size() - 3);
  const std::size_t filled = static_cast<std::size_t>(percent) * width / 100;
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + tail;
}

void ProgressBar::Update(int percent, const std::vector<std::string>& details) {
  if (m_quiet) return;
  percent = std::clamp(percent, 0, 100);
  if (!m_terminal) {
    // A line per tenth keeps logs short; the first report shows. Of the reports at 100 % only the
    // last is written (by Finish): it carries the closing count.
    if (percent == 100) {
      m_closing = Joined(percent, details);
      return;
    }
    if (m_lastPercent >= 0 && percent / 10 == m_lastPercent / 10) return;
    m_lastPercent = percent;
    std::fprintf(m_out, "%s\n", Joined(percent, details).c_str());
    std::fflush(m_out);
    return;
  }
  // Back to the line's start, the new text, the rest of the old one erased.
  m_pending = "\r" + Line(percent, details, TerminalColumns(m_out)) + "\x1b[K";
  // Ten redraws a second at most, and one at each new percent: a slow terminal is not flooded.
  // A line held back is drawn by Finish, so the last report always shows.
  const double now = NowSeconds();
  if (m_drawn && percent == m_lastPercent && now - m_lastDraw < 0.1) return;
  m_lastPercent = percent;
  m_lastDraw = now;
  std::fputs(m_pending.c_str(), m_out);
  std::fflush(m_out);
  m_pending.clear();
  m_drawn = true;
}

void ProgressBar::Finish() {
  if (!m_pending.empty()) std::fputs(m_pending.c_str(), m_out);
  if (m_drawn || !m_pending.empty()) std::fputc('\n', m_out);
  m_pending.clear();
  if (!m_closing.empty()) std::fprintf(m_out, "%s\n", m_closing.c_str());
  std::fflush(m_out);
  m_drawn = false;
  m_closing.clear();
}

void RateMeter::Add(std::uint64_t done, std::uint64_t total) { Add(done, total, NowSeconds()); }

void RateMeter::Add(std::uint64_t done, std::uint64_t total, double now) {
  // A count that went back (a new pass) starts the measurement anew.
  if (!m_samples.empty() && done < m_samples.back().done) m_samples.clear();
  m_samples.push_back({now, done});
  m_total = total;
  // Keep the window's samples, and the one just before it as its start.
  while (m_samples.size() > 2 && now - m_samples[1].seconds > kRateWindowSeconds) m_samples.erase(m_samples.begin());
}

std::optional<double> RateMeter::Rate() const {
  if (m_samples.size() < 2) return std::nullopt;
  const Sample& first = m_samples.front();
  const Sample& last = m_samples.back();
  const double seconds = last.seconds - first.seconds;
  if (seconds < 0.5) return std::nullopt;
  return static_cast<double>(last.done - first.done) / seconds;
}

std::optional<std::uint32_t> RateMeter::SecondsLeft() const {
  const std::optional<double> rate = Rate();
  if (!rate || *rate <= 0 || m_samples.empty() || m_total <= m_samples.back().done) return std::nullopt;
  const double seconds = static_cast<double>(m_total - m_samples.back().done) / *rate;
  return static_cast<std::uint32_t>(std::min(seconds + 0.5, 4e9));
}

std::string SpeedText(double bytesPerSecond) {
  const char* units[] = {"B/s", "KB/s", "MB/s", "GB/s"};
  std::size_t unit = 0;
  while (bytesPerSecond >= 1024 && unit + 1 < std::size(units)) {
    bytesPerSecond /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, bytesPerSecond < 10 ? "%.1f %s" : "%.0f %s", bytesPerSecond, units[unit]);
  return text;
}

void CatchInterrupt() { OnStopSignals(OnInterrupt); }

bool StopRequested() { return g_stop != 0; }

int StoppedExitCode() { return 128 + (g_stop != 0 ? static_cast<int>(g_stop) : SIGINT); }

}  // namespace palisade::cli
