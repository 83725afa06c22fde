// SPDX-License-Identifier: MIT
// Runs a real program on a pseudo-terminal of 80 x 25 and reads its screen
// back through a terminal emulator (libvterm, with the alternate screen), for
// the end-to-end tests.
//
// Nothing here sleeps for a fixed time: every wait reads the program's output
// until a state holds or a deadline passes. Rows and columns count from 1.
// Colours are read back as PC colours 0-15: the renderer sends PC colour c as
// ANSI colour c with bits 0 and 2 swapped, bright foregrounds as SGR 90-97 or
// as bold.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/program_on_pty.h"
#include "support/terminal_emulator.h"

namespace picktune::e2e {

using std::chrono::milliseconds;

// How long a wait lasts unless the test says otherwise.
inline constexpr milliseconds kDefaultTimeout{10000};

using test::build_path;

struct SessionOptions {
  // The program and its arguments; argv[0] is the path to run (looked up on
  // PATH when it holds no slash).
  std::vector<std::string> argv;
  // TERM for the program; empty leaves TERM out of the environment.
  std::string term = "xterm-256color";
  // LANG and LC_ALL for the program; empty keeps whatever was inherited.
  std::string locale = "C.UTF-8";
  // Start from the test's own environment (else from an empty one).
  bool inherit_environment = true;
  // Variables set (replacing an inherited value) and removed, applied in
  // this order after TERM and the locale.
  std::vector<std::pair<std::string, std::string>> set_env;
  std::vector<std::string> unset_env;
  // The program's working directory; empty keeps the test's.
  std::filesystem::path working_dir;
  int rows = 25;
  int cols = 80;
  // The terminal speaks ISO 8859-1 instead of UTF-8: the program's output
  // bytes above 127 are ISO 8859-1 characters; typed bytes go as given.
  bool latin1 = false;
  // false: the terminal ignores the alternate screen switch (ESC [ ? 1049 h
  // and l), as GNU screen does with its default settings.
  bool alternate_screen = true;
};

// One cell as the terminal shows it.
struct ScreenCell {
  std::u32string chars;      // the character and any combining marks; " " when empty,
                             // nothing in the right half of a wide character
  std::uint8_t cp437 = ' ';  // the character as code page 437 ('?' if it has no code)
  int foreground = 7;        // PC colour 0-15, reverse video applied
  int background = 0;        // PC colour 0-15, reverse video applied
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

enum class CursorShape { Block, Underline, Bar };

struct CursorState {
  int row = 1;
  int col = 1;
  bool visible = true;
  CursorShape shape = CursorShape::Block;
  bool blinking = true;
};

using test::ExitStatus;
using test::process_state;

// A program running on its own pseudo-terminal.
class PtySession {
 public:
  // Starts the program; throws std::runtime_error when it cannot be started.
  explicit PtySession(SessionOptions options);
  // Kills the program (SIGKILL) if it still runs.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // --- Waiting ------------------------------------------------------------
  // Reads output until `ready` holds; the failure message names `what` and
  // shows the screen.
  ::testing::AssertionResult wait_for(const std::function<bool(const PtySession&)>& ready,
                                      std::string_view what,
                                      milliseconds timeout = kDefaultTimeout);
  // Waits until row `row` contains `text` (UTF-8).
  ::testing::AssertionResult wait_for_text(int row, std::string_view text,
                                           milliseconds timeout = kDefaultTimeout);
  // Waits until any row contains `text` (UTF-8).
  ::testing::AssertionResult wait_for_text(std::string_view text,
                                           milliseconds timeout = kDefaultTimeout);
  // Waits until the program has ended and its last output is read; nullopt
  // when it still runs at the deadline.
  std::optional<ExitStatus> wait_exit(milliseconds timeout = kDefaultTimeout);
  // Types `keys` (the menu's "q\r", say) and waits for the orderly end:
  // exit status 0; the failure message says how it ended and shows the screen.
  ::testing::AssertionResult ends_on(std::string_view keys, milliseconds timeout = kDefaultTimeout);
  // Reads whatever output arrives within `timeout` (for checking that
  // something does NOT happen); returns false once the program's side closed.
  bool pump(milliseconds timeout);

  // --- Input and signals -------------------------------------------------
  // Writes bytes to the program as typed keys (reading output meanwhile).
  void type(std::string_view bytes);
  void send_signal(int signal);
  pid_t pid() const { return program_.pid(); }
  // The terminal's foreground process group (a job-control shell's job).
  pid_t foreground_group() const;

  // --- The screen ----------------------------------------------------------
  // The row's characters as UTF-8, trailing blanks dropped unless kept.
  std::string row_text(int row, bool keep_trailing_blanks = false) const;
  // The row's characters as code page 437 bytes, trailing blanks dropped
  // unless kept.
  std::string row_cp437(int row, bool keep_trailing_blanks = false) const;
  // Every row's text joined by '\n', trailing blanks dropped.
  std::string screen_text() const;
  // One hex digit per column: the foreground (or background) PC colour.
  std::string foreground_picture(int row) const;
  std::string background_picture(int row) const;
  ScreenCell cell(int row, int col) const;
  CursorState cursor() const;
  bool alternate_screen() const { return emulator_.alternate_screen(); }
  // Bells heard so far.
  int bells() const { return emulator_.bells(); }
  // Every byte the program has written, in order.
  const std::string& output() const { return output_; }
  // The screen with row numbers and the cursor, for failure messages.
  std::string dump() const;

  // --- Terminal modes ------------------------------------------------------
  // The pseudo-terminal's modes as the program found them, and as they are now.
  const termios& initial_termios() const { return program_.initial_termios(); }
  termios current_termios() const { return program_.current_termios(); }
  // The same in the format of `stty -g`, for comparing.
  std::string initial_stty() const { return stty_string(initial_termios()); }
  std::string current_stty() const { return stty_string(current_termios()); }
  static std::string stty_string(const termios& modes);

 private:
  void feed(std::string_view bytes);

  SessionOptions options_;
  std::string output_;
  std::string held_;  // output not yet fed: it may be the start of a screen switch
  test::TerminalEmulator emulator_;
  test::ProgramOnPty program_;
};

// A temporary folder, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file (bytes exactly as given) into the folder; returns its path.
  std::filesystem::path write_file(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace picktune::e2e
