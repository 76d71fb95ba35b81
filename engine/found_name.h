#pragma once
// A found name as one path component: names come from the scanned medium and are untrusted, so
// whatever a damaged or crafted volume holds, a file named after it lands in the folder meant.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace palisade {

// Longest name one path component may have here.
inline constexpr std::size_t kMaxComponentBytes = 255;

// Which file-name rules a destination imposes. POSIX names may hold anything but "/" and NUL;
// Windows names (and a FAT, exFAT or NTFS folder mounted on Linux) refuse "\", ":" (it would name
// an NTFS stream), < > " | ? *, the device names CON PRN AUX NUL COM1-9 LPT1-9 with or without an
// extension, and a trailing dot or space (Windows strips them, so the name would not be the one
// made).
enum class NameRules : std::uint8_t { kPosix, kWindows };

// This system's own rules: kWindows on Windows, kPosix elsewhere.
[[nodiscard]] NameRules NativeNameRules();

// A found name made safe as one path component: "/", NUL and the other control characters (below
// 0x20, and 0x7F) become "_", "." and ".." become "_" and "__", an empty name "_"; a name longer
// than kMaxComponentBytes is shortened in front of its extension, at a UTF-8 character boundary.
// Under kWindows rules the characters above become "_" too, a trailing dot or space becomes "_",
// and a device name gets a "_" in front ("CON.txt" -> "_CON.txt").
[[nodiscard]] std::string SafeFileName(std::string_view name, NameRules rules);
[[nodiscard]] inline std::string SafeFileName(std::string_view name) { return SafeFileName(name, NativeNameRules()); }

// A folder path as GetFolderPath gives it ("DCIM/100CANON/"), each folder name made safe and
// empty ones dropped; "" or a text ending in "/".
[[nodiscard]] std::string SafeFolderPath(std::string_view folderPath, NameRules rules);
[[nodiscard]] inline std::string SafeFolderPath(std::string_view folderPath) {
  return SafeFolderPath(folderPath, NativeNameRules());
}

}  // namespace palisade
