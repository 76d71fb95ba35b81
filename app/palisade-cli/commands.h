#pragma once
// The sub-commands of palisade-cli. Each gets the words after its name and returns the exit code.

namespace palisade::cli {

int RunProbe(int argc, char** argv);
int RunList(int argc, char** argv);
int RunScan(int argc, char** argv);
int RunLs(int argc, char** argv);
int RunTypes(int argc, char** argv);
int RunRecover(int argc, char** argv);
int RunImage(int argc, char** argv);

}  // namespace palisade::cli
