/*
 * Walks the engine's folder tree one level at a time and turns its records into entries that know
 * their path and depth. ListLevel is the base: FindByPath calls it once per path component to
 * descend, and AllFiles calls it for each folder to gather the files below. FilesOfType takes
 * another way, asking the engine for a flat list by a filter such as CategoryFilter builds. The
 * functions keep no state between calls; the engine is passed in each time.
 */
#include "app/palisade-cli/found_tree.h"

#include <algorithm>

#include "engine/file_category.h"
#include "shell/display_text.h"

namespace palisade::cli {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) { return LowerAscii(a) == LowerAscii(b); }

constexpr std::int32_t kMaxLevels = 64;  // deeper trees are a damaged volume's loops

}  // namespace

// Replaces the contents of out and returns the engine's code unchanged. Entries are filled from
// whatever records came back, even when the code is not 0, and a null folder means the root at
// level 0.
std::int32_t ListLevel(IFileRecoveryParse& engine, const FoundEntry* folder, std::vector<FoundEntry>& out) {
  out.clear();
  std::vector<FoundFileRecord> records;
  const std::int32_t level = folder == nullptr ? 0 : folder->level + 1;
  const std::int32_t rc = engine.ListFolder(folder == nullptr ? nullptr : &folder->record, level, records);
  // The prefix ends in a slash, except at the root where it is empty.
  const std::string prefix = folder == nullptr ? std::string() : folder->Path() + "/";
  for (const FoundFileRecord& r : records) out.push_back({r, prefix, level});
  return rc;
}

bool FindByPath(IFileRecoveryParse& engine, const std::string& path, FoundEntry& entry, std::string& error) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Empty parts are skipped, so "/a//b/" splits into "a" and "b".
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) {
    error = "an empty path names no file";
    return false;
  }
  std::vector<FoundEntry> level;
  const FoundEntry* folder = nullptr;
  FoundEntry current;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (ListLevel(engine, folder, level) != 0 && level.empty()) break;
    // An exact match wins over one that differs only in case, so "a.txt" is still reachable beside
    // "A.txt".
    auto it = std::find_if(level.begin(), level.end(), [&](const FoundEntry& e) { return e.record.Name() == parts[i]; });
    if (it == level.end()) {
      it = std::find_if(level.begin(), level.end(),
                        [&](const FoundEntry& e) { return SameIgnoringCase(e.record.Name(), parts[i]); });
    }
    // Every part but the last has to be a folder.
    if (it == level.end() || (i + 1 < parts.size() && !it->record.IsFolder())) {
      error = "nothing found at " + path;
      return false;
    }
    // Copied out of level because the next ListLevel clears that vector while still reading the
    // folder through this pointer.
    current = *it;
    folder = &current;
  }
  entry = current;
  return true;
}

std::vector<FoundEntry> AllFiles(IFileRecoveryParse& engine) {
  std::vector<FoundEntry> files;
  std::vector<FoundEntry> queue;
  std::vector<FoundEntry> level;
  (void)ListLevel(engine, nullptr, level);
  queue = level;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    // A copy, not a reference: the insert below can reallocate the queue. Appending children at
    // the end makes the walk breadth first.
    const FoundEntry entry = queue[i];
    if (!entry.record.IsFolder()) {
      files.push_back(entry);
      continue;
    }
    if (entry.level + 1 >= kMaxLevels) continue;
    (void)ListLevel(engine, &entry, level);
    queue.insert(queue.end(), level.begin(), level.end());
  }
  return files;
}

std::vector<FoundEntry> FilesOfType(IFileRecoveryParse& engine, const std::string& filter) {
  std::vector<FoundFileRecord> records;
  (void)engine.ListByType(filter, records);
  std::vector<FoundEntry> files;
  for (const FoundFileRecord& r : records) {
    // The level is set to 0 whatever the file's real depth; only the folder path is asked of the
    // engine.
    FoundEntry e{r, {}, 0};
    (void)engine.GetFolderPath(&r, e.folderPath);
    files.push_back(e);
  }
  return files;
}

// An empty word selects all types; an unknown one returns false and leaves filter untouched.
bool CategoryFilter(const std::string& category, std::string& filter) {
  if (category.empty()) filter = AllTypesFilter() + "|*.other";
  else if (category == "photo") filter = CategoryTypes(FileCategory::kPicture);
  else if (category == "audio") filter = CategoryTypes(FileCategory::kAudio);
  else if (category == "video") filter = CategoryTypes(FileCategory::kVideo);
  else if (category == "document") filter = CategoryTypes(FileCategory::kDocument);
  else if (category == "archive") filter = CategoryTypes(FileCategory::kArchive);
  else if (category == "others") filter = "*.other";
  else return false;
  return true;
}

// Folders keep the same keys as files, with size_text and category left empty.
void WriteEntry(JsonWriter& out, const FoundEntry& entry) {
  const FoundFileRecord& r = entry.record;
  out.BeginObject();
  out.Field("name", r.Name())
      .Field("path", entry.Path())
      .Field("folder", r.IsFolder())
      .Field("size", r.size)
      .Field("size_text", r.IsFolder() ? std::string() : SizeText(r.size))
      .Field("deleted_flag", r.deletedFlag != 0)
      .Field("intact", r.intactFlag != 0)
      .Field("created", FileTimeText(r.creationTime))
      .Field("modified", FileTimeText(r.writeTime))
      .Field("accessed", FileTimeText(r.accessTime))
      .Field("category", r.IsFolder() ? std::string() : std::string(CategoryFolderName(CategoryOfName(r.Name()))))
      .Field("record_id", r.recordId)
      .Field("engine_kind", static_cast<std::uint32_t>(r.engineKind));
  out.EndObject();
}

}  // namespace palisade::cli
