#pragma once
// The sub-commands of palisade-cli. Each gets the words after its name and returns the exit code.

#include <cstddef>
#include <string>

#include "app/palisade-cli/cli_args.h"
#include "session/scan_result.h"
#include "session/source.h"

namespace palisade::cli {

int RunProbe(int argc, char** argv);
int RunList(int argc, char** argv);
int RunScan(int argc, char** argv);
int RunLs(int argc, char** argv);
int RunTypes(int argc, char** argv);
int RunRecover(int argc, char** argv);
int RunImage(int argc, char** argv);

// list --lost: the lost-volume search (cmd_lost.cpp).
int RunListLost(ArgList& args);
// --lost K (found volume K of the search on the image or drive the arguments name; --deep: of the
// deep search), --gap K or --whole: false when none of them is given, else true with source set
// or problem saying why not (cmd_lost.cpp).
[[nodiscard]] bool ReadFoundSource(ArgList& args, session::ScanMode mode, session::Source& source,
                                   std::size_t& positionalUsed, std::string& problem);

}  // namespace palisade::cli
