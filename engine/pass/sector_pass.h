#pragma once
// The professional pass over a volume's sectors: its pieces in order (the whole volume, or only
// its free ranges when the fast engine can tell them), read ahead and classified by worker
// threads, offered to the searches; a time estimate, the progress reports and the checkpoints as
// it goes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/pass/sector_search.h"
#include "engine/scan_folders.h"
#include "platform/error_codes.h"
#include "storage/disk_reader.h"

namespace palisade::pass {

// Where the sector pass stands: what the scan folder index saves and a resumed scan takes up.
struct PassState {
  std::uint64_t extentStart = 0;
  std::uint64_t extentLength = 0;
  std::uint64_t offset = 0;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t savedFiles = 0;  // files the earlier part of a resumed scan found
  // What the engines counted when this run took up the saved position: some of them count the
  // records of their reopened logs too, which savedFiles already holds.
  std::uint64_t countedAtStart = 0;

  [[nodiscard]] std::uint64_t FilesFound(std::uint64_t counted) const {
    return savedFiles + (counted > countedAtStart ? counted - countedAtStart : 0);
  }
  std::uint32_t secondsLeft = kNoTimeEstimate;
  // A pass that reads again for the searches that hold their finds until the end alone (after a
  // crash), up to limitDone sectors done: the others already filed what lies there.
  bool heldOnly = false;
  std::uint64_t limitDone = UINT64_MAX;

  [[nodiscard]] ResumePosition Position(std::uint64_t files) const {
    return ResumePosition{extentStart, extentLength, offset, done, files};
  }
  void TakeUp(const ResumePosition& saved) {
    extentStart = saved.extentStart;
    extentLength = saved.extentLength;
    offset = saved.extentDone;
    done = saved.sectorsDone;
  }
};

class SectorPass {
 public:
  // The next free range at or after position (length 0: none left).
  using NextFree = std::function<void(std::uint64_t& position, std::uint64_t& length)>;
  struct Hooks {
    // The files found so far, as the scan shows them (before savedFiles is added).
    std::function<std::uint64_t()> filesCounted;
    std::function<void(const PassState&)> checkpoint;
    // The scan callback's answer (non-zero: stop), or none when nobody watches.
    std::function<std::int32_t(const PassState&)> report;
  };

  // medium: the volume, whose sectors from volumeStart the pass reads. searches: every member;
  // nextFree: empty when the whole volume is read in one extent. All must outlive the pass.
  SectorPass(DiskReader& medium, std::uint32_t bytesPerSector, std::uint64_t volumeStart,
             const std::vector<ISectorSearch*>& searches, const ListedSectors& listed, NextFree nextFree,
             Hooks hooks);

  // Worker threads that read ahead (0: the pass reads and tests every sector itself).
  void SetThreads(unsigned threads) { m_threads = threads; }
  void SetCheckpointInterval(std::chrono::milliseconds interval) { m_checkpointInterval = interval; }

  // Runs from where state stands to the end (extent length 0 then), to limitDone, or to a stop
  // (the callback's code, or ScanCancelled when a search was stopped at a sector).
  [[nodiscard]] std::int32_t Run(PassState& state);

 private:
  DiskReader& m_medium;
  std::uint32_t m_bytesPerSector;
  std::uint64_t m_volumeStart;
  std::vector<ISectorSearch*> m_searches;
  const ListedSectors& m_listed;
  NextFree m_nextFree;
  Hooks m_hooks;
  unsigned m_threads = 0;
  std::chrono::milliseconds m_checkpointInterval{5000};
};

}  // namespace palisade::pass
