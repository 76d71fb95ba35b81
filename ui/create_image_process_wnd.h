#pragma once
// The progress window of an image copy: a worker thread copies the disk or volume into the image
// (past unreadable sectors, with its map and digest), the window shows how far it got, the time
// left and the sectors found unreadable, and a stop asks first. It closes with 1 when every sector
// was tried, 2 when the user stopped it and 3 when the copy failed; the partial image and its map
// are kept on every path.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "imaging/image_copier.h"
#include "ui/pop_up_wnd.h"

namespace palisade::ui {

inline constexpr int kCreateImageWidth = 450;
inline constexpr int kCreateImageHeight = 250;

// No Q_OBJECT: the window declares no signals or slots of its own (its reports reach the
// user-interface thread through queued functors).
class CCreateImageProcessWnd : public CPopUpWnd {
 public:
  // A volume: its drive, first sector and sector count; a whole disk: the drive with 0 and 0.
  CCreateImageProcessWnd(std::string imagePath, std::int32_t drive, std::uint64_t firstSector,
                         std::uint64_t sectorCount);
  ~CCreateImageProcessWnd() override;

  // Set before the window is shown: the user confirmed replacing an existing file.
  void ReplaceExisting(bool replace) { m_copier.replaceExisting = replace; }

  // Only after the window closed.
  [[nodiscard]] const ImageCopyReport& Report() const { return m_copier.report; }
  [[nodiscard]] std::int32_t CopyResult() const { return m_result; }

  void WindowInitHook() override;

 protected:
  void OnClick(const Notification& notification) override;

 private:
  static std::int32_t OnProgress(void* user, std::int32_t percent, std::uint64_t sectorsDone,
                                 std::uint64_t totalSectors, std::int32_t secondsLeft, std::uint64_t unreadable);
  void ShowProgress();
  void WorkerFinished();

  std::string m_imagePath;
  std::int32_t m_drive;
  std::uint64_t m_firstSector;
  std::uint64_t m_sectorCount;
  ImageCopier m_copier;
  std::thread m_worker;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_done{false};
  std::int32_t m_result = 0;
  // The latest progress, written by the worker and shown by the user-interface thread; one report
  // at most waits in the queue, and it shows whatever is latest when it runs.
  struct Progress {
    int percent = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    int secondsLeft = -1;
    std::uint64_t unreadable = 0;
  };
  std::mutex m_lock;
  Progress m_latest;
  std::atomic<bool> m_reportPending{false};
};

}  // namespace palisade::ui
