// SPDX-License-Identifier: MIT
// The player's hold on its terminal: raw key input on standard input while it
// runs, and the terminal's modes put back exactly as they were at every way
// out: a normal end, a failure, Ctrl-C, SIGINT, SIGTERM, SIGHUP, SIGQUIT, and
// the crash signals (which then end the program as they would have).
// SIGTSTP gives the terminal back and stops; once continued, input is raw
// again.
//
// Output processing stays on, so "\n" still starts a new line.
#pragma once

#include <string>
#include <string_view>

namespace picktune::player {

class TerminalSession {
 public:
  // Takes the terminal when standard input is one; otherwise changes nothing.
  TerminalSession();
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Puts the terminal back now (also done by the destructor).
  void restore();

  // True when standard input is a terminal.
  bool keys_from_terminal() const { return raw_; }

  // True once SIGINT, SIGTERM, SIGHUP or SIGQUIT has arrived.
  static bool stop_requested();

  // Columns for the status row: the terminal's width less one (so the row
  // never wraps), at most 79; 79 when standard output is not a terminal.
  static std::size_t row_width();

  // Waits up to `timeout_ms` for bytes on standard input and returns them
  // (empty on timeout, on a signal, or at the end of input). After the end
  // of input it only waits.
  std::string read_keys(int timeout_ms);

  // Waits for one key, or `timeout_ms`, dropping keys typed before. Returns
  // at once when standard input is not a terminal.
  void wait_for_key(int timeout_ms);

 private:
  bool raw_ = false;
  bool input_ended_ = false;
};

// Writes all of `text` to standard output (and standard error) in one call where possible.
void write_out(std::string_view text);
void write_error(std::string_view text);

// From now on write_error writes to `fd`: the standard error the player
// started with, once standard error itself is taken for library messages.
void set_error_output(int fd);

}  // namespace picktune::player
