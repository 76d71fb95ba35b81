#pragma once
// The scan folders of one fuzz target: an index of its own over a temporary folder, removed at
// exit, so that no run touches the per-user data folder. Targets that want a folder of their
// choosing point it there with Rebase.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "shell/scan_folder_index.h"

namespace palisade::fuzz {

inline ScanFolderIndex& ScanFolders() {
  // Made once and never destroyed: the engines of static targets outlive every other static.
  static ScanFolderIndex* index = [] {
    static std::string folder = (std::filesystem::temp_directory_path() / "palisade-fuzz-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) folder = std::filesystem::temp_directory_path().string();
    std::atexit([] {
      std::error_code ignored;
      if (folder != std::filesystem::temp_directory_path().string()) std::filesystem::remove_all(folder, ignored);
    });
    return new ScanFolderIndex(folder + "/ScanLog");
  }();
  return *index;
}

}  // namespace palisade::fuzz
