#pragma once
// Where per-user data lives on this platform.

#include <string>

namespace palisade {

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute. No trailing "/".
[[nodiscard]] std::string UserDataFolder();

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute. No trailing "/".
[[nodiscard]] std::string UserConfigFolder();

// "<user config>/palisade/config.ini": the settings the user changed (the language ...); the
// program's own config.ini gives the defaults.
[[nodiscard]] std::string UserSettingsPath();

// "<user data>/Tervano Palisade/", the per-user application folder, with a trailing "/".
[[nodiscard]] std::string ApplicationDataFolder();

// Creates a folder and its parents (mode 0700 for new ones); 0 or a code.
[[nodiscard]] int CreateFolderTree(const std::string& path);

}  // namespace palisade
