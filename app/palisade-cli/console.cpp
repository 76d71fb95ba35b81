/*
 * Implements the console functions twice, once with Win32 calls and once with POSIX ones; the
 * preprocessor keeps one set, so a change in behaviour has to be made in both halves.
 */
#include "app/palisade-cli/console.h"

#include <csignal>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace palisade::cli {

#if defined(_WIN32)

namespace {

void (*g_handler)(int) = nullptr;

// Windows calls this on a thread of its own, so the handler runs beside the main program. TRUE
// ends the search for further handlers; FALSE passes the event on to the next one.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (g_handler == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: g_handler(SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: g_handler(SIGTERM); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

int ConsoleColumns(std::FILE* out) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(handle, &info) == 0) return 0;
  // The window's edges are inclusive, so Left 0 and Right 119 make 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void OnStopSignals(void (*handler)(int signal)) {
  // Stored before OnConsoleEvent is registered, so that an event arriving at once finds it.
  g_handler = handler;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  std::signal(SIGINT, handler);
  std::signal(SIGTERM, handler);
}

#else

void PrepareConsole() {}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

int ConsoleColumns(std::FILE* out) {
  struct winsize size {};
  return ::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void OnStopSignals(void (*handler)(int signal)) {
  // The flags stay zero, without SA_RESTART, so a stop signal can make a blocking call return with
  // EINTR.
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

#endif

}  // namespace palisade::cli
