// SPDX-License-Identifier: MIT
#include "bench/pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs a program on a pseudo-terminal, feeds what it writes into a libvterm emulator and times how
// long the emulated screen takes to meet a condition. Bytes travel from the pty master through
// read_some into the emulator; wait_for and wait_exit drive that reading, so the screen stands
// still between their calls. Keys go the other way through type, and so do the emulator's own
// answers. On top of this, MenuProgram steps picktune between its page question and its menu,
// judging each state from the cursor and the row text, with a SongFolder as working directory.
extern char** environ;

namespace picktune::bench {
namespace {

using std::chrono::milliseconds;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Old values are dropped before the fixed ones are appended, as two entries of one name would
// leave it to the program which one counts. The UTF-8 locale matches the emulator, which is set to
// decode UTF-8.
std::vector<std::string> program_environment(const std::vector<std::string>& unset_env,
                                             const std::string& term) {
  std::vector<std::string> env;
  const auto removed = [&unset_env](std::string_view entry) {
    for (std::string_view name : {"TERM", "LANG", "LC_ALL"}) {
      // The '=' must follow the name directly, so TERM removes "TERM=xterm" but keeps
      // "TERMINFO=/x", whose fifth character is 'I'. The size test keeps that index inside the
      // entry.
      if (entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=') {
        return true;
      }
    }
    for (const std::string& name : unset_env) {
      if (entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=') {
        return true;
      }
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!removed(*entry)) env.emplace_back(*entry);
  }
  env.emplace_back("TERM=" + term);
  env.emplace_back("LANG=C.UTF-8");
  env.emplace_back("LC_ALL=C.UTF-8");
  return env;
}

}  // namespace

PtyProgram::PtyProgram(const std::vector<std::string>& argv,
                       const std::filesystem::path& working_dir,
                       const std::vector<std::string>& unset_env, int rows, int cols,
                       const std::string& term)
    : rows_(rows), cols_(cols) {
  // The pty and the emulator get the same size, so a program that asks the terminal for it lays
  // out its screen as the emulator will show it.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  int slave_fd = -1;
  if (::openpty(&master_fd_, &slave_fd, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(errno_text("openpty"));
  }
  ::fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_fd_, F_SETFL, ::fcntl(master_fd_, F_GETFL) | O_NONBLOCK);

  vterm_ = vterm_new(rows, cols);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &PtyProgram::on_output, this);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer to this table rather than a copy, so it must outlive
  // the constructor.
  static constexpr VTermScreenCallbacks kCallbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &PtyProgram::on_settermprop,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  // Comes after the callbacks are set, so that the reset's own report of a visible cursor reaches
  // cursor_visible_.
  vterm_screen_reset(screen_, 1);

  // All strings and pointer arrays are built before the fork, leaving the child little to do but
  // set up and exec. The pointers are taken once each vector of strings is complete, since growth
  // would move the strings.
  std::vector<std::string> env = program_environment(unset_env, term);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(slave_fd);
    throw std::runtime_error(errno_text("fork"));
  }
  if (pid_ == 0) {
    // login_tty makes the slave side the controlling terminal and the standard streams. Status 126
    // means that this or the chdir failed, 127 that execve did. A relative argv[0] is resolved
    // from working_dir, and PATH is not searched.
    if (::login_tty(slave_fd) != 0 || ::chdir(working_dir.c_str()) != 0) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave_fd);
}

PtyProgram::~PtyProgram() {
  // ended_ is set once wait_exit has reaped the child; its number may then belong to another
  // process and must not be signalled. The test for a positive pid_ matters too, as kill with -1
  // would reach every process it may signal.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_fd_ >= 0) ::close(master_fd_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

// Reads one buffer of output into the emulator; false when nothing was
// there (or the program's side is closed).
bool PtyProgram::read_some() {
  if (master_closed_) return false;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
    if (n > 0) {
      // Counts raw bytes, escape sequences included; pass() takes differences of this total.
      bytes_read_ += static_cast<std::size_t>(n);
      vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    master_closed_ = true;  // EIO: every holder of the slave side has closed it
    return false;
  }
}

// Gives the moment the deciding output was taken in, or nullopt on timeout or once the program's
// side is closed. A condition that already holds returns at once without reading.
std::optional<BenchClock::time_point> PtyProgram::wait_for(const std::function<bool()>& ready,
                                                           milliseconds timeout) {
  const auto deadline = BenchClock::now() + timeout;
  if (ready()) return BenchClock::now();
  for (;;) {
    // The condition is tested after each buffer, and the time is taken before the test so that the
    // test's own cost stays out. Pending output is drained before the deadline is looked at, so
    // even a timeout of 0 brings the screen up to date, which pass() relies on.
    while (read_some()) {
      const auto arrived = BenchClock::now();
      if (ready()) return arrived;
    }
    if (master_closed_) return std::nullopt;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - BenchClock::now());
    if (left.count() <= 0) return std::nullopt;
    // The cast to milliseconds rounds down, so one is added: 4.7 ms left becomes 4 and is polled
    // as 5. The result of poll is not needed, since the loop reads again either way.
    pollfd fd{master_fd_, POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
}

// Returns the time before the first byte is written, so a latency measured from it includes the
// write itself.
BenchClock::time_point PtyProgram::type(std::string_view bytes) {
  const auto start = BenchClock::now();
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
    // A write may take only part of the keys; the rest goes in the next round. An interrupted
    // write or a full pty (EAGAIN, as the master does not block) is simply tried again.
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      throw std::runtime_error(errno_text("writing keys"));
    }
  }
  return start;
}

// Keeps reading while it waits, since a program blocked on a full pty could never end. On timeout
// ended_ stays false, which leaves the kill to the destructor.
std::optional<int> PtyProgram::wait_exit(milliseconds timeout) {
  const auto deadline = BenchClock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      // Death by a signal is reported the way shells do it: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (BenchClock::now() >= deadline) return std::nullopt;
    // The program's last output keeps the master readable until it ends;
    // after that, look again every millisecond.
    while (read_some()) {
    }
    // Once the master is closed, poll is given no descriptors and is a plain 1 ms sleep; the
    // hung-up descriptor would make it return at once and the loop spin.
    pollfd fd{master_fd_, POLLIN, 0};
    ::poll(&fd, master_closed_ ? 0 : 1, 1);
  }
}

// Rows and columns count from 1 here and from 0 in libvterm. An empty cell holds 0 and reads as a
// space.
char32_t PtyProgram::char_at(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

// Puts exactly one byte per column, with '?' for anything outside ASCII, so that string positions
// match screen columns; at_page_question compares the length with the cursor's column.
std::string PtyProgram::row_text(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) {
    const char32_t c = char_at(row, col);
    text += c < 128 ? static_cast<char>(c) : '?';
  }
  return text;
}

CursorAt PtyProgram::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return {pos.row + 1, pos.col + 1, cursor_visible_};
}

namespace {

// Keeps three kinds of colour in separate ranges: -1 for the default, 0 to 255 for the palette,
// 256 and up for RGB, where (0, 0, 1) gives 257. The default is tested first because libvterm
// marks it by a flag on top of an ordinary indexed or RGB colour.
int palette_index(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  // A colour given as RGB: kept apart from the palette's 256 entries.
  return 256 + (colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
}

}  // namespace

ShownScreen PtyProgram::shown() const {
  ShownScreen screen;
  screen.rows = rows_;
  screen.cols = cols_;
  screen.cursor = cursor();
  screen.cells.reserve(static_cast<std::size_t>(rows_ * cols_));
  // Cells are stored row by row, so the one at row r and column c, both from 0, is at r * cols +
  // c.
  for (int row = 0; row < rows_; ++row) {
    for (int col = 0; col < cols_; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
      ShownCell shown;
      shown.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
      shown.fg = palette_index(cell.fg, true);
      shown.bg = palette_index(cell.bg, false);
      shown.bold = cell.attrs.bold != 0;
      shown.blink = cell.attrs.blink != 0;
      shown.reverse = cell.attrs.reverse != 0;
      shown.underline = cell.attrs.underline != 0;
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
  for (int row = 1; row <= rows_; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    std::string text = row_text(row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    out << label << text << "\n";
  }
  return out.str();
}

int PtyProgram::on_settermprop(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    static_cast<PtyProgram*>(user)->cursor_visible_ = value->boolean != 0;
  }
  return 1;
}

// The terminal's answers to the program's queries go back to the program.
void PtyProgram::on_output(const char* bytes, std::size_t length, void* user) {
  auto& self = *static_cast<PtyProgram*>(user);
  (void)!::write(self.master_fd_, bytes, length);
}

// ---------------------------------------------------------------------------

SongFolder::SongFolder(int count) {
  // mkdtemp writes the final name over the X's in place, so path_ is taken from the pattern only
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "picktune-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(errno_text("mkdtemp"));
  path_ = pattern;
  for (int i = 1; i <= count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "SONG%04d.MID", i);
    // Each song is just the four bytes of the MIDI header tag. A count of 0 leaves the folder
    // empty for the caller to fill.
    std::ofstream(path_ / name, std::ios::binary) << "MThd";
  }
}

SongFolder::~SongFolder() {
  // The overload with an error code is used so that a failed removal does not throw out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// ---------------------------------------------------------------------------

namespace {
constexpr std::string_view kQuestion = "WHICH PAGE TO VIEW??? ";
constexpr std::string_view kQuestionEnd = "(Return to quit)...?";
constexpr milliseconds kMenuTimeout{20000};
}  // namespace

MenuProgram::MenuProgram(const std::filesystem::path& build_dir, const SongFolder& folder,
                         const std::string& term)
    : started_(BenchClock::now()),
      terminal_({(build_dir / "picktune").string()}, folder.path(), {"COMSPEC", "PICKTUNE_PRINTER"},
                25, 80, term) {
  // Walks from the page question to the menu and leaves the program at the request field, which is
  // where pass() starts.
  first_question_ = expect(&MenuProgram::at_page_question, "the page question");
  first_question_screen_ = terminal_.shown();
  terminal_.type("1\r");
  expect(&MenuProgram::at_request_field, "the request field");
  first_menu_screen_ = terminal_.shown();
  first_paint_bytes_ = terminal_.bytes_read();
}

// Times one round trip from the request field to the page question and back. The question's
// snapshot is taken between the two keystrokes, so asking for it adds its cost to the result; the
// menu's is taken after the end time.
double MenuProgram::pass(ShownScreen* question, ShownScreen* menu, std::size_t* bytes,
                         ShownScreen* before_pass) {
  // Whatever the menu wrote while it waited (its clock) is read first.
  terminal_.wait_for([] { return false; }, std::chrono::milliseconds(0));
  if (before_pass != nullptr) *before_pass = terminal_.shown();
  const std::size_t before = terminal_.bytes_read();
  const auto start = terminal_.type("\r");
  expect(&MenuProgram::at_page_question, "the page question");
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
  // The cursor stands one blank past the text: a trimmed row of 48 characters needs column 50.
  return c.row == 6 && row.starts_with(kQuestion) && row.ends_with(kQuestionEnd) &&
         c.col == static_cast<int>(row.size()) + 2;
}

bool MenuProgram::at_request_field() const {
  const CursorAt c = terminal_.cursor();
  // The label is five characters long, so column 6 is the first place after it.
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
  // An end by signal fails here as well, since wait_exit gives 128 or more for it.
  if (!status || *status != 0) {
    throw std::runtime_error("picktune did not end on Q\n" + terminal_.dump());
  }
}

// ---------------------------------------------------------------------------

double median(std::vector<double>& values) {
  // Sorts the caller's vector in place, so its order of runs is lost. An even count averages the
  // middle two: 1, 2, 4, 10 gives 3.
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

int runs_wanted(int fallback) {
  const char* text = std::getenv("RUNS");
  // Text that is not a number becomes 0 and, like a negative count, falls back.
  const int runs = text != nullptr ? std::atoi(text) : 0;
  return runs > 0 ? runs : fallback;
}

double micros(BenchClock::time_point from, BenchClock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

}  // namespace picktune::bench
