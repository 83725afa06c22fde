// SPDX-License-Identifier: MIT
// The controlling terminal: the Linux stand-in for the PC's screen and keyboard.
//
// Terminal opens the terminal the menu runs on (the controlling terminal,
// /dev/tty, whatever standard input and output are), reads its capabilities
// from terminfo once, and puts it into the program's modes: raw input, the
// alternate screen where there is one, keypad transmit mode, the cursor
// hidden. A guard puts every mode back on every way out: the destructor,
// exit() (atexit), and SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT, whose handlers write precomputed bytes with write(2),
// restore the terminal settings and re-raise the signal with its default
// action. Before the main screen comes back, the cursor is put at column 1
// of the row where the shell's next line belongs, with attributes reset, for
// a terminal that ignores the alternate screen switch. SIGTSTP gives the
// terminal back and stops; on SIGCONT the modes are taken again.
//
// TerminalDisplay (platform/terminal_display.h) shows the TextScreen on it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/locale_charset.h"
#include "platform/renderer.h"
#include "platform/terminfo.h"
#include "system/fd.h"

namespace picktune {

struct TerminalSize {
  int rows = 0;
  int cols = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

class Terminal {
 public:
  struct Opened {
    std::unique_ptr<Terminal> terminal;  // null when there is no usable terminal
    std::string error;                   // then one line for standard error, e.g. "picktune: ..."
  };

  // Opens the terminal and enters the program's modes. Only one Terminal
  // may be open at a time.
  static Opened open();

  // Puts the terminal back as it was found.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The descriptor keys are read from (the controlling terminal).
  int input_fd() const { return in_fd_; }
  // The descriptor the screen is written to (the same terminal).
  int output_fd() const { return out_fd_; }
  // Becomes readable when the terminal has been resized, or a stop (SIGTSTP)
  // or continue (SIGCONT) has arrived; then call TerminalDisplay::
  // handle_resize(), which deals with all of them and repaints.
  int resize_fd() const;
  // Whether standard input / standard output is this terminal (the fatal
  // report's key wait needs both; a file, a pipe or another terminal is not
  // it).
  bool stdin_is_terminal() const { return stdin_is_terminal_; }
  bool stdout_is_terminal() const { return stdout_is_terminal_; }
  // Whether the terminal is a Linux virtual console (its keyboard flags can
  // be set).
  bool is_linux_console() const { return linux_console_; }

  const Caps& caps() const { return caps_; }
  // The locale's character set, which the terminal speaks.
  const std::shared_ptr<const LocaleCharset>& charset() const { return charset_; }
  // The bytes typed before the terminal was set up, as typed (see
  // input_as_typed); empty after the first call.
  std::string take_typeahead() { return std::exchange(typeahead_, std::string()); }
  TerminalSize size() const { return size_; }

  // Empties the resize notifications and reads the size again; returns
  // whether a resize was pending.
  bool handle_resize();

  // Writes all of `bytes` to the terminal; false when the terminal is gone.
  bool write_all(std::string_view bytes) const;

  // Gives the terminal back as it was found (settings, cursor, colours, main
  // screen), for a program that needs the real terminal ...
  void suspend();
  // ... and takes it again; the next frame repaints everything.
  void resume();
  // Counts resume() calls, so a display knows when to repaint in full.
  std::uint64_t resumes() const { return resumes_; }

  // Acts on a stop or continue signal that has arrived: stops the running
  // command's process group (see set_command_group), gives the terminal back
  // and stops the program, then takes the terminal again once it goes on and
  // continues the command. Returns whether there was one; the caller then
  // repaints in full.
  bool handle_job_control();

  // The process group of the command that runs now (its own session on the
  // child console's pseudo-terminal), 0 while none runs: it is stopped and
  // continued with the program.
  void set_command_group(pid_t group);

  // Where the program's screen has its cursor: the shell's line starts at
  // column 1 of that row (of the next one when the cursor is further right,
  // on row 25 after erasing it) when the terminal is given back.
  void set_leave_position(Position cursor);

  // Sets the keyboard state byte on a Linux virtual console: the Caps, Num
  // and Scroll Lock flags follow bits 6, 5 and 4. Elsewhere nothing happens.
  void set_keyboard_state(std::uint8_t state) const;

 private:
  Terminal() = default;
  // The terminal to run on: the controlling one, else standard input and
  // output when they are one terminal; false with a one-line reason.
  bool find_device(std::string& error);
  // The character set from the locale and the capabilities from terminfo.
  bool read_capabilities(std::string& error);
  // The bytes and settings the restore guard puts back, prepared in advance.
  void prepare_guard() const;
  bool enter_modes();

  int in_fd_ = -1;
  int out_fd_ = -1;
  Fd tty_;          // /dev/tty when it was opened
  Fd resize_read_;  // the read end of the pipe the resize and job-control signals write to
  bool stdin_is_terminal_ = false;
  bool stdout_is_terminal_ = false;
  bool linux_console_ = false;
  termios in_original_{};
  Caps caps_{};
  std::shared_ptr<const LocaleCharset> charset_;
  std::string typeahead_;
  TerminalSize size_{};
  std::atomic<std::uint64_t> resumes_{0};
};

}  // namespace picktune
