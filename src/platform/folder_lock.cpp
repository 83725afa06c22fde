// SPDX-License-Identifier: MIT
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace picktune {

namespace {
constexpr auto kLongestWait = std::chrono::seconds(1);
constexpr auto kWaitStep = std::chrono::milliseconds(10);
}  // namespace

bool SongFolderLock::take() {
  if (held_) return true;
  if (!folder_) {
    // Not inherited by the commands: the lock is the menu's alone.
    folder_.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_) return false;
  }
  // The steady clock keeps the limit at one second even if the system time is changed meanwhile.
  const auto give_up = std::chrono::steady_clock::now() + kLongestWait;
  for (;;) {
    // LOCK_NB makes a lock held elsewhere fail with EWOULDBLOCK rather than block, which would
    // ignore the deadline.
    if (::flock(folder_.get(), LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kWaitStep);
  }
}

void SongFolderLock::release() {
  if (!held_) return;
  ::flock(folder_.get(), LOCK_UN);
  // The descriptor stays open, so a later take() locks the same folder again even if the current
  // directory has changed.
  held_ = false;
}

}  // namespace picktune
