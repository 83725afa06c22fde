// SPDX-License-Identifier: MIT
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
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

#include "dos/cp437.h"

// Drives a child program on a pseudo-terminal and turns what it writes into a screen that tests
// can query. The constructor opens the terminal, sets up the emulator and forks. After that,
// output moves only when a waiting or typing method runs: read_available drains the master, feed
// records the raw bytes and passes them to libvterm, and libvterm's callbacks update the cursor,
// bell and alternate screen fields. The screen readers look at the emulator's current cells and
// read nothing from the program themselves, so a test waits or pumps first. Everything runs on the
// caller's thread.
extern char** environ;

namespace picktune::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// ANSI colour order has red in bit 0 and blue in bit 2; PC order the reverse.
int swap_red_blue(int colour) { return (colour & ~5) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

// A colour the renderer sent, as a PC colour; -1 for one it never sends.
int pc_colour(const VTermColor& colour, int default_colour) {
  // Default colours carry no palette number, so the caller supplies 7 for a foreground and 0 for a
  // background. Otherwise the low three bits are swapped and the bright bit is kept: index 9 gives
  // 1, which becomes 4, plus 8 makes 12.
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return default_colour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    return swap_red_blue(colour.indexed.idx & 7) | (colour.indexed.idx & 8);
  }
  return -1;
}

std::vector<std::string> build_environment(const SessionOptions& options) {
  std::vector<std::string> env;
  if (options.inherit_environment) {
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  }
  auto unset = [&env](std::string_view name) {
    // The name must be followed directly by '=', so removing TERM leaves TERMINFO alone. The size
    // test comes first because it keeps the index of the '=' inside the entry.
    std::erase_if(env, [name](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
  };
  auto set = [&](std::string_view name, std::string_view value) {
    // Dropping the old entry first keeps one entry per name, so the last value set is the one the
    // program sees.
    unset(name);
    env.push_back(std::string(name) + "=" + std::string(value));
  };
  // TERM goes even when no replacement is given; otherwise the test runner's own value would leak
  // through.
  unset("TERM");
  if (!options.term.empty()) set("TERM", options.term);
  if (!options.locale.empty()) {
    set("LANG", options.locale);
    set("LC_ALL", options.locale);
  }
  // These run after TERM and the locale so that a test can override both. A name in both lists
  // ends up removed.
  for (const auto& [name, value] : options.set_env) set(name, value);
  for (const std::string& name : options.unset_env) unset(name);
  return env;
}

// In the forked child: the pseudo-terminal becomes the controlling terminal
// and the standard streams, then the program runs. An exec failure's errno
// goes down the status pipe.
[[noreturn]] void exec_child(int slave_fd, int status_fd, const SessionOptions& options,
                             char* const argv[], char* const envp[]) {
  int error = 0;
  // login_tty starts a new session, which the child needs before the slave can become its
  // controlling terminal. The directory change comes before the exec, so a relative argv[0] that
  // contains a slash is resolved from working_dir.
  if (::login_tty(slave_fd) != 0) {
    error = errno;
  } else if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) {
    error = errno;
  } else {
    // Ignored signals and the blocked mask survive an exec, so both are reset or the program would
    // inherit the test runner's settings. The calls for SIGKILL and SIGSTOP fail, which does no
    // harm as their actions cannot change.
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &deflt, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(argv[0], argv, envp);
    // Reached only when execvpe fails, since a successful call does not return. Its PATH search
    // uses this process's environment, not the envp passed to it.
    error = errno;
  }
  ssize_t ignored = ::write(status_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

std::string build_path(std::string_view relative) {
  const char* dir = std::getenv("PICKTUNE_BUILD_DIR");
  // Without the variable, the path is relative to the current directory. An absolute `relative`
  // would replace the base altogether, as the path operator / does.
  std::filesystem::path base = dir != nullptr ? dir : ".";
  return (base / relative).string();
}

// ---------------------------------------------------------------------------
// Starting and ending
// ---------------------------------------------------------------------------

PtySession::PtySession(SessionOptions options) : options_(std::move(options)) {
  if (options_.argv.empty()) throw std::runtime_error("PtySession: no program given");

  // The size is given when the terminal is created, so the program's first size query already
  // matches the emulator's grid.
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.cols);
  int slave_fd = -1;
  // The master is then made close-on-exec, so the program does not inherit it, and non-blocking,
  // because read_available reads until EAGAIN and would otherwise hang once the output ran dry.
  if (::openpty(&master_fd_, &slave_fd, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(errno_text("openpty"));
  }
  ::fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_fd_, F_SETFL, ::fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  // On Linux the master reads and sets the slave's modes.
  ::tcgetattr(master_fd_, &initial_termios_);

  vterm_ = vterm_new(options_.rows, options_.cols);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &PtySession::on_output, this);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer to this table instead of copying it, so the table must outlive the
  // constructor; hence static.
  static constexpr VTermScreenCallbacks kCallbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &PtySession::on_settermprop,
      .bell = &PtySession::on_bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  // Callbacks are registered before the reset because the reset reports the initial cursor
  // properties through them. The alternate buffer is enabled whatever the options say; feed
  // removes the switches when a test wants none.
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  // The environment and argument arrays are built before the fork, so the child has no need to
  // allocate them. The pointers refer into env and options_.argv, which must not change until the
  // exec.
  std::vector<std::string> env = build_environment(options_);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& arg : options_.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Tells a failed start from a good one. Both ends are close-on-exec, so a successful exec closes
  // the child's write end and the parent reads end of file; a failure sends an int first.
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    ::close(slave_fd);
    throw std::runtime_error(errno_text("pipe2"));
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(slave_fd);
    throw std::runtime_error(errno_text("fork"));
  }
  if (pid_ == 0) exec_child(slave_fd, status_pipe[1], options_, argv.data(), envp.data());

  ::close(slave_fd);
  ::close(status_pipe[1]);
  // Blocks until the child has either run the program or failed. The parent's own write end has to
  // be closed by now, or end of file would never come.
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(status_pipe[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(status_pipe[0]);
  // A constructor that throws gets no destructor call, so the child is reaped and the master and
  // emulator are released here.
  if (n == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ::close(master_fd_);
    vterm_free(vterm_);
    throw std::runtime_error("cannot start " + options_.argv[0] + ": " + std::strerror(error));
  }
  // The handle becomes readable when the program ends, which lets wait_exit poll for the exit and
  // for output together. Where the kernel refuses the call this is -1, and wait_exit falls back to
  // short polls.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

PtySession::~PtySession() {
  // Once reaped, the process number may belong to another process, so a recorded exit status rules
  // out the kill. The pid_ test matters too: kill with -1 would signal every process the user may
  // signal.
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  if (master_fd_ >= 0) ::close(master_fd_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

// ---------------------------------------------------------------------------
// Reading output
// ---------------------------------------------------------------------------

void PtySession::feed(const char* bytes, std::size_t length) {
  // The log takes the bytes exactly as read, including screen switches that are dropped below and
  // bytes that are held back.
  output_.append(bytes, length);
  // A terminal without the alternate screen: the switches are dropped, and
  // an end that may be the start of one is held back for the next read.
  std::string passed;
  if (options_.alternate_screen) {
    passed.assign(bytes, length);
  } else {
    static constexpr std::string_view kSwitch = "\x1b[?1049";
    held_.append(bytes, length);
    // A switch is removed only once the byte after the prefix, the h or l, has arrived too; that
    // is why the length is compared. The erase takes the seven prefix bytes and that one.
    for (std::size_t at;
         (at = held_.find(kSwitch)) != std::string::npos && at + kSwitch.size() < held_.size();) {
      held_.erase(at, kSwitch.size() + 1);
    }
    // Finds the longest tail that could begin a switch. If the bytes held are "ab" and then ESC [
    // ? 1 0, lengths 7 and 6 do not match but 5 does, so "ab" is passed on and five bytes wait for
    // the next read.
    std::size_t keep = 0;
    for (std::size_t k = std::min(held_.size(), kSwitch.size()); k > 0 && keep == 0; --k) {
      if (held_.compare(held_.size() - k, k, kSwitch.substr(0, k)) == 0) keep = k;
    }
    passed = held_.substr(0, held_.size() - keep);
    held_.erase(0, held_.size() - keep);
  }
  if (!options_.latin1) {
    vterm_input_write(vterm_, passed.data(), passed.size());
    return;
  }
  // The emulator reads UTF-8; each ISO 8859-1 byte is the code point it names.
  std::string utf8;
  for (const char c : passed) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      // Two bytes are enough for any code point up to 0xFF. For 0xE9 the top two bits give 0xC3
      // and the low six give 0xA9.
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  vterm_input_write(vterm_, utf8.data(), utf8.size());
}

// Reads everything available now; false once the program's side is closed.
bool PtySession::read_available() {
  if (master_closed_) return false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
    if (n > 0) {
      feed(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the output is drained for now while the terminal is still open.
    if (n < 0 && errno == EAGAIN) return true;
    master_closed_ = true;  // EIO: every holder of the slave side has closed it
    return false;
  }
}

bool PtySession::pump(milliseconds timeout) {
  // Waits for at most one arrival of output: it drains, polls once, and drains again if something
  // came. The second read also notices a close that happened during the wait.
  if (!read_available()) return false;
  pollfd fd{master_fd_, POLLIN, 0};
  const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready > 0) return read_available();
  return true;
}

bool PtySession::reap(int options) {
  // The kernel hands out an exit status only once, so the first result is kept and later calls
  // answer from it.
  if (exit_status_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(pid_, &status, options);
  } while (done < 0 && errno == EINTR);
  // With WNOHANG, waitpid returns 0 while the program still runs.
  if (done != pid_) return false;
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  exit_status_ = result;
  return true;
}

::testing::AssertionResult PtySession::wait_for(const std::function<bool(const PtySession&)>& ready,
                                                std::string_view what, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The order matters. Output is read before the check, so a state already reached succeeds even
    // with a zero timeout, and the check comes before the closed test, so a program's final screen
    // still counts.
    read_available();
    if (ready(*this)) return ::testing::AssertionSuccess();
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return ::testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for " << what << "\n"
             << dump();
    }
    if (master_closed_) {
      return ::testing::AssertionFailure()
             << "the program closed its terminal while waiting for " << what << "\n"
             << dump();
    }
    // Wakes on new output or at the deadline. An early wake, by a signal for instance, only costs
    // another turn of the loop.
    pollfd fd{master_fd_, POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
}

::testing::AssertionResult PtySession::wait_for_text(int row, std::string_view text,
                                                     milliseconds timeout) {
  return wait_for(
      [row, text](const PtySession& s) {
        // Trailing blanks are kept so that a text ending in spaces can match.
        return s.row_text(row, true).find(text) != std::string::npos;
      },
      "\"" + std::string(text) + "\" on row " + std::to_string(row), timeout);
}

::testing::AssertionResult PtySession::wait_for_text(std::string_view text, milliseconds timeout) {
  return wait_for(
      [text](const PtySession& s) {
        for (int row = 1; row <= s.options_.rows; ++row) {
          if (s.row_text(row, true).find(text) != std::string::npos) return true;
        }
        return false;
      },
      "\"" + std::string(text) + "\" anywhere", timeout);
}

std::optional<ExitStatus> PtySession::wait_exit(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!reap(WNOHANG)) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Output is read during the wait as well; a program blocked on a full terminal buffer would
    // never reach its exit.
    read_available();
    std::vector<pollfd> fds;
    if (pidfd_ >= 0) fds.push_back({pidfd_, POLLIN, 0});
    // A closed master is left out because poll would report its hangup at once, every time, and
    // the loop would spin.
    if (!master_closed_) fds.push_back({master_fd_, POLLIN, 0});
    // Without a process handle, look again every 10 ms.
    const int slice = pidfd_ < 0 ? std::min<int>(10, static_cast<int>(left.count()))
                                 : static_cast<int>(left.count());
    ::poll(fds.data(), fds.size(), slice);
  }
  // The program's last output (its terminal restore among it) is in the
  // pseudo-terminal; read it to the end, or briefly if another process still
  // holds the terminal open.
  const auto drain_deadline = Clock::now() + milliseconds(500);
  // Ends at the close of the terminal, after 50 ms without output, or at the 500 ms limit,
  // whichever comes first.
  while (read_available() && Clock::now() < drain_deadline) {
    pollfd fd{master_fd_, POLLIN, 0};
    if (::poll(&fd, 1, 50) == 0) break;
  }
  return exit_status_;
}

// ---------------------------------------------------------------------------
// Input and signals
// ---------------------------------------------------------------------------

void PtySession::type(std::string_view bytes) {
  // One deadline covers the whole call; partial writes do not extend it.
  const auto deadline = Clock::now() + kDefaultTimeout;
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full input queue often means that the program is itself blocked on writing. Pumping
    // empties its output, so that it can get back to reading.
    if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
      // The program is not reading; keep its output flowing meanwhile.
      pump(milliseconds(10));
      continue;
    }
    // Records a non-fatal failure, so the test goes on after the return.
    ADD_FAILURE() << "could not type " << bytes.size() << " more bytes: " << std::strerror(errno);
    return;
  }
}

pid_t PtySession::foreground_group() const { return ::tcgetpgrp(master_fd_); }

// Signals the program's own process only, not its process group. Nothing is sent after the exit
// has been recorded.
void PtySession::send_signal(int signal) {
  if (pid_ > 0 && !exit_status_) ::kill(pid_, signal);
}

// ---------------------------------------------------------------------------
// The screen
// ---------------------------------------------------------------------------

ScreenCell PtySession::cell(int row, int col) const {
  VTermScreenCell raw{};
  // libvterm counts rows and columns from 0, the callers from 1.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &raw);
  ScreenCell result;
  int count = 0;
  while (count < VTERM_MAX_CHARS_PER_CELL && raw.chars[count] != 0) ++count;
  result.chars = count == 0 ? std::u32string(U" ") : std::u32string(raw.chars, raw.chars + count);
  // The right half of a wide character holds none of its own.
  if (raw.chars[0] == static_cast<std::uint32_t>(-1)) result.chars.clear();
  // Only the first character is translated, so combining marks do not show here. In the right half
  // of a wide character the string is empty and index 0 reads its terminating null.
  result.cp437 = unicode_to_cp437(result.chars[0]).value_or('?');
  result.bold = raw.attrs.bold != 0;
  result.blink = raw.attrs.blink != 0;
  result.reverse = raw.attrs.reverse != 0;
  result.underline = raw.attrs.underline != 0;
  int foreground = pc_colour(raw.fg, 7);
  const int background = pc_colour(raw.bg, 0);
  // Bold stands for the bright half of the palette, so 6 becomes 14. Colours already bright, and
  // -1, stay as they are. This precedes the reverse swap: a bold, reversed cell in default colours
  // reads as foreground 0 on background 15.
  if (result.bold && foreground >= 0 && foreground < 8) foreground += 8;
  result.foreground = result.reverse ? background : foreground;
  result.background = result.reverse ? foreground : background;
  return result;
}

std::string PtySession::row_text(int row, bool keep_trailing_blanks) const {
  std::string text;
  std::size_t kept = 0;
  for (int col = 1; col <= options_.cols; ++col) {
    const ScreenCell c = cell(row, col);
    for (char32_t ch : c.chars) append_utf8(text, ch);
    // Remembers the byte length up to the last column that is not blank, since columns and UTF-8
    // bytes differ: a lone two-byte character in column 1 gives 2.
    if (c.chars != U" ") kept = text.size();
  }
  if (!keep_trailing_blanks) text.resize(kept);
  return text;
}

std::string PtySession::row_cp437(int row, bool keep_trailing_blanks) const {
  std::string text;
  // Adds one byte per column, so with blanks kept the index into the result is the column minus 1.
  for (int col = 1; col <= options_.cols; ++col) text += static_cast<char>(cell(row, col).cp437);
  if (!keep_trailing_blanks) {
    const std::size_t end = text.find_last_not_of(' ');
    // An all-blank row has no last non-blank byte and becomes empty.
    text.resize(end == std::string::npos ? 0 : end + 1);
  }
  return text;
}

std::string PtySession::screen_text() const {
  std::string text;
  for (int row = 1; row <= options_.rows; ++row) {
    if (row > 1) text += '\n';
    text += row_text(row);
  }
  return text;
}

namespace {
// A colour outside the PC palette arrives as -1 and shows as '?', so the pictures keep one
// character per column.
char hex_digit(int colour) { return colour < 0 ? '?' : "0123456789ABCDEF"[colour & 15]; }
}  // namespace

std::string PtySession::foreground_picture(int row) const {
  std::string picture;
  for (int col = 1; col <= options_.cols; ++col) picture += hex_digit(cell(row, col).foreground);
  return picture;
}

std::string PtySession::background_picture(int row) const {
  std::string picture;
  for (int col = 1; col <= options_.cols; ++col) picture += hex_digit(cell(row, col).background);
  return picture;
}

CursorState PtySession::cursor() const {
  VTermPos pos{};
  // The position is asked of libvterm each time; visibility, shape and blinking come from the
  // fields that on_settermprop last stored.
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return {pos.row + 1, pos.col + 1, cursor_visible_, cursor_shape_, cursor_blinking_};
}

std::string PtySession::dump() const {
  std::ostringstream out;
  const CursorState c = cursor();
  out << "screen (cursor row " << c.row << " col " << c.col << (c.visible ? ", shown" : ", hidden")
      << (alternate_screen_ ? ", alternate" : "") << (exit_status_ ? ", program ended" : "")
      << "):\n";
  for (int row = 1; row <= options_.rows; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    out << label << row_text(row) << "\n";
  }
  return out.str();
}

int PtySession::on_settermprop(VTermProp prop, VTermValue* value, void* user) {
  // `user` is the session pointer given at registration. The session can be neither copied nor
  // moved, so that pointer holds for as long as the emulator exists.
  auto& self = *static_cast<PtySession*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      self.cursor_visible_ = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORBLINK:
      self.cursor_blinking_ = value->boolean != 0;
      break;
    case VTERM_PROP_ALTSCREEN:
      self.alternate_screen_ = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      self.cursor_shape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE
                               ? CursorShape::Underline
                           : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                              : CursorShape::Block;
      break;
    default:
      break;
  }
  // A result of 0 would tell libvterm that the property was refused, and it would not take over
  // the new value.
  return 1;
}

int PtySession::on_bell(void* user) {
  ++static_cast<PtySession*>(user)->bells_;
  return 1;
}

// The terminal's answers to the program's queries go back to the program.
void PtySession::on_output(const char* bytes, std::size_t length, void* user) {
  // Runs inside vterm_input_write, so a query is answered while feed is still handling the bytes
  // that asked it.
  auto& self = *static_cast<PtySession*>(user);
  if (self.master_fd_ < 0) return;
  ssize_t ignored = ::write(self.master_fd_, bytes, length);
  (void)ignored;
}

// ---------------------------------------------------------------------------
// Terminal modes
// ---------------------------------------------------------------------------

termios PtySession::current_termios() const {
  // Starts zeroed, so if the modes cannot be read the result is all zeros, not stray memory.
  termios modes{};
  ::tcgetattr(master_fd_, &modes);
  return modes;
}

std::string PtySession::stty_string(const termios& modes) {
  char field[64];
  // Input, output, control and local flags come first, in that order, then each control character,
  // all in unpadded hex. Two mode sets can therefore be compared as plain strings.
  std::snprintf(field, sizeof field, "%lx:%lx:%lx:%lx", static_cast<unsigned long>(modes.c_iflag),
                static_cast<unsigned long>(modes.c_oflag),
                static_cast<unsigned long>(modes.c_cflag),
                static_cast<unsigned long>(modes.c_lflag));
  std::string text = field;
  for (std::size_t i = 0; i < NCCS; ++i) {
    std::snprintf(field, sizeof field, ":%x", static_cast<unsigned>(modes.c_cc[i]));
    text += field;
  }
  return text;
}

// ---------------------------------------------------------------------------
// ScratchDir
// ---------------------------------------------------------------------------

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six X's in place, so the string must be writable, and afterwards it holds
  // the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "picktune-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(errno_text("mkdtemp"));
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code form does not throw on a failed removal; an exception leaving a destructor
  // would end the test run.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::write_file(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a file that could not be opened, since the stream stays failed through the write.
  // Folders named in `name` must already exist.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

}  // namespace picktune::e2e
