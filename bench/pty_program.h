// SPDX-License-Identifier: MIT
// A program on its own pseudo-terminal, for the benchmarks that time what a
// user sees: the program's output is read through a terminal emulator
// (libvterm, alternate screen on) and every wait reads until a state of the
// screen holds, returning the moment the bytes that made it hold arrived.
// Nothing sleeps for a fixed time. Rows and columns count from 1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_on_pty.h"
#include "support/terminal_emulator.h"

namespace picktune::bench {

using BenchClock = std::chrono::steady_clock;

struct CursorAt {
  int row = 1;
  int col = 1;
  bool visible = true;
};

// One cell of the emulator's screen as the user sees it: colours as palette
// indexes, -1 for the terminal's default.
struct ShownCell {
  char32_t glyph = U' ';
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

// The whole screen and its cursor, row by row.
struct ShownScreen {
  int rows = 25;
  int cols = 80;
  std::vector<ShownCell> cells;
  CursorAt cursor;
  const ShownCell& at(int row, int col) const { return cells[(row - 1) * cols + (col - 1)]; }
};

class PtyProgram {
 public:
  // Starts `argv` (argv[0] a path) with posix_spawn in `working_dir` on a
  // pseudo-terminal of `rows` x `cols`, with this program's environment,
  // TERM=`term`, a UTF-8 locale, and the variables in `unset_env` removed.
  // Throws std::runtime_error when it cannot be started.
  PtyProgram(const std::vector<std::string>& argv, const std::filesystem::path& working_dir,
             const std::vector<std::string>& unset_env, int rows = 25, int cols = 80,
             const std::string& term = "xterm-256color");
  // Kills the program if it still runs.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Reads output until `ready` holds (looked at after every read); returns
  // when the read that made it hold returned, or nullopt at the deadline or
  // when the program closed its terminal.
  std::optional<BenchClock::time_point> wait_for(const std::function<bool()>& ready,
                                                 std::chrono::milliseconds timeout);
  // Writes `bytes` to the program as typed keys, all at once; returns the
  // moment just before the write.
  BenchClock::time_point type(std::string_view bytes);
  // Waits until the program has ended; its exit status, or nullopt at the
  // deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

  pid_t pid() const { return program_.pid(); }
  // The moment just before the pseudo-terminal was made and the program
  // spawned on it (the emulator stands ready before).
  BenchClock::time_point started() const { return program_.started(); }
  // Bytes the program has written so far.
  std::size_t bytes_read() const { return bytes_read_; }

  // The row's characters, anything outside ASCII shown as '?'.
  std::string row_text(int row) const;
  char32_t char_at(int row, int col) const;
  CursorAt cursor() const;
  // Every cell and the cursor.
  ShownScreen shown() const;
  // The screen with row numbers, for error messages.
  std::string dump() const;

 private:
  std::size_t bytes_read_ = 0;
  test::TerminalEmulator emulator_;
  test::ProgramOnPty program_;
};

// A temporary folder of `count` song files SONG0001.MID, SONG0002.MID, ...,
// removed with everything in it at the end.
class SongFolder {
 public:
  explicit SongFolder(int count);
  ~SongFolder();
  SongFolder(const SongFolder&) = delete;
  SongFolder& operator=(const SongFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The menu of `build_dir`/picktune, started in `folder` on terminal type
// `term` with the interpreter it ships (COMSPEC removed) and brought to the
// request field with page 1 shown. Throws std::runtime_error, with the
// screen, when it does not get there.
class MenuProgram {
 public:
  MenuProgram(const std::filesystem::path& build_dir, const SongFolder& folder,
              const std::string& term = "xterm-256color");
  // The moment just before the menu was started (its pseudo-terminal made
  // and the menu spawned on it), the moment its page
  // question stood complete, and the bytes it had written by then.
  BenchClock::time_point started() const { return started_; }
  BenchClock::time_point first_question() const { return first_question_; }
  // The screen at the first page question and at the first request field,
  // and the bytes written up to the request field.
  const ShownScreen& first_question_screen() const { return first_question_screen_; }
  const ShownScreen& first_menu_screen() const { return first_menu_screen_; }
  std::size_t first_paint_bytes() const { return first_paint_bytes_; }
  // One pass as the user makes it: Enter on the empty request, the page
  // question answered with 1, until the request field is back. Returns the
  // time of the pass in microseconds; the screens just before it, at the
  // question and at the end, and the bytes the pass wrote go into the
  // arguments when given.
  double pass(ShownScreen* question = nullptr, ShownScreen* menu = nullptr,
              std::size_t* bytes = nullptr, ShownScreen* before = nullptr);
  PtyProgram& terminal() { return terminal_; }

  // True while the page question waits for its answer.
  bool at_page_question() const;
  // True while the request field waits on row 25, the cursor shown in it.
  bool at_request_field() const;
  // Waits for `ready`, throwing with `what` and the screen at the deadline.
  BenchClock::time_point expect(bool (MenuProgram::*ready)() const, std::string_view what);
  // Types Q and waits for the orderly end.
  void quit();

 private:
  PtyProgram terminal_;
  BenchClock::time_point started_;
  BenchClock::time_point first_question_;
  ShownScreen first_question_screen_;
  ShownScreen first_menu_screen_;
  std::size_t first_paint_bytes_ = 0;
};

// The median of `values` (which it sorts); 0 for none.
double median(std::vector<double>& values);
// Runs wanted from the RUNS variable, else `fallback`.
int runs_wanted(int fallback);
// Microseconds between two moments.
double micros(BenchClock::time_point from, BenchClock::time_point to);

}  // namespace picktune::bench
