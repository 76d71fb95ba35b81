#pragma once
// The merged result of one scan, by folder and by type, read straight from the engine's store: the
// folder tree and the type lists hold each found file once and agree on every count. Listing walks
// the store level by level; nothing copies the whole tree into memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/file_recovery_parse.h"
#include "engine/found_file_record.h"
#include "session/scan_registry.h"
#include "session/source.h"

namespace palisade {
class IFileRecoveryParse;
}

namespace palisade::session {

// One found file or folder with where it sits in the tree.
struct FoundEntry {
  FoundFileRecord record;
  std::string folderPath;  // the folders above it, each followed by "/" ("" at the root)
  std::int32_t level = 0;  // 0 for root entries; a folder's children are at level + 1

  [[nodiscard]] std::string Path() const { return folderPath + std::string(record.Name()); }
  // Found through a file system's records (listed) rather than carved by its header.
  [[nodiscard]] bool IsNamed() const;
};

// The categories the user chooses from, in the order they are shown.
enum class Category { kPhoto, kAudio, kVideo, kDocument, kArchive, kOthers };
inline constexpr std::size_t kCategoryCount = 6;
// "photo", "audio", "video", "document", "archive", "others".
[[nodiscard]] std::string_view CategoryWord(Category category);
[[nodiscard]] std::optional<Category> CategoryFromWord(std::string_view word);
// "photo, audio, video, document, archive, others": for a message naming the valid values.
[[nodiscard]] std::string CategoryWords();
// The category (and destination folder) of a file by its name's extension.
[[nodiscard]] Category CategoryOfFile(std::string_view name);

// The type group of a name in the result views: its extension, lower-cased and folded ("jpeg" and
// "jpg" are one group, "docx" goes with "doc" ...); "unknow" for a name without one.
[[nodiscard]] std::string TypeGroupOf(std::string_view name);

class ScanResult {
 public:
  // Takes an engine whose scan is open (run or reopened).
  ScanResult(std::unique_ptr<IFileRecoveryParse> engine, Source source, ScanMode mode);
  ~ScanResult();
  ScanResult(const ScanResult&) = delete;
  ScanResult& operator=(const ScanResult&) = delete;

  // The entries of one folder (nullptr: the root), files first as the engine lists them. 0 or a code.
  [[nodiscard]] std::int32_t ListFolder(const FoundEntry* folder, std::vector<FoundEntry>& out);
  // The entry a "/"-separated path names; names compare exactly first, then without regard to
  // letter case (as FAT and NTFS compare them). False with a message when nothing has that path.
  [[nodiscard]] bool FindByPath(std::string_view path, FoundEntry& entry, std::string& error);
  // The files of a category (nullopt: every category), with their folder paths, by name as the
  // engines' type lists sort them. Holds them all: for a list the caller keeps.
  [[nodiscard]] std::vector<FoundEntry> FilesOf(std::optional<Category> category);
  // The same files in the same order, handed to visit one at a time; visit returns false to stop.
  // Holds a few dozen bytes per file (its sort key, then its rank) and one batch of records: the
  // store is read once to sort and once per batch of filesPerPass files (0: a batch that keeps
  // the reads few and the batch under about 20 MB); files that fit one batch are read only once.
  void VisitFilesOf(std::optional<Category> category, const std::function<bool(const FoundEntry&)>& visit,
                    std::size_t filesPerPass = 0);
  // The same files grouped by category, in the order of Category, each group as VisitFilesOf gives
  // it, read as VisitFilesOf reads them (one walk sorts them all): counts gets every category's
  // number of files (by Category's value) before the first file is visited.
  void VisitFilesByCategory(std::optional<Category> category,
                            const std::function<void(const std::array<std::uint64_t, kCategoryCount>&)>& counts,
                            const std::function<bool(Category, const FoundEntry&)>& visit,
                            std::size_t filesPerPass = 0);
  // Every file below folder (nullptr: the whole tree), folder by folder, handed to visit one at a
  // time; visit returns false to stop. Folders deeper than a sane tree (a damaged volume's loops)
  // are not entered.
  void VisitFiles(const FoundEntry* folder, const std::function<bool(const FoundEntry&)>& visit);
  // Files below folder (nullptr: all), counted in the store.
  [[nodiscard]] std::uint64_t CountFiles(const FoundEntry* folder);
  // Files of one category (nullopt: of every category), counted in the type lists.
  [[nodiscard]] std::uint64_t CountOf(std::optional<Category> category);

  // For a professional scan that stopped part-way: how far its pass came, of how many sectors (the
  // result holds what was found so far). Nullopt for a finished scan.
  [[nodiscard]] const std::optional<std::pair<std::uint64_t, std::uint64_t>>& StoppedAt() const { return m_stoppedAt; }
  void SetStoppedAt(std::uint64_t sectorsDone, std::uint64_t sectorCount) { m_stoppedAt = {sectorsDone, sectorCount}; }

  [[nodiscard]] const Source& GetSource() const { return m_source; }
  [[nodiscard]] ScanMode Mode() const { return m_mode; }
  // The engine behind the result (recovery and preview go through it).
  [[nodiscard]] IFileRecoveryParse& Engine() { return *m_engine; }
  // The found file's bytes for a preview, through the engine's Extract (a temporary file whose
  // path is set, or memory[0 .. byteCount)). 0 or the engine's code.
  [[nodiscard]] std::int32_t Extract(const FoundFileRecord& record, std::string& path, std::uint8_t* memory,
                                     std::uint32_t& byteCount, ExtractCallback progress, void* user);

 private:
  // The records of one folder (nullptr: the root) as the engine lists them; `shape` gets the level
  // and folder path every entry of theirs carries. 0 or a code.
  [[nodiscard]] std::int32_t ListRecords(const FoundEntry* folder, std::vector<FoundFileRecord>& records,
                                         FoundEntry& shape);
  void VisitSorted(std::optional<Category> category, bool byCategory,
                   const std::function<void(const std::array<std::uint64_t, kCategoryCount>&)>& counts,
                   const std::function<bool(Category, const FoundEntry&)>& visit, std::size_t filesPerPass);

  std::unique_ptr<IFileRecoveryParse> m_engine;
  Source m_source;
  ScanMode m_mode;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> m_stoppedAt;
};

}  // namespace palisade::session
