#pragma once
// The sub-commands of palisade-cli. Each gets the words after its name and returns the exit code.

#include <cstddef>
#include <string>

#include "app/palisade-cli/cli_args.h"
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
// The source of found volume `number` of the search on the image or drive the arguments name
// (--deep: the deep search). "" or a message.
[[nodiscard]] std::string ReadLostSource(ArgList& args, const std::string& number, session::Source& source,
                                         std::size_t& positionalUsed);

}  // namespace palisade::cli
