#pragma once
// The found files and folders of a scan as a tree the commands walk by path, through the engine
// interface only (any engine's scan lists the same way).

#include <cstdint>
#include <string>
#include <vector>

#include "app/palisade-cli/json_writer.h"
#include "engine/file_recovery_parse.h"

namespace palisade::cli {

struct FoundEntry {
  FoundFileRecord record;
  std::string folderPath;  // the folders above it, each followed by "/" ("" at the root)
  std::int32_t level = 0;  // 0 for root entries; a folder's children are listed at level + 1

  [[nodiscard]] std::string Path() const { return folderPath + std::string(record.Name()); }
};

// The entries of one folder (none: the root), files first. 0 or the engine's code.
[[nodiscard]] std::int32_t ListLevel(IFileRecoveryParse& engine, const FoundEntry* folder, std::vector<FoundEntry>& out);

// The entry a "/"-separated path names (names compared exactly, then without regard to ASCII
// case). False with a message when no entry has that path.
[[nodiscard]] bool FindByPath(IFileRecoveryParse& engine, const std::string& path, FoundEntry& entry, std::string& error);

// Every file below the root, folder by folder.
[[nodiscard]] std::vector<FoundEntry> AllFiles(IFileRecoveryParse& engine);

// The files ListByType gives for a filter, with their folder paths.
[[nodiscard]] std::vector<FoundEntry> FilesOfType(IFileRecoveryParse& engine, const std::string& filter);

// The filter of a category word (photo, audio, video, document, archive, others; "" for all,
// others included). False for an unknown word.
[[nodiscard]] bool CategoryFilter(const std::string& category, std::string& filter);

// One entry as a JSON object.
void WriteEntry(JsonWriter& out, const FoundEntry& entry);

}  // namespace palisade::cli
