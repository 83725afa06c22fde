// SPDX-License-Identifier: MIT
// The pseudo-terminal a child console runs on, and the child process: the
// pair of ends, the settings the child is started with, waiting for it, and
// taking back the keys it left unread once it has ended.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>

#include "console/child_console.h"
#include "system/fd.h"

namespace picktune {

// A failure to set up the pseudo-terminal or the settings the child is
// started with: only a lack of memory counts as one.
StartOutcome outcome_for_setup_errno(int error);

// The start: no memory for the process or to load the program, the process
// limit reached, or arguments and environment too large for the memory the
// system gives them.
StartOutcome outcome_for_start_errno(int error);

// The two ends of a pseudo-terminal.
struct PtyPair {
  Fd master;
  Fd slave;
  std::string slave_name;
};

// Opens a pseudo-terminal of 80 x 25: the master non-blocking, both ends
// closed on exec. Returns the errno on failure.
int open_pty(PtyPair& pty);

// What the child is started with: it becomes the leader of a new session
// whose controlling terminal is the pseudo-terminal (opening the slave
// without O_NOCTTY as a session leader without one makes it so), takes the
// slave as its standard streams, and has every signal at its default action
// and none blocked, whatever the program had set.
class SpawnSettings {
 public:
  SpawnSettings() = default;
  ~SpawnSettings() {
    if (have_actions_) ::posix_spawn_file_actions_destroy(&actions_);
    if (have_attributes_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // Returns the errno on failure.
  int prepare(const std::string& slave_name);

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool have_actions_ = false;
  bool have_attributes_ = false;
};

// Waits until child `pid` has ended and reaps it.
void wait_for_pid(pid_t pid);

// Reads what waits in the input queue of the pseudo-terminal `slave_name`
// once its child has ended: the keys the child left unread, in the order
// typed. Whole lines are read in the child's canonical mode first, so that a
// line ended by the end-of-file key gets that key back; then the slave is put
// in raw mode, which makes the unfinished line readable. Empty when the slave
// cannot be opened.
std::string take_unread_input(const std::string& slave_name);

}  // namespace picktune
