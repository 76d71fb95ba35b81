// Language and configuration files are edited by people and tools; whatever bytes they hold, the
// INI reader and writer must cut, split and rewrite them without faults.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/ini_file.h"
#include "shell/language_store.h"

namespace {

// One scratch file per run, removed at exit.
struct ScratchFile {
  ScratchFile() {
    char name[] = "/tmp/palisade-ini-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path = name;
  }
  ~ScratchFile() { ::unlink(path.c_str()); }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile scratch;
  const std::string& path = scratch.path;
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  using namespace palisade::shell;
  for (const std::string& section : ReadIniSectionNames(path, kSectionNamesBufferChars)) {
    for (const std::string& line : ReadIniSection(path, section, kSectionBufferChars)) {
      const IniPair pair = SplitIniLine(CutToChars(line, kSectionLineChars));
      (void)ReadIniString(path, section, pair.key, "", kLanguageNameChars);
    }
  }
  // The file as config.ini: the store reads it, and a language switch rewrites it in place.
  LanguageStore store(path, "/nonexistent/");
  (void)store.SetCurrentLanguage("German");
  if (ReadIniString(path, "DefaultLanguage", "Default", "", kLanguageNameChars) != "German") std::abort();
  return 0;
}
