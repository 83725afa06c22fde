// SPDX-License-Identifier: MIT
#include "bench/pty_program.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace picktune::bench {
namespace {

using std::chrono::milliseconds;

// Reads errno at the moment it runs, so it has to be called straight after the failing call,
// before anything else can overwrite errno.
std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// This program's environment with TERM=`term`, a UTF-8 locale, and the
// variables in `unset_env` removed.
test::ProgramStart program_start(const std::vector<std::string>& argv,
                                 const std::filesystem::path& working_dir,
                                 const std::vector<std::string>& unset_env, int rows, int cols,
                                 const std::string& term) {
  test::EnvironmentChanges changes;
  changes.set = {{"TERM", term}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  changes.unset = unset_env;
  // Started as the menu starts a command, with posix_spawn: the start-up
  // figures and their baseline then share exactly the same start.
  return {argv, test::program_environment(changes), working_dir, rows, cols, true};
}

}  // namespace

// The two members feed each other through callbacks: output read by program_ goes into emulator_,
// and the replies emulator_ makes go back down the same terminal. Both callbacks hold `this`, so
// the object has to stay at one address while they are in use.
PtyProgram::PtyProgram(const std::vector<std::string>& argv,
                       const std::filesystem::path& working_dir,
                       const std::vector<std::string>& unset_env, int rows, int cols,
                       const std::string& term)
    : emulator_(rows, cols,
                // The terminal's answers to the program's queries go back to the program.
                [this](std::string_view reply) {
                  (void)!::write(program_.master_fd(), reply.data(), reply.size());
                }),
      program_(program_start(argv, working_dir, unset_env, rows, cols, term),
               [this](std::string_view bytes) {
                 bytes_read_ += bytes.size();
                 emulator_.feed(bytes);
               }) {}

PtyProgram::~PtyProgram() = default;

// Returns the time at which the output that made `ready` true had been read, or nullopt when the
// program closes its terminal or the timeout runs out first.
std::optional<BenchClock::time_point> PtyProgram::wait_for(const std::function<bool()>& ready,
                                                           milliseconds timeout) {
  const auto deadline = BenchClock::now() + timeout;
  // The screen may already be as wanted, since type() can take in output while it writes its keys.
  if (ready()) return BenchClock::now();
  for (;;) {
    // Everything waiting is read before closed() is looked at, so the last output of a program
    // that has just ended still counts.
    while (program_.read_some()) {
      // Taken before ready() runs, so the cost of examining the screen stays out of the measured
      // time.
      const auto arrived = BenchClock::now();
      if (ready()) return arrived;
    }
    if (program_.closed()) return std::nullopt;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - BenchClock::now());
    // A timeout of zero gets this far after one round of reading, which makes such a call a way to
    // drain pending output.
    if (left.count() <= 0) return std::nullopt;
    // The cast above cuts off fractions: with 4.6 ms left it gives 4, and the added millisecond
    // keeps the poll from ending short of the deadline.
    program_.poll_output(left + milliseconds(1));
  }
}

// Returns the time before the first byte is written, so a latency counted from it includes the
// writing. Output is read in the meantime, because a program stuck on a full terminal buffer would
// stop taking keys.
BenchClock::time_point PtyProgram::type(std::string_view bytes) {
  const auto start = BenchClock::now();
  const int error =
      program_.type(bytes, start + std::chrono::seconds(10), [this] { program_.read_available(); });
  if (error != 0) throw std::runtime_error(std::string("writing keys: ") + std::strerror(error));
  return start;
}

std::optional<int> PtyProgram::wait_exit(milliseconds timeout) {
  const std::optional<test::ExitStatus> status = program_.wait_exit(timeout);
  if (!status) return std::nullopt;
  // A death by signal is folded into the code the way shells do it: signal 9 gives 137.
  return status->exited ? status->code : 128 + status->signal;
}

char32_t PtyProgram::char_at(int row, int col) const {
  const char32_t c = emulator_.char_at(row, col);
  // A cell never written holds 0; as a space it can be compared and trimmed like other text.
  return c == 0 ? U' ' : c;
}

std::string PtyProgram::row_text(int row) const {
  std::string text;
  for (int col = 1; col <= emulator_.cols(); ++col) {
    const char32_t c = char_at(row, col);
    // Each column gives exactly one byte, so column c is at index c - 1 and the length of a row
    // can be compared with cursor columns.
    text += c < 128 ? static_cast<char>(c) : '?';
  }
  return text;
}

CursorAt PtyProgram::cursor() const {
  return {emulator_.cursor_row(), emulator_.cursor_col(), emulator_.cursor_visible()};
}

ShownScreen PtyProgram::shown() const {
  ShownScreen screen;
  screen.rows = emulator_.rows();
  screen.cols = emulator_.cols();
  screen.cursor = cursor();
  screen.cells.reserve(static_cast<std::size_t>(screen.rows * screen.cols));
  for (int row = 1; row <= screen.rows; ++row) {
    for (int col = 1; col <= screen.cols; ++col) {
      const VTermScreenCell cell = emulator_.cell(row, col);
      ShownCell shown;
      // Only the first code point of a cell is kept; combining marks after it are dropped.
      shown.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
      shown.fg = test::palette_index(cell.fg, true);
      shown.bg = test::palette_index(cell.bg, false);
      shown.bold = cell.attrs.bold != 0;
      shown.blink = cell.attrs.blink != 0;
      shown.reverse = cell.attrs.reverse != 0;
      shown.underline = cell.attrs.underline != 0;
      // Cells are stored row by row: in 80 columns, row 2 column 1 is at index 80.
      screen.cells.push_back(shown);
    }
  }
  return screen;
}

std::string PtyProgram::dump() const {
  std::ostringstream out;
  const CursorAt c = cursor();
  out << "screen (cursor row " << c.row << " col " << c.col << (c.visible ? ", shown" : ", hidden")
      << "):\n";
  for (int row = 1; row <= emulator_.rows(); ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    std::string text = row_text(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    out << label << text << "\n";
  }
  return out.str();
}

// ---------------------------------------------------------------------------

SongFolder::SongFolder(int count) {
  std::string pattern = (std::filesystem::temp_directory_path() / "picktune-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so `pattern` holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(errno_text("mkdtemp"));
  path_ = pattern;
  for (int i = 1; i <= count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "SONG%04d.MID", i);
    // Each file is just these four bytes, a MIDI header tag with no music behind it.
    std::ofstream(path_ / name, std::ios::binary) << "MThd";
  }
}

SongFolder::~SongFolder() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// ---------------------------------------------------------------------------

namespace {
constexpr std::string_view kQuestion = "WHICH PAGE TO VIEW??? ";
constexpr std::string_view kQuestionEnd = "(Return to quit)...?";
// The limit for each single wait, not for a whole pass.
constexpr milliseconds kMenuTimeout{20000};
}  // namespace

MenuProgram::MenuProgram(const std::filesystem::path& build_dir, const SongFolder& folder,
                         const std::string& term)
    : terminal_({(build_dir / "picktune").string()}, folder.path(), {"COMSPEC", "PICKTUNE_PRINTER"},
                25, 80, term),
      started_(terminal_.started()) {
  first_question_ = expect(&MenuProgram::at_page_question, "the page question");
  first_question_screen_ = terminal_.shown();
  terminal_.type("1\r");
  expect(&MenuProgram::at_request_field, "the request field");
  first_menu_screen_ = terminal_.shown();
  // Counted from the program's start, so it covers the question as well as the first menu.
  first_paint_bytes_ = terminal_.bytes_read();
}

// Must begin at the request field and ends there again, so passes can follow one another. Null
// pointers skip their results.
double MenuProgram::pass(ShownScreen* question, ShownScreen* menu, std::size_t* bytes,
                         ShownScreen* before_pass) {
  // Whatever the menu wrote while it waited (its clock) is read first.
  terminal_.wait_for([] { return false; }, std::chrono::milliseconds(0));
  if (before_pass != nullptr) *before_pass = terminal_.shown();
  const std::size_t before = terminal_.bytes_read();
  const auto start = terminal_.type("\r");
  // The question has to be awaited first: just after Return the old menu may still be on the
  // screen and would satisfy at_request_field at once.
  expect(&MenuProgram::at_page_question, "the page question");
  // This copy is made inside the timed stretch, while the one for `menu` comes after its end.
  if (question != nullptr) *question = terminal_.shown();
  terminal_.type("1\r");
  const auto end = expect(&MenuProgram::at_request_field, "the request field");
  if (menu != nullptr) *menu = terminal_.shown();
  if (bytes != nullptr) *bytes = terminal_.bytes_read() - before;
  return micros(start, end);
}

// The question stands whole ("1, or" or "1, 2, or" as the pages go), the
// cursor after it.
bool MenuProgram::at_page_question() const {
  const CursorAt c = terminal_.cursor();
  std::string row = terminal_.row_text(6);
  row.erase(row.find_last_not_of(' ') + 1);
  // One blank separates text and cursor: a 48-character row puts the cursor in column 50.
  return c.row == 6 && row.starts_with(kQuestion) && row.ends_with(kQuestionEnd) &&
         c.col == static_cast<int>(row.size()) + 2;
}

bool MenuProgram::at_request_field() const {
  const CursorAt c = terminal_.cursor();
  // The label fills columns 1 to 5, so the field starts in column 6.
  return c.row == 25 && c.col == 6 && c.visible && terminal_.row_text(25).starts_with("Play\"");
}

BenchClock::time_point MenuProgram::expect(bool (MenuProgram::*ready)() const,
                                           std::string_view what) {
  const auto at = terminal_.wait_for([this, ready] { return (this->*ready)(); }, kMenuTimeout);
  if (!at) {
    throw std::runtime_error("picktune did not reach " + std::string(what) + "\n" +
                             terminal_.dump());
  }
  return *at;
}

void MenuProgram::quit() {
  terminal_.type("Q\r");
  const auto status = terminal_.wait_exit(kMenuTimeout);
  // Death by signal fails here too, as its code is at least 129.
  if (!status || *status != 0) {
    throw std::runtime_error("picktune did not end on Q\n" + terminal_.dump());
  }
}

// ---------------------------------------------------------------------------

double median(std::vector<double>& values) {
  if (values.empty()) return 0;
  // Sorts the caller's own vector, so its run order is lost.
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  // For 1, 2, 4, 9 this gives (2 + 4) / 2 = 3.
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

int runs_wanted(int fallback) {
  const char* text = std::getenv("RUNS");
  const int runs = text != nullptr ? std::atoi(text) : 0;
  // Text that is not a number reads as 0 and so gets the fallback, as do negative counts.
  return runs > 0 ? runs : fallback;
}

double micros(BenchClock::time_point from, BenchClock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

}  // namespace picktune::bench
