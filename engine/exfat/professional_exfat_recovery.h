#pragma once
// Recovery from exFAT volumes whose folders are gone: quick re-formats, lost roots. The cluster heap
// is read (its free clusters when the bitmap tells which) for entry sets whose SetChecksum holds,
// and the folders are rebuilt from them: a set lies in a folder's cluster, and a folder set names
// its first cluster and length, so each set finds the folder it belongs to. Sets in clusters no
// found folder claims are filed under "LostFolder<n>", n being the first such cluster of a run.
// Folders the live tree still reaches are the fast engine's and are left out.
//
// Inside a professional scan the combined engine offers every piece it reads (OfferPiece) between
// BeginExFatProScan and FinishExFatProScan; on its own, Scan reads the heap itself. A stopped pass
// that is continued takes up the sets of its saved log again, so its folders come out whole.

#include <cstdint>
#include <map>
#include <span>
#include <unordered_set>
#include <vector>

#include "engine/exfat/exfat_engine_base.h"

namespace palisade {

class CProfessionalExFatRecovery final : public CExFatEngineBase {
 public:
  explicit CProfessionalExFatRecovery(IScanFolders& folders);
  ~CProfessionalExFatRecovery() override;

  // nullptr: reads the heap and files what it finds in a new log; a name: opens that saved log.
  std::int32_t Scan(const char* logName) override;
  std::int32_t NextFreeRange(std::uint64_t& position, std::uint64_t& length) override;
  std::int32_t BuildAllocationMap() override { return kErrorSuccess; }
  // Files and folders shown: the parked folders are not counted, nor visited.
  std::uint64_t GetFoundCount() override;
  std::int32_t ForEachRecord(const RecordVisitor& visit) override;

  // Forgets the previous pass and opens the log (a saved one by name, to add to it; a new one for
  // nullptr or ""). 87 when the volume is no exFAT volume (the pass then ignores every piece).
  // reading: a pass over the volume follows (false: a saved log is only reopened for its result).
  [[nodiscard]] std::int32_t BeginExFatProScan(const char* logName, bool reading = true);
  // Sectors the pass read, from absolute sector `sector` on.
  void OfferPiece(std::span<const std::uint8_t> bytes, std::uint64_t sector);
  // After the pass, also after a stop: files the sets into their folders. 0 or the flush error.
  [[nodiscard]] std::int32_t FinishExFatProScan();

  [[nodiscard]] std::size_t CandidateCount() const { return m_found.size(); }

 protected:
  [[nodiscard]] std::uint32_t RootKey() const override { return kRootKey; }

 private:
  static constexpr std::uint32_t kRootKey = 1;  // below every cluster number
  // Folders that hold nothing found yet are kept in the log under a key no listing asks for, so
  // that a continued pass still knows them.
  static constexpr std::uint32_t kParkedKey = 0;
  static constexpr std::uint32_t kParkedDepth = 0xFFFF;
  struct Candidate {
    exfat::EntrySet set;
    std::uint32_t cluster = 0;  // the cluster the File entry lies in
  };
  void ScanBytes(std::span<const std::uint8_t> bytes, std::uint64_t firstByte);
  // A continued pass: the sets the saved log was written from, read again, so that what the rest
  // of the pass finds joins the folders found before the stop. The log is written anew at the end.
  void LoadSavedSets();
  void WriteTree();
  // Whether the directory cluster holds an unused entry (type 0): its folder ends there.
  [[nodiscard]] bool DirectoryEndsIn(std::uint32_t cluster);

  bool m_active = false;
  bool m_continuing = false;  // the log is a saved one, whose sets are not yet loaded
  bool m_loaded = false;      // they are, and the log is to be written anew
  std::map<std::uint64_t, Candidate> m_found;  // by the File entry's volume byte
  std::unordered_set<std::uint32_t> m_liveClusters;
  std::vector<std::uint8_t> m_tail;  // the end of the last piece, where a set may begin
  std::uint64_t m_tailEnd = 0;       // volume byte just past the tail
};

}  // namespace palisade
