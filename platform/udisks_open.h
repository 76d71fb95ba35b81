#pragma once
// Reading a disk as a normal user: when the system refuses to open a block device for reading,
// udisks2 on the system D-Bus can hand out a read-only descriptor of it
// (org.freedesktop.UDisks2.Block.OpenDevice with mode "r"), after polkit has asked the user when
// its rules say so, as the desktop's disk tools do. $DBUS_SYSTEM_BUS_ADDRESS names another bus.

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace palisade {

enum class UdisksPrompt : std::uint8_t {
  kAllowed,  // polkit may ask the user for a password (opening a drive to scan it)
  kNever,    // no question: listing the drives must not pop up a password box at each refresh
};

// 0 and a read-only descriptor of the block device at devicePath (/dev/sdb1), or a code: 5 when
// udisks2 refused (not authorised), 2 when it does not know the device, 50 when there is no udisks2
// or no system bus. message says why in a user's words.
[[nodiscard]] std::int32_t OpenThroughUdisks(const std::string& devicePath, UdisksPrompt prompt, UniqueFd& fd,
                                             std::string& message);

// What a user who may not read devicePath can do about it.
[[nodiscard]] std::string NoPermissionAdvice(const std::string& devicePath);

// Opens a source read-only; a block device the user may not read goes through udisks2. 0 or the
// open's code (5 when neither way gave access).
[[nodiscard]] std::int32_t OpenSourceReadOnly(const std::string& path, UdisksPrompt prompt, UniqueFd& fd);

}  // namespace palisade
