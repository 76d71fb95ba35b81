#include "platform/device_watcher.h"
#include "platform/error_codes.h"

namespace palisade {

// Windows tells of arriving drives through window messages (WM_DEVICECHANGE), which a console
// program without a window does not get: watching is not offered there yet.
DeviceWatcher::~DeviceWatcher() = default;

std::int32_t DeviceWatcher::Start() { return kErrorNotSupported; }

void DeviceWatcher::Stop() {}

int DeviceWatcher::Descriptor() const { return -1; }

bool DeviceWatcher::WaitForEvent(int) const { return false; }

bool DeviceWatcher::ReadEvent(DeviceEvent&) { return false; }

}  // namespace palisade
