// SPDX-License-Identifier: MIT
#include "player/song_list.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace picktune::player {
namespace {

// Runs each song in a forked child and lets its exit status decide whether the list goes on. The
// parent publishes the child's pid in an atomic, so the signal handler can forward a stop to it.
// The handler also sets a flag, checked before each fork, that nothing here clears again.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The song's process now playing, for the stop signals to reach.
std::atomic<pid_t> g_song_process{0};
std::atomic<bool> g_list_stopped{false};

void pass_stop_on(int signal_number) {
  g_list_stopped.store(true);
  if (const pid_t pid = g_song_process.load(); pid > 0) ::kill(pid, signal_number);
}

}  // namespace

std::optional<int> play_in_turn(const std::vector<std::string>& songs,
                                const std::function<int(const std::string&)>& play_one,
                                int stopped_status) {
  struct sigaction pass {};
  pass.sa_handler = pass_stop_on;
  sigemptyset(&pass.sa_mask);
  for (int signal_number : kStopSignals) ::sigaction(signal_number, &pass, nullptr);
  int first_failure = 0;
  for (const std::string& song : songs) {
    if (g_list_stopped.load()) break;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      // The child inherits the forwarding handlers; with the defaults back, a stop signal can end
      // it, which WIFSIGNALED then shows the parent.
      for (int signal_number : kStopSignals) ::signal(signal_number, SIG_DFL);
      std::_Exit(play_one(song));
    }
    g_song_process.store(pid);
    int status = 0;
    // A caught signal interrupts the wait, which must resume so the child is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_song_process.store(0);
    if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == stopped_status)) break;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && first_failure == 0) {
      first_failure = WEXITSTATUS(status);
    }
  }
  return first_failure;
}

}  // namespace picktune::player
