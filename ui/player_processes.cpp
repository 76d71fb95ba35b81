/*
 * Remembers the process ids of started players behind one lock, and at exit ends those still
 * running and deletes the preview video.
 */
#include "ui/player_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "platform/user_folders.h"

namespace palisade::ui {
namespace {

std::mutex g_lock;
std::set<pid_t> g_players;

// True once the child has ended (and was reaped).
bool Reaped(pid_t pid) {
  int status = 0;
  const pid_t got = ::waitpid(pid, &status, WNOHANG);
  // ECHILD means there is no such child left to wait for, so it counts as ended.
  return got == pid || (got < 0 && errno == ECHILD);
}

}  // namespace

void RegisterPlayer(pid_t pid) {
  // For kill, 0 and negative numbers address whole process groups, so they must not enter the set.
  if (pid <= 0) return;
  std::lock_guard guard(g_lock);
  g_players.insert(pid);
}

void ForgetPlayer(pid_t pid) {
  std::lock_guard guard(g_lock);
  g_players.erase(pid);
}

int EndPlayers() {
  std::set<pid_t> players;
  {
    std::lock_guard guard(g_lock);
    // Emptying the set in one step frees the lock before the waits below.
    players.swap(g_players);
  }
  int ended = 0;
  for (pid_t pid : players) {
    if (Reaped(pid)) continue;
    ::kill(pid, SIGTERM);
    ++ended;
    // Waits up to 20 times 25 ms, half a second per player, before SIGKILL.
    for (int i = 0; i < 20 && !Reaped(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!Reaped(pid)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  return ended;
}

std::string PreviewVideoPath() { return ApplicationDataFolder() + "ScanLog/tmp.avi"; }

void CleanUpAtExit() {
  EndPlayers();
  std::remove(PreviewVideoPath().c_str());
}

}  // namespace palisade::ui
