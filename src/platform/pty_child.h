// SPDX-License-Identifier: MIT
// The child console on Linux: DOS's load-and-execute service rebuilt on a
// pseudo-terminal.
//
// The child runs on a pseudo-terminal of 80 x 25, handed over as a new one
// (the same one serves command after command), as the leader of its own
// session, so Ctrl-C typed while it runs reaches it as SIGINT through the
// pseudo-terminal's line discipline. Its output goes through libvterm straight
// into the TextScreen: text lands at the program's cursor, a line feed on the
// last row scrolls all 25 rows (the PC's teletype output does the same for a
// child), and colours become PC attributes. The terminal's key bytes are passed
// to the child while it runs, and the screen is shown after each batch of
// output. When the child has ended and its output is drained, the TextScreen's
// cursor stands where the child left it, hidden, and the keys the child left
// unread are taken back from the pseudo-terminal and handed to the caller, so
// that they stay in the program's keyboard buffer as they stay in the PC's.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/child_console.h"
#include "platform/pty_process.h"

namespace picktune {

class Display;

class PtyChild : public ChildConsole {
 public:
  // `terminal_input_fd` is read for the keys that go to the child (it is not
  // closed). `on_running(true)` is called before the child starts, so the
  // caller can suspend its own key reader and key watch, and
  // `on_running(false)` after it has ended (also when it could not start).
  // `on_unread`, when given, is called after the child has ended and before
  // `on_running(false)` with the key bytes typed while it ran that it left
  // unread, as the terminal sent them and in the order typed (only when there
  // are any).
  // `before_keys`, when given, is called once the child has started, before
  // the terminal is read for its keys: the caller's own key reader must have
  // stopped by then. So on_running(true) may only ask it to stop, and the
  // reader stops while the child starts.
  // `on_group`, when given, is told the child's process group once it has
  // started (it leads its own session, so that is its process id), and 0
  // once it has ended: the caller stops and continues the group with the
  // program (job control).
  PtyChild(int terminal_input_fd, Display& display, std::function<void(bool running)> on_running,
           std::function<void(std::string_view unread)> on_unread = {},
           std::function<void()> before_keys = {}, std::function<void(pid_t group)> on_group = {});
  // Waits for a command that told it was done and is still ending.
  ~PtyChild() override;
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // Runs `path` with `args` and the program's own environment on the
  // pseudo-terminal, waits until it ends, and drains its output into
  // `screen`. The interpreter started ahead ends its built-in commands by
  // telling they are done: its own end is then waited for before the next
  // command or interpreter starts. NoMemory when the system had not enough memory to start it
  // (ENOMEM, EAGAIN or E2BIG), OtherFailure for any other reason it could
  // not start (no such file, no permission, no pseudo-terminal); the screen
  // is then unchanged apart from the cursor being hidden.
  StartOutcome run(const std::string& path, const std::vector<std::string>& args,
                   TextScreen& screen) override;

  // Runs the commands on `pty` from now on: one made, and maybe with an
  // interpreter started ahead on it, before this console was. A command
  // for the interpreter `pty` keeps ahead is handed to the one waiting.
  void take_pty(CommandPty&& pty) { pty_ = std::move(pty); }

  // Starts the interpreter kept ahead for the next command, when none
  // waits: called while the program waits for a key, so the start costs
  // no command and no screen any time. Does nothing after a start that
  // failed, until the next command has run.
  void start_ahead();

 private:
  int terminal_input_fd_ = -1;
  Display& display_;
  CommandPty pty_;
  std::function<void(bool running)> on_running_;
  std::function<void(std::string_view unread)> on_unread_;
  std::function<void()> before_keys_;
  std::function<void(pid_t group)> on_group_;
  // Whether a command's first moments are waited for without sleeping.
  bool several_processors_ = false;
  // An interpreter that told its command was done and was still ending: it
  // is waited for before the next command or interpreter starts.
  pid_t ending_ = -1;

  void reap_ended();
};

}  // namespace picktune
