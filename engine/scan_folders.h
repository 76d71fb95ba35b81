#pragma once
// Where the engines keep their scan logs. Every scan writes into a numbered folder of its own below
// one base folder; whoever creates an engine hands it the keeper of those folders (the per-user
// index in shell/, or a test's own), so the engines never decide the place themselves and the
// keeper stays the single owner of the folder numbers.

#include <cstdint>
#include <string>

namespace palisade {

// The drive number under which an image file's scans are kept.
inline constexpr std::uint32_t kImageDriveNumber = 128;

// How far the sector pass of a professional scan came; the keeper stores it and never reads it.
struct ResumePosition {
  std::uint64_t extentStart = 0;
  std::uint64_t extentLength = 0;
  std::uint64_t extentDone = 0;
  std::uint64_t sectorsDone = 0;
  std::uint64_t filesFound = 0;
  friend bool operator==(const ResumePosition&, const ResumePosition&) = default;
};

// The volume a saved scan belongs to.
struct ScannedVolume {
  std::uint32_t driveNumber = 0;  // kImageDriveNumber for an image file
  std::uint64_t volumeStart = 0;
  std::uint64_t sectorCount = 0;
  std::string mountPoint;  // of a disk volume, "" when not mounted (its free space tells a changed volume)
  // The image file the scan is found by (an image, or the image file behind a drive number); "" for
  // a real drive, which is found by drive number, start, count and mount point.
  std::string imagePath;
};

// A saved scan as the keeper holds it.
struct SavedScan {
  std::string scanFolder;  // ends in "/"
  ResumePosition position;
};

class IScanFolders {
 public:
  IScanFolders() = default;
  IScanFolders(const IScanFolders&) = delete;
  IScanFolders& operator=(const IScanFolders&) = delete;
  virtual ~IScanFolders() = default;

  // The folder that holds every scan folder (no trailing "/"); previews are written there too.
  [[nodiscard]] virtual const std::string& BaseFolder() const = 0;
  // The folder of the present scan (ends in "/"): the one found last when resuming, else the
  // newest started.
  [[nodiscard]] virtual std::string GetScanFolder() const = 0;
  // Takes a number no other scan has taken and makes its folder the present one.
  virtual void StartNewScanFolder() = 0;
  // The number of the present scan folder, and setting it back (a new scan that kept nothing).
  [[nodiscard]] virtual std::uint64_t ScanCounter() const = 0;
  virtual void SetScanCounter(std::uint64_t counter) = 0;
  // Forgets the saved scan of that folder and deletes the folder. 0 when it is gone or was never
  // there, else the code of what could not be removed.
  [[nodiscard]] virtual std::int32_t DeleteScanFolder(const std::string& folder) = 0;
  // The first main log file in folder whose name contains prefix. 0 (name untouched when nothing
  // matched) or the code of a folder that cannot be read.
  [[nodiscard]] virtual std::int32_t FindLogInScanFolder(const std::string& prefix, std::string& name,
                                                         const std::string& folder) const = 0;
  // The saved scan of the volume, when one is kept and the volume has not changed since (a
  // changed one's is dropped with its folder); found, it becomes the present scan folder.
  [[nodiscard]] virtual bool FindSavedScan(const ScannedVolume& volume, SavedScan& scan) = 0;
  // Records where the volume's scan in scanFolder stands. 0 or the failing step's code.
  [[nodiscard]] virtual std::int32_t SaveScanPosition(const ScannedVolume& volume, const ResumePosition& position,
                                                      const std::string& scanFolder) = 0;
};

}  // namespace palisade
