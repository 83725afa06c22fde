// SPDX-License-Identifier: MIT
// The interpreter picktune ships, started ahead of the next command on the
// commands' pseudo-terminal, so that a command does not wait for a program
// to be started and loaded. Started as `command /W`, it waits for its
// argument vector on descriptor 3, a socket, and is then what a start with
// those arguments would have been: the same program on the same terminal,
// in a session of its own, with every signal at its default, the program's
// environment and folder (the menu changes neither once it runs). The
// command's screen is still the one it finds when it is handed its
// arguments: it writes nothing before. Once a built-in command is done, it
// lets the terminal go and sends one byte (its status) on the socket: the
// menu need not wait for the rest of its end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "system/fd.h"

namespace picktune {

class InterpreterAhead {
 public:
  InterpreterAhead() = default;
  ~InterpreterAhead() { stop(); }
  InterpreterAhead(InterpreterAhead&& other) noexcept;
  InterpreterAhead& operator=(InterpreterAhead&& other) noexcept;
  InterpreterAhead(const InterpreterAhead&) = delete;
  InterpreterAhead& operator=(const InterpreterAhead&) = delete;

  bool waiting() const { return pid_ > 0; }

  // Starts the interpreter at `path` on the pseudo-terminal's slave
  // `slave_name`, unless one waits already. Returns the errno of a failure,
  // which leaves none waiting: the command is then started as any other.
  int start(const std::string& path, const std::string& slave_name);

  // Hands `args` (args[0] included, each cut at a NUL as the system cuts an
  // argument) to the one waiting, when it was started from `path`, and
  // returns its process id: from then on it is the command's. `done` gets
  // the socket its end of the command comes on. -1 when none waits for
  // `path` or it has gone; the command is then started as any other.
  pid_t hand(const std::string& path, const std::vector<std::string>& args, Fd& done);

  // Ends the one waiting, if any, and reaps it.
  void stop();

 private:
  // True once the one waiting has ended.
  bool ended() const;

  std::string path_;
  pid_t pid_ = -1;
  Fd socket_;
  Fd process_;  // its process handle, when the system gives one
};

}  // namespace picktune
