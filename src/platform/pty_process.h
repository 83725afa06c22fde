// SPDX-License-Identifier: MIT
// The pseudo-terminal a child console runs on, and the child process: the
// pair of ends, the settings the child is started with, waiting for it, and
// taking back the keys it left unread once it has ended.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "console/child_console.h"
#include "platform/interpreter_ahead.h"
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

// Opens a pseudo-terminal of 80 x 25 in two steps, each returning the errno
// on failure: the master, non-blocking, with the slave side unlocked for
// opening by its name; then the slave side, set up as a UTF-8 terminal's.
// Both ends are closed on exec.
int open_pty_master(PtyPair& pty);
int open_pty_slave(PtyPair& pty);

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

  // Returns the errno on failure. `pass`, when given, is also handed to
  // the child as its descriptor `as`.
  int prepare(const std::string& slave_name, int pass = -1, int as = -1);

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool have_actions_ = false;
  bool have_attributes_ = false;
};

// The pseudo-terminal the commands run on, one after another, kept for the
// program's life instead of a new one for each command: a new one costs its
// making and, at its end, the kernel's teardown of the line discipline. It
// is handed to a command only as a new one would be: before each command
// its modes, flow and size are those a new pseudo-terminal has and its
// input queue is empty. A command that leaves a process holding the slave
// side open retires it (that process would write into the next command's
// screen): the next command gets a new one.
class CommandPty {
 public:
  // Makes the pseudo-terminal ready for a command. Returns the errno on
  // failure.
  int prepare();
  int master() const { return pty_.master.get(); }
  const std::string& slave_name() const { return pty_.slave_name; }
  // What a command is started with on it.
  const SpawnSettings& settings() const { return *settings_; }

  // After a command has ended. `released`: every holder of the slave side
  // has closed it. `wrote_input`: bytes were written to the command's input
  // (keys, the terminal's answers). Returns the input the command left
  // unread (see take_unread_input) when `want_unread` and there was any
  // input, and sets the pseudo-terminal back as a new one for the next
  // command.
  std::string finish(bool released, bool wrote_input, bool want_unread);

  // Gives the pseudo-terminal up: the next command gets a new one.
  void retire();

  // Keeps the interpreter at `path` started ahead of each command from now
  // on (see InterpreterAhead); an empty path keeps none.
  void keep_ahead(std::string path) { ahead_path_ = std::move(path); }
  // Starts the interpreter ahead on the pseudo-terminal, made ready for the
  // next command first, when one is kept and none waits. A failure leaves
  // none waiting, and none is started again until a command has run.
  void start_ahead();
  // Hands `args` to the interpreter started ahead when it is the one at
  // `path`: its process id, now the command's; -1 when there is none. When
  // another program is to run, one waiting is ended and the
  // pseudo-terminal it was on retired: the other program must find a new
  // one, and lead its session from it.
  // `done` gets the socket the interpreter tells the end of a built-in
  // command on (see InterpreterAhead).
  pid_t hand_ahead(const std::string& path, const std::vector<std::string>& args, Fd& done);

 private:
  PtyPair pty_;
  termios modes_{};  // those of the new pseudo-terminal
  // The master and the settings made, the slave side not yet set up.
  int open_master();
  // Sets up the slave side and reads the modes of the new pseudo-terminal.
  int settle();

  std::unique_ptr<SpawnSettings> settings_;
  bool ready_ = false;
  std::string ahead_path_;
  bool ahead_refused_ = false;
  // Declared last: it ends before its pseudo-terminal closes.
  InterpreterAhead ahead_;
};

// Waits until child `pid` has ended and reaps it.
void wait_for_pid(pid_t pid);

// Reads what waits in the input queue of the pseudo-terminal's open slave
// `slave` once its child has ended: the keys the child left unread, in the
// order typed. Whole lines are read in the child's canonical mode first, so
// that a line ended by the end-of-file key gets that key back; then the
// slave is put in raw mode (and left so), which makes the unfinished line
// readable.
std::string take_unread_input(int slave);

}  // namespace picktune
