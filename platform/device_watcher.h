#pragma once
// Tells when block devices arrive or go: a libudev monitor on the "block" subsystem. Without a
// running udev daemon (containers, rescue systems) it listens to the kernel's own events instead.
// Descriptor() becomes readable when events wait, for poll() or a QSocketNotifier.

#include <cstdint>
#include <string>

struct udev;
struct udev_monitor;

namespace palisade {

enum class DeviceEventKind : std::uint8_t {
  kArrival,  // a disk or partition appeared
  kRemoval,  // a disk or partition went
  kChange,   // a disk changed: a card was put into or taken out of a reader, a table was rewritten
};

struct DeviceEvent {
  DeviceEventKind kind = DeviceEventKind::kChange;
  std::string name;     // sdb, sdb1
  std::string devType;  // "disk" or "partition"
  std::string devNode;  // /dev/sdb1; may be "" for kernel events
};

class DeviceWatcher {
 public:
  DeviceWatcher() = default;
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // Starts listening; 0 or a code. A started watcher may be started again (it restarts).
  [[nodiscard]] std::int32_t Start();
  void Stop();
  [[nodiscard]] bool Running() const { return m_monitor != nullptr; }
  // True when it listens to the kernel directly because no udev daemon runs.
  [[nodiscard]] bool KernelEvents() const { return m_kernelEvents; }

  // Readable when events wait; -1 when not started.
  [[nodiscard]] int Descriptor() const;
  // Waits up to timeoutMs (-1: without limit) for an event; true when one waits. A signal ends the
  // wait early with false.
  [[nodiscard]] bool WaitForEvent(int timeoutMs) const;
  // The next waiting event without blocking; false when none waits.
  [[nodiscard]] bool ReadEvent(DeviceEvent& event);

 private:
  udev* m_udev = nullptr;
  udev_monitor* m_monitor = nullptr;
  bool m_kernelEvents = false;
};

}  // namespace palisade
