#pragma once
// What the commands that work on a scan share: reading the source and the scan mode from the
// arguments, errors in one shape, and found entries as JSON.

#include <string>

#include "app/palisade-cli/cli_args.h"
#include "app/palisade-cli/json_writer.h"
#include "session/scan_result.h"
#include "session/source.h"

namespace palisade::cli {

// Reads "IMAGE [--volume K]" (the first positional word) or "--drive N [--volume K]", and
// --fast/--pro (professional unless --fast). Returns in positionalUsed how many positional words
// it took (0 or 1). For a command on a saved scan (savedScan), an image is resolved from what its
// scan kept while the image is unchanged, without reading it. "" or a message.
[[nodiscard]] std::string ReadScanArguments(ArgList& args, session::Source& source, session::ScanMode& mode,
                                            std::size_t& positionalUsed, bool savedScan = false);

// "palisade-cli <command>: <message>" on stderr.
void PrintError(const char* command, const std::string& message);
// The message on one line with a pointer to the command's help; returns 2, the exit code of a
// misuse.
int UsageError(const char* command, const std::string& message);

// One entry as a JSON object.
void WriteEntry(JsonWriter& out, const session::FoundEntry& entry);

}  // namespace palisade::cli
