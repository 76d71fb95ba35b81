/*
 * Gives one recovery engine's findings to callers as folders, sorted file lists and counts. Two
 * routes lead to the files: the folder tree, listed level by level through ListRecords, and the
 * engine's flat store, streamed by ForEachFile. Tree walks build each entry's path and level from
 * its parent; VisitSorted asks the engine for the path and counts its slashes. Records are plain
 * values copied out of the engine, and extraction passes straight through to it. The visiting
 * methods stop as soon as the visitor returns false.
 */
#include "session/scan_result.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "engine/file_category.h"
#include "engine/file_recovery_parse.h"

namespace palisade::session {

namespace {

constexpr std::int32_t kMaxLevels = 64;  // deeper trees are a damaged volume's loops

constexpr Category kCategories[kCategoryCount] = {Category::kPhoto,    Category::kAudio,   Category::kVideo,
                                    Category::kDocument, Category::kArchive, Category::kOthers};

// "DCIM/100CANON/" gives 2 and "" gives 0, the same levels ListRecords reaches by adding one per
// folder below the root.
std::int32_t LevelOf(std::string_view folderPath) {
  return static_cast<std::int32_t>(std::count(folderPath.begin(), folderPath.end(), '/'));
}

}  // namespace

// Decided by the engine kind that found the entry, not by looking at the name itself.
bool FoundEntry::IsNamed() const { return record.engineKind != EngineKind::kFileType; }

// These words are also what CategoryFromWord accepts, so changing one changes the input
// understood. A value outside the enum falls through to "others".
std::string_view CategoryWord(Category category) {
  switch (category) {
    case Category::kPhoto: return "photo";
    case Category::kAudio: return "audio";
    case Category::kVideo: return "video";
    case Category::kDocument: return "document";
    case Category::kArchive: return "archive";
    case Category::kOthers: break;
  }
  return "others";
}

// The match is exact, case included: "photo" is found, "Photo" gives nullopt.
std::optional<Category> CategoryFromWord(std::string_view word) {
  for (Category c : kCategories) {
    if (CategoryWord(c) == word) return c;
  }
  return std::nullopt;
}

std::string CategoryWords() {
  std::string text;
  for (Category c : kCategories) text += (text.empty() ? "" : ", ") + std::string(CategoryWord(c));
  return text;
}

Category CategoryOfFile(std::string_view name) {
  switch (CategoryOfName(name)) {
    case FileCategory::kPicture: return Category::kPhoto;
    case FileCategory::kAudio: return Category::kAudio;
    case FileCategory::kVideo: return Category::kVideo;
    case FileCategory::kDocument: return Category::kDocument;
    case FileCategory::kArchive: return Category::kArchive;
    case FileCategory::kOthers: break;
  }
  return Category::kOthers;
}

// The lower-cased last extension, with variants folded into one group: "A.JPEG" gives "jpg",
// "a.tar.gz" gives "gz". A name without a dot, or ending in one, goes to "unknow".
std::string TypeGroupOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "unknow";
  const std::string extension = LowerAscii(name.substr(dot + 1));
  // Compared after lower-casing, so the left-hand words must be lower case. A fold is applied
  // once; its result is not looked up again.
  static constexpr std::pair<std::string_view, std::string_view> kFolds[] = {
      {"jpeg", "jpg"}, {"tiff", "tif"}, {"scr", "pcx"},  {"midi", "mid"}, {"m4p", "m4a"},
      {"docx", "doc"}, {"xlsx", "xls"}, {"pptx", "ppt"}, {"htm", "html"},
  };
  for (const auto& [from, to] : kFolds) {
    if (extension == from) return std::string(to);
  }
  return extension;
}

// Takes ownership of the engine, which must not be null: the listing methods dereference it
// unchecked.
ScanResult::ScanResult(std::unique_ptr<IFileRecoveryParse> engine, Source source, ScanMode mode)
    : m_engine(std::move(engine)), m_source(std::move(source)), m_mode(mode) {}

ScanResult::~ScanResult() = default;

// Fills shape with what all children of the folder share, leaving its record alone; the caller
// puts each record in. For a folder "DCIM" at level 0 the children get level 1 and folderPath
// "DCIM/"; a null folder means the root.
std::int32_t ScanResult::ListRecords(const FoundEntry* folder, std::vector<FoundFileRecord>& records,
                                     FoundEntry& shape) {
  records.clear();
  shape.level = folder == nullptr ? 0 : folder->level + 1;
  shape.folderPath = folder == nullptr ? std::string() : folder->Path() + "/";
  return m_engine->ListFolder(folder == nullptr ? nullptr : &folder->record, shape.level, records);
}

// Records present after a failing listing are still turned into entries, so out can hold some
// beside an error code.
std::int32_t ScanResult::ListFolder(const FoundEntry* folder, std::vector<FoundEntry>& out) {
  out.clear();
  std::vector<FoundFileRecord> records;
  FoundEntry shape;
  const std::int32_t rc = ListRecords(folder, records, shape);
  out.reserve(records.size());
  for (const FoundFileRecord& r : records) out.push_back({r, shape.folderPath, shape.level});
  return rc;
}

// Walks down from the root one path part at a time. Empty parts are skipped, so "/DCIM//a.jpg"
// equals "DCIM/a.jpg". On failure entry stays untouched and error says why.
bool ScanResult::FindByPath(std::string_view path, FoundEntry& entry, std::string& error) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) {
    error = "an empty path names no file";
    return false;
  }
  std::vector<FoundEntry> level;
  FoundEntry current;
  bool inFolder = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    (void)ListFolder(inFolder ? &current : nullptr, level);
    // An exact name wins over one differing only in case, since both "a.txt" and "A.TXT" may lie
    // in one folder. Among equals the first listed is taken.
    auto it = std::find_if(level.begin(), level.end(), [&](const FoundEntry& e) { return e.record.Name() == parts[i]; });
    if (it == level.end()) {
      const std::string wanted = LowerAscii(parts[i]);
      it = std::find_if(level.begin(), level.end(),
                        [&](const FoundEntry& e) { return LowerAscii(e.record.Name()) == wanted; });
    }
    if (it == level.end() || (i + 1 < parts.size() && !it->record.IsFolder())) {
      error = "nothing found at " + std::string(path);
      return false;
    }
    // Copied out, because the next round's ListFolder clears level while still reading its parent
    // through current.
    current = *it;
    inFolder = true;
  }
  entry = current;
  return true;
}

std::vector<FoundEntry> ScanResult::FilesOf(std::optional<Category> category) {
  std::vector<FoundEntry> files;
  VisitFilesOf(category, [&files](const FoundEntry& e) {
    files.push_back(e);
    return true;
  });
  return files;
}

void ScanResult::VisitFilesOf(std::optional<Category> category, const std::function<bool(const FoundEntry&)>& visit,
                              std::size_t filesPerPass) {
  VisitSorted(
      category, false, [](const std::array<std::uint64_t, kCategoryCount>&) {},
      [&visit](Category, const FoundEntry& e) { return visit(e); }, filesPerPass);
}

void ScanResult::VisitFilesByCategory(std::optional<Category> category,
                                      const std::function<void(const std::array<std::uint64_t, kCategoryCount>&)>& counts,
                                      const std::function<bool(Category, const FoundEntry&)>& visit,
                                      std::size_t filesPerPass) {
  VisitSorted(category, true, counts, visit, filesPerPass);
}

// Visits files in name order without holding all their records: one read of the store ranks them,
// further reads fetch them batch by batch. This needs ForEachFile to give the same order on every
// read.
void ScanResult::VisitSorted(std::optional<Category> category, bool byCategory,
                             const std::function<void(const std::array<std::uint64_t, kCategoryCount>&)>& counts,
                             const std::function<bool(Category, const FoundEntry&)>& visit, std::size_t filesPerPass) {
  m_engine->ExpectWholeWalk();
  // Both reads must filter through this same test, as a file's ordinal counts only the files that
  // pass it.
  const auto wanted = [&category](const FoundFileRecord& r, Category& of) {
    if (r.IsFolder()) return false;
    of = CategoryOfFile(r.Name());
    return !category || of == *category;
  };
  const auto visitEntry = [&](const FoundFileRecord& r, Category of) {
    FoundEntry e{r, {}, 0};
    (void)m_engine->GetFolderPath(&r, e.folderPath);
    e.level = LevelOf(e.folderPath);
    return visit(of, e);
  };
  // First read: each wanted file's sort key (by category first when grouped, then its lower-cased
  // name; equal keys keep the order the store holds them in, as the type lists do), then only its
  // rank is kept. As long as the files fit one batch, their records are kept too: a listing of
  // that size reads the store once.
  const std::size_t firstBatch = filesPerPass != 0 ? filesPerPass : 16384;
  std::array<std::uint64_t, kCategoryCount> inCategory{};
  std::vector<std::uint32_t> rankOf;
  {
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    std::vector<FoundFileRecord> kept;
    bool keeping = true;
    (void)m_engine->ForEachFile([&](const FoundFileRecord& r) {
      Category of = Category::kOthers;
      if (!wanted(r, of)) return 0;
      ++inCategory[static_cast<std::size_t>(of)];
      std::string key = LowerAscii(r.Name());
      // A leading category byte makes the plain string sort group by category, in the enum's
      // order.
      if (byCategory) key.insert(key.begin(), static_cast<char>(of));
      // The ordinal is the pair's second member, so the sort settles equal names by store order.
      keys.emplace_back(std::move(key), static_cast<std::uint32_t>(keys.size()));
      if (keeping && kept.size() < firstBatch) {
        kept.push_back(r);
      } else if (keeping) {
        keeping = false;
        kept.clear();
        kept.shrink_to_fit();
      }
      return 0;
    });
    // Called once, before any visit, even when no file matched.
    counts(inCategory);
    std::sort(keys.begin(), keys.end());
    if (keeping) {
      for (const auto& key : keys) {
        const FoundFileRecord& r = kept[key.second];
        if (!visitEntry(r, CategoryOfFile(r.Name()))) return;
      }
      return;
    }
    // Turns the sorted list round: store order b, a, c sorts to ordinals 1, 0, 2, so rankOf
    // becomes 1, 0, 2 by ordinal. The key strings are freed at the end of this block, before the
    // batches are read.
    rankOf.resize(keys.size());
    for (std::size_t rank = 0; rank < keys.size(); ++rank) rankOf[keys[rank].second] = static_cast<std::uint32_t>(rank);
  }
  const std::size_t total = rankOf.size();
  // More files mean bigger batches, within bounds: 100,000 files use 16384 and seven reads,
  // 800,000 use 50,000 and sixteen.
  if (filesPerPass == 0) filesPerPass = std::clamp<std::size_t>(total / 16, 16384, 65536);
  // Then one read per batch of ranks: the batch's records land in their places and go out in order.
  std::vector<FoundFileRecord> batch;
  std::vector<bool> filled;
  for (std::size_t first = 0; first < total; first += filesPerPass) {
    const std::size_t count = std::min(filesPerPass, total - first);
    batch.assign(count, FoundFileRecord{});
    filled.assign(count, false);
    // Restarts with every read, in step with the ordinals given in the first one.
    std::uint32_t ordinal = 0;
    (void)m_engine->ForEachFile([&](const FoundFileRecord& r) {
      Category of = Category::kOthers;
      if (!wanted(r, of)) return 0;
      if (ordinal >= total) return 1;  // the store grew since the first read: it is not ours to list
      const std::uint32_t rank = rankOf[ordinal++];
      if (rank >= first && rank < first + count) {
        batch[rank - first] = r;
        filled[rank - first] = true;
      }
      return 0;
    });
    for (std::size_t i = 0; i < count; ++i) {
      if (!filled[i]) continue;  // a read that failed part-way: what it gave is still listed
      if (!visitEntry(batch[i], CategoryOfFile(batch[i].Name()))) return;
    }
  }
}

// Goes breadth first: a folder's own files are visited before those of its subfolders. Given a
// file instead of a folder, it visits just that file.
void ScanResult::VisitFiles(const FoundEntry* folder, const std::function<bool(const FoundEntry&)>& visit) {
  // Only folders wait in the queue: memory follows the tree's folders, not its files.
  std::deque<FoundEntry> folders;
  // One folder's records; each becomes the entry ListFolder would give as it is visited, so a
  // folder of many thousand files is not held a second time as entries.
  std::vector<FoundFileRecord> records;
  // A damaged volume may file a folder inside itself: each folder is entered once.
  std::set<std::pair<std::uint32_t, std::uint32_t>> entered;
  auto take = [&](const FoundEntry* from) {
    FoundEntry e;
    (void)ListRecords(from, records, e);
    for (const FoundFileRecord& record : records) {
      e.record = record;
      if (!e.record.IsFolder()) {
        // A folder at level 62 is still entered, one at 63 is not. Key 0 is not tracked in the
        // set, so for such folders the level limit alone ends a loop. The engine kind is part of
        // the key, keeping equal numbers from different engines apart.
        if (!visit(e)) return false;
      } else if (e.level + 1 < kMaxLevels &&
                 (e.record.ownKey == 0 ||
                  entered.emplace(static_cast<std::uint32_t>(e.record.engineKind), e.record.ownKey).second)) {
        folders.push_back(e);
      }
    }
    return true;
  };
  if (folder != nullptr && !folder->record.IsFolder()) {
    (void)visit(*folder);
    return;
  }
  if (folder == nullptr) m_engine->ExpectWholeWalk();
  if (!take(folder)) return;
  while (!folders.empty()) {
    // Moved out before the pop destroys it; take also appends to the same queue while reading this
    // entry.
    const FoundEntry next = std::move(folders.front());
    folders.pop_front();
    if (!take(&next)) return;
  }
}

// Counts by walking the tree, so files it does not reach are left out; CountOf reads the store
// instead, and the two can differ.
std::uint64_t ScanResult::CountFiles(const FoundEntry* folder) {
  std::uint64_t count = 0;
  VisitFiles(folder, [&](const FoundEntry&) {
    ++count;
    return true;
  });
  return count;
}

std::uint64_t ScanResult::CountOf(std::optional<Category> category) {
  // Streamed from the scan logs: the count costs no list of the files.
  std::uint64_t count = 0;
  (void)m_engine->ForEachFile([&](const FoundFileRecord& r) {
    if (!r.IsFolder() && (!category || CategoryOfFile(r.Name()) == *category)) ++count;
    return 0;
  });
  return count;
}

std::int32_t ScanResult::Extract(const FoundFileRecord& record, std::string& path, std::uint8_t* memory,
                                std::uint32_t& byteCount, ExtractCallback progress, void* user) {
  return m_engine->Extract(&record, path, memory, byteCount, progress, user);
}

}  // namespace palisade::session
