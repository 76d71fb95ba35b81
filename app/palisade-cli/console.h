#pragma once
// The terminal the CLI talks to, on each system: UTF-8 output, whether a stream is a terminal and
// how wide, and the user's Ctrl+C (signals here; the console's control handler on Windows, whose
// Ctrl+C, Ctrl+Break and closed window arrive as SIGINT, SIGINT and SIGHUP).

#include <cstdio>

namespace palisade::cli {

// Once at start: on Windows the console shows UTF-8 (names are UTF-8 throughout) and standard
// output and error stay binary, so that what a script reads is byte for byte what Linux writes.
void PrepareConsole();

[[nodiscard]] bool IsTerminal(std::FILE* stream);
[[nodiscard]] bool StandardInputIsTerminal();

// Columns of the terminal behind out; 0 when it does not tell.
[[nodiscard]] int ConsoleColumns(std::FILE* out);

// handler(signal) runs at SIGINT, SIGTERM and SIGHUP (on Windows at the console events above);
// it may only set a flag, or end the process with _exit.
void OnStopSignals(void (*handler)(int signal));

}  // namespace palisade::cli
