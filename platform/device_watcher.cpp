/*
 * Turns libudev monitor messages into DeviceEvent values for block devices. Start builds the
 * context and the monitor, Descriptor or WaitForEvent tells when something is queued, and
 * ReadEvent takes messages off until one fits. They share m_monitor, where null means stopped: the
 * readers then answer -1 or false. Stop copes with a half-built or empty state, so Start calls it
 * both to restart and to clean up after a failure.
 */
#include "platform/device_watcher.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/error_codes.h"

namespace palisade {

namespace {

// udevd rebroadcasts the kernel's events once it has made the device nodes; this file exists while
// it runs.
constexpr const char* kUdevControl = "/run/udev/control";

std::string Text(const char* value) { return value != nullptr ? value : ""; }

}  // namespace

DeviceWatcher::~DeviceWatcher() { Stop(); }

void DeviceWatcher::Stop() {
  if (m_monitor != nullptr) udev_monitor_unref(m_monitor);
  if (m_udev != nullptr) udev_unref(m_udev);
  m_monitor = nullptr;
  m_udev = nullptr;
  m_kernelEvents = false;
}

std::int32_t DeviceWatcher::Start() {
  Stop();
  m_udev = udev_new();
  if (m_udev == nullptr) return kErrorNotEnoughMemory;
  // The source is chosen once per Start: a daemon that comes up or ends later changes nothing
  // until the next Start.
  m_kernelEvents = ::access(kUdevControl, F_OK) != 0;
  // A libudev call may fail without setting errno; clearing it keeps an older error from being
  // reported as the cause.
  errno = 0;
  m_monitor = udev_monitor_new_from_netlink(m_udev, m_kernelEvents ? "kernel" : "udev");
  std::int32_t rc = kErrorSuccess;
  if (m_monitor == nullptr) {
    rc = errno != 0 ? LastErrorCode() : kErrorNotSupported;
  } else if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr) < 0 ||
             udev_monitor_enable_receiving(m_monitor) < 0) {
    rc = errno != 0 ? LastErrorCode() : kErrorNotSupported;
  }
  if (rc != kErrorSuccess) Stop();
  return rc;
}

int DeviceWatcher::Descriptor() const { return m_monitor != nullptr ? udev_monitor_get_fd(m_monitor) : -1; }

bool DeviceWatcher::WaitForEvent(int timeoutMs) const {
  if (m_monitor == nullptr) return false;
  pollfd entry{};
  entry.fd = Descriptor();
  entry.events = POLLIN;
  // poll also counts an entry that has only POLLERR or POLLHUP, so POLLIN is checked before an
  // event is promised.
  return ::poll(&entry, 1, timeoutMs) > 0 && (entry.revents & POLLIN) != 0;
}

bool DeviceWatcher::ReadEvent(DeviceEvent& event) {
  if (m_monitor == nullptr) return false;
  // The monitor's socket is non-blocking: none waiting gives null at once. Events of other
  // subsystems that slip past the filter are skipped.
  while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
    const std::string subsystem = Text(udev_device_get_subsystem(device));
    const std::string action = Text(udev_device_get_action(device));
    event = DeviceEvent{};
    event.name = Text(udev_device_get_sysname(device));
    event.devType = Text(udev_device_get_devtype(device));
    event.devNode = Text(udev_device_get_devnode(device));
    // The fields above are copies, because libudev's strings go away with the device.
    udev_device_unref(device);
    if (subsystem != "block") continue;
    if (action == "add") {
      event.kind = DeviceEventKind::kArrival;
    } else if (action == "remove") {
      event.kind = DeviceEventKind::kRemoval;
    } else if (action == "change") {
      event.kind = DeviceEventKind::kChange;
    } else {
      continue;  // bind, unbind, move, online ...
    }
    return true;
  }
  return false;
}

}  // namespace palisade
