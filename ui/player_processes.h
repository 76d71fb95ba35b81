#pragma once
// The outside players the preview starts. At exit the program ends exactly these (by pid, never by
// name: another user's player, or one the user started, is never touched) and removes the
// preview's temporary video file.

#include <sys/types.h>

#include <string>

namespace palisade::ui {

// Remembers a player this program started.
void RegisterPlayer(pid_t pid);
// Forgets a player that has ended.
void ForgetPlayer(pid_t pid);
// Ends every remembered player that still runs (SIGTERM, then SIGKILL after a short wait) and
// reaps it; returns how many were ended.
int EndPlayers();
// "<ScanLog folder>/tmp.avi".
[[nodiscard]] std::string PreviewVideoPath();
// Ends the players and removes the preview video; a missing file is not an error.
void CleanUpAtExit();

}  // namespace palisade::ui
