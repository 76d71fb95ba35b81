/*
 * Builds the application's own paths on top of the platform's per-user folders.
 */
#include "platform/user_folders.h"

namespace palisade {

std::string UserSettingsPath() { return UserConfigFolder() + "/palisade/config.ini"; }

std::string ApplicationDataFolder() { return UserDataFolder() + "/Tervano Palisade/"; }

}  // namespace palisade
