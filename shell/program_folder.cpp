/*
 * Finds the folder that holds config.ini and Languages/ by trying a short list of places in order.
 * The running executable's path supplies the first two, and a folder is accepted only when
 * HasTexts finds both config.ini and the language file it names. The executable's folder and the
 * final choice are kept in function statics, so files that appear later do not change them, while
 * ProgramTextsProblem searches again on each call.
 */
#include "shell/program_folder.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <unistd.h>
#endif

#include "platform/error_codes.h"
#include "platform/file.h"
#include "shell/ini_file.h"

#ifndef PALISADE_DATA_DIR
#define PALISADE_DATA_DIR "/usr/local/share/palisade/"
#endif

namespace palisade::shell {
namespace {

std::string ExecutableFolder() {
#if defined(_WIN32)
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A result that fills the buffer means the path was cut short, so it is not used.
  if (n == 0 || n >= buffer.size()) return "./";
  const std::string path = WithForwardSlashes(Narrow(std::wstring_view(buffer.data(), n)));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
#else
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "./";
  // readlink writes no terminator, so the length must come from n.
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
#endif
}

bool IsFile(const std::string& path) {
  FileInfo info;
  return StatFollow(path, info) == kErrorSuccess && info.kind == FileKind::kRegular;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The folder above "a/b/" is "a/"; above "/" stays "/".
std::string ParentFolder(const std::string& folder) {
  // Starts the search before the closing slash: for "a/b/" end is 2, and the slash found at 1
  // gives "a/".
  const std::size_t end = folder.size() > 1 ? folder.size() - 2 : 0;
  const std::size_t slash = folder.rfind('/', end);
  return slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
}

bool HasTexts(const std::string& folder) {
  const std::string config = folder + "config.ini";
  if (!IsFile(config)) return false;
  // The fallback and the size repeat kDefaultLanguage and kLanguageNameChars of language_store.h;
  // keep them in step.
  const std::string language = ReadIniString(config, "DefaultLanguage", "Default", "English", 64);
  return IsFile(folder + "Languages/" + language + ".ini");
}

}  // namespace

const std::string& GetProgramFolder() {
  static const std::string folder = ExecutableFolder();
  return folder;
}

std::vector<std::string> ProgramDataCandidates(const std::string& programFolder) {
  const std::string program = WithSlash(programFolder);
  std::vector<std::string> folders{program, ParentFolder(program) + "share/palisade/"};
  const std::string compiled = WithSlash(PALISADE_DATA_DIR);
  // An executable in /usr/local/bin/ already yields the default compiled-in folder as its second
  // candidate; listing it again would repeat it in the message of ProgramTextsProblem.
  if (compiled != folders[1]) folders.push_back(compiled);
  return folders;
}

std::string FindProgramDataFolder(const std::vector<std::string>& candidates) {
  for (const std::string& folder : candidates) {
    if (HasTexts(folder)) return folder;
  }
  return "";
}

const std::string& GetProgramDataFolder() {
  static const std::string folder = [] {
    const std::string found = FindProgramDataFolder(ProgramDataCandidates(GetProgramFolder()));
    return found.empty() ? GetProgramFolder() : found;
  }();
  return folder;
}

std::string ProgramTextsProblem() {
  const std::vector<std::string> candidates = ProgramDataCandidates(GetProgramFolder());
  if (!FindProgramDataFolder(candidates).empty()) return "";
  std::string text = "The program's texts (config.ini and Languages/) were not found in ";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Three folders read as "a, b or c", two as "a or b".
    text += i == 0 ? "" : (i + 1 == candidates.size() ? " or " : ", ");
    text += candidates[i];
  }
  return text + ". Install Palisade again, or copy them there.";
}

}  // namespace palisade::shell
