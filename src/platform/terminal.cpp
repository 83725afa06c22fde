// SPDX-License-Identifier: MIT
#include "platform/terminal.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "system/default_stop.h"
#include "system/raw_input.h"
#include "system/write_all.h"

namespace picktune {

// --- The restore guard ---------------------------------------------------------
//
// Everything a signal handler needs to put the terminal back lives here,
// prepared in advance: the handler only writes bytes and sets attributes.

namespace {

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGILL,  SIGABRT};
constexpr std::size_t kSignalCount = std::size(kFatalSignals);

// Where the cursor is left for the shell's next line: column 1 of row 1 to
// 25 (index 1 to 25), or row 25 erased (index 26); index 0 leaves it alone.
constexpr int kLeaveChoices = kScreenRows + 2;
constexpr int kLeaveRow25Erased = kScreenRows + 1;

struct Guard {
  std::atomic<bool> armed{false};  // the terminal is in the program's modes
  int in_fd = -1;
  int out_fd = -1;
  termios in_original{};
  // Written in this order: colours off (and the screen blanked where there is
  // no alternate screen), the cursor moved to where the shell goes on, then
  // the cursor shown in its own shape, keypad mode off, the main screen back.
  char restore_head[128] = {};
  std::size_t restore_head_length = 0;
  char leave[kLeaveChoices][32] = {};
  std::size_t leave_length[kLeaveChoices] = {};
  std::atomic<int> leave_choice{0};
  char restore_tail[256] = {};
  std::size_t restore_tail_length = 0;
  std::atomic<int> resize_write_fd{-1};
  // Set by SIGTSTP and SIGCONT; acted on by the thread that watches resizes.
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> continued{false};
  // The running command's process group, 0 while none runs.
  std::atomic<pid_t> command_group{0};
  struct sigaction old_actions[kSignalCount] = {};
  bool installed[kSignalCount] = {};
  struct sigaction old_winch = {};
  struct sigaction old_tstp = {};
  struct sigaction old_cont = {};
  bool tstp_installed = false;
};

Guard guard;
bool terminal_open = false;
bool atexit_registered = false;

// Puts the terminal back as it was found, once. Async-signal-safe.
void restore_now() {
  if (!guard.armed.exchange(false)) return;
  write_all(guard.out_fd, std::string_view(guard.restore_head, guard.restore_head_length));
  const int leave = guard.leave_choice.load();
  if (leave > 0 && leave < kLeaveChoices) {
    write_all(guard.out_fd, std::string_view(guard.leave[leave], guard.leave_length[leave]));
  }
  write_all(guard.out_fd, std::string_view(guard.restore_tail, guard.restore_tail_length));
  ::tcsetattr(guard.in_fd, TCSANOW, &guard.in_original);
}

// Copies `text` into a fixed buffer of the guard (cut at its size).
template <std::size_t N>
std::size_t keep(char (&buffer)[N], const std::string& text) {
  const std::size_t length = std::min(text.size(), N);
  std::memcpy(buffer, text.data(), length);
  return length;
}

extern "C" void restore_at_exit() { restore_now(); }

extern "C" void on_fatal_signal(int signal_number) {
  const int saved_errno = errno;
  restore_now();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered with the default action when the handler returns
  errno = saved_errno;
}

void notify_watcher() {
  const int fd = guard.resize_write_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
}

extern "C" void on_resize_signal(int) {
  const int saved_errno = errno;
  notify_watcher();
  errno = saved_errno;
}

// Suspend and resume are done by the thread that watches the terminal, which
// holds the display meanwhile, so no frame is written to a terminal that has
// been given back.
extern "C" void on_stop_signal(int) {
  const int saved_errno = errno;
  guard.stop_requested = true;
  notify_watcher();
  errno = saved_errno;
}

extern "C" void on_continue_signal(int) {
  const int saved_errno = errno;
  guard.continued = true;
  notify_watcher();
  errno = saved_errno;
}

void install_handlers() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction old {};
    ::sigaction(kFatalSignals[i], nullptr, &old);
    // A signal the user chose to ignore (nohup) stays ignored.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    guard.installed[i] = ::sigaction(kFatalSignals[i], &action, &guard.old_actions[i]) == 0;
  }
  struct sigaction winch {};
  winch.sa_handler = on_resize_signal;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &winch, &guard.old_winch);
  // Job control only where the user's shell has not switched it off.
  struct sigaction tstp {};
  ::sigaction(SIGTSTP, nullptr, &tstp);
  guard.tstp_installed = false;
  if (!(tstp.sa_flags & SA_SIGINFO) && tstp.sa_handler == SIG_DFL) {
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    guard.tstp_installed = ::sigaction(SIGTSTP, &stop, &guard.old_tstp) == 0;
    struct sigaction cont {};
    cont.sa_handler = on_continue_signal;
    sigemptyset(&cont.sa_mask);
    cont.sa_flags = SA_RESTART;
    ::sigaction(SIGCONT, &cont, &guard.old_cont);
  }
}

void uninstall_handlers() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (guard.installed[i]) ::sigaction(kFatalSignals[i], &guard.old_actions[i], nullptr);
    guard.installed[i] = false;
  }
  ::sigaction(SIGWINCH, &guard.old_winch, nullptr);
  if (guard.tstp_installed) {
    ::sigaction(SIGTSTP, &guard.old_tstp, nullptr);
    ::sigaction(SIGCONT, &guard.old_cont, nullptr);
    guard.tstp_installed = false;
  }
}

// Whether `fd` is the program's controlling terminal. /dev/tty has a device
// number of its own, so the terminal is known by its session instead: only
// the controlling terminal tells it.
bool is_controlling_terminal(int fd) { return ::isatty(fd) == 1 && ::tcgetsid(fd) == ::getsid(0); }

// Whether `fd` is the terminal device `device`.
bool is_terminal_device(int fd, dev_t device) {
  struct stat info {};
  return ::isatty(fd) == 1 && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) &&
         info.st_rdev == device;
}

// The terminal's size; 80 x 25 when it does not say (a fresh pseudo-terminal).
TerminalSize read_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return {ws.ws_row, ws.ws_col};
  }
  return {kScreenRows, kScreenCols};
}

std::string error_text(const char* what) {
  return std::string("picktune: ") + what + ": " + std::strerror(errno);
}

// The bytes waiting to be read when raw mode has just begun. They arrived
// under the user's modes, so they are given back as typed.
std::string take_back_typeahead(int fd, const termios& original) {
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return "";
  std::string bytes(static_cast<std::size_t>(waiting), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    pollfd ready{fd, POLLIN, 0};  // never waits for bytes that are gone
    if (::poll(&ready, 1, 0) <= 0) break;
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  bytes.resize(got);
  return input_as_typed(std::move(bytes), original);
}

}  // namespace

// --- Terminal ------------------------------------------------------------------

Terminal::Opened Terminal::open() {
  Opened result;
  if (terminal_open) {
    result.error = "picktune: the terminal is already open";
    return result;
  }
  std::unique_ptr<Terminal> t(new Terminal());
  if (!t->find_device(result.error) || !t->read_capabilities(result.error)) return result;
  if (::tcgetattr(t->in_fd_, &t->in_original_) != 0) {
    result.error = error_text("cannot read the terminal's settings");
    return result;
  }
  int keyboard_type = 0;
  t->linux_console_ = ::ioctl(t->in_fd_, KDGKBTYPE, &keyboard_type) == 0;
  t->size_ = read_size(t->out_fd_);

  int pipe_fds[2] = {-1, -1};
  if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    result.error = error_text("cannot watch the terminal's size");
    return result;
  }
  t->resize_read_.reset(pipe_fds[0]);
  guard.resize_write_fd = pipe_fds[1];
  t->prepare_guard();

  if (!atexit_registered) {
    std::atexit(restore_at_exit);
    atexit_registered = true;
  }
  install_handlers();
  terminal_open = true;
  if (!t->enter_modes()) {
    result.error = error_text("cannot put the terminal into raw mode");
    return result;  // the destructor gives everything back
  }
  // Read at once, so that only a key typed in the moment since raw mode
  // began can be taken for typeahead (a Ctrl-J then counts as Enter).
  t->typeahead_ = take_back_typeahead(t->in_fd_, t->in_original_);
  result.terminal = std::move(t);
  return result;
}

bool Terminal::find_device(std::string& error) {
  // The menu runs on the controlling terminal, whatever standard input and
  // output are; they count as the console only when they are that terminal
  // (opened under its own name; /dev/tty is the same terminal).
  tty_.reset(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty_) {
    stdin_is_terminal_ = is_controlling_terminal(STDIN_FILENO);
    stdout_is_terminal_ = is_controlling_terminal(STDOUT_FILENO);
    in_fd_ = tty_.get();
    out_fd_ = tty_.get();
    return true;
  }
  const int saved_errno = errno;
  // No controlling terminal: standard input and output, when they are one
  // terminal, serve.
  struct stat in_stat {};
  if (::isatty(STDIN_FILENO) == 1 && ::fstat(STDIN_FILENO, &in_stat) == 0 &&
      is_terminal_device(STDOUT_FILENO, in_stat.st_rdev)) {
    stdin_is_terminal_ = true;
    stdout_is_terminal_ = true;
    in_fd_ = STDIN_FILENO;
    out_fd_ = STDOUT_FILENO;
    return true;
  }
  errno = saved_errno;
  error = error_text("no terminal to run on: /dev/tty");
  return false;
}

bool Terminal::read_capabilities(std::string& error) {
  // A locale whose name says UTF-8 is UTF-8, installed or not; the code page
  // 437 table handles UTF-8 itself, so only another set loads the C library's
  // locale (which reads the locale files at every start).
  charset_ = locale_is_utf8() ? LocaleCharset::utf8() : LocaleCharset::of_locale("");
  if (!charset_) charset_ = LocaleCharset::of_locale("C");
  std::optional<Caps> caps = caps_from_terminfo(std::getenv("TERM"), charset_->is_utf8(), error);
  if (!caps) return false;
  caps_ = *caps;
  caps_.glyphs = charset_->glyphs();
  // NO_COLOR set and not empty: the menu drawn without colours, as on a
  // monochrome terminal (backgrounds as reverse video).
  if (const char* no_color = std::getenv("NO_COLOR"); no_color && *no_color) caps_.colors = 0;
  return true;
}

void Terminal::prepare_guard() const {
  guard.in_fd = in_fd_;
  guard.out_fd = out_fd_;
  guard.in_original = in_original_;
  const Caps& c = caps_;
  // Without an alternate screen the screen is blanked, as a mode set does,
  // and the shell starts at its top; with one, the cursor goes where the
  // program's last screen left it, in case the terminal ignores the switch.
  guard.restore_head_length =
      keep(guard.restore_head, c.sgr0 + (c.rmcup.empty() ? c.clear : std::string()));
  guard.leave_choice = 0;
  for (int choice = 1; choice < kLeaveChoices; ++choice) {
    const int row = std::min(choice, kScreenRows);
    const std::string bytes =
        c.rmcup.empty()
            ? std::string()
            : expand_cap(c.cup, row - 1, 0) + (choice == kLeaveRow25Erased ? c.el : std::string());
    guard.leave_length[choice] = keep(guard.leave[choice], bytes);
  }
  guard.restore_tail_length =
      keep(guard.restore_tail, c.cnorm + cursor_shape_reset(c) + c.rmkx + c.rmcup);
}

bool Terminal::enter_modes() {
  termios raw = in_original_;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(in_fd_, TCSANOW, &raw) != 0) return false;
  guard.armed = true;
  write_all(caps_.smcup + caps_.smkx + caps_.civis);
  return true;
}

Terminal::~Terminal() {
  restore_now();
  if (terminal_open) {
    uninstall_handlers();
    terminal_open = false;
  }
  // The signal handlers write to the pipe through the guard; taken from it
  // first, its write end is closed here.
  const Fd resize_write(guard.resize_write_fd.exchange(-1));
}

int Terminal::resize_fd() const { return resize_read_.get(); }

bool Terminal::handle_resize() {
  bool pending = false;
  char buffer[64];
  while (::read(resize_read_.get(), buffer, sizeof buffer) > 0) pending = true;
  size_ = read_size(out_fd_);
  return pending;
}

bool Terminal::write_all(std::string_view bytes) const {
  return picktune::write_all(out_fd_, bytes);
}

void Terminal::suspend() { restore_now(); }

void Terminal::resume() {
  if (guard.armed) return;
  // The user may have changed the modes meanwhile: those are the ones to
  // give back next time.
  termios now{};
  if (::tcgetattr(in_fd_, &now) == 0) {
    in_original_ = now;
    guard.in_original = now;
  }
  enter_modes();
  size_ = read_size(out_fd_);
  ++resumes_;
}

bool Terminal::handle_job_control() {
  const bool stop = guard.stop_requested.exchange(false);
  const bool continued = guard.continued.exchange(false);
  if (!stop && !continued) return false;
  if (stop) {
    const bool owned = guard.armed;
    // The command first, so that a song falls silent with the menu. In its
    // own session its group is orphaned, where SIGTSTP's own stop is
    // discarded: the player stops itself on it, its sound paused first.
    const pid_t command = guard.command_group.load();
    if (command > 0) ::kill(-command, SIGTSTP);
    suspend();
    // Stop as SIGTSTP's own action does; in an orphaned process group the
    // system discards it, and the program goes on at once.
    stop_with_default_action(SIGTSTP);
    guard.continued = false;
    if (owned) resume();
    if (command > 0) ::kill(-command, SIGCONT);
  } else if (guard.armed) {
    // Continued after a stop the program did not see (SIGSTOP): the shell
    // may have set its own modes meanwhile.
    termios raw = in_original_;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(in_fd_, TCSANOW, &raw);
    write_all(caps_.smcup + caps_.smkx + caps_.civis);
    ++resumes_;
  }
  return true;
}

void Terminal::set_command_group(pid_t group) { guard.command_group = group; }

void Terminal::set_leave_position(Position cursor) {
  int choice = cursor.col <= 1 ? cursor.row : cursor.row + 1;
  choice = std::clamp(choice, 1, kLeaveRow25Erased);
  guard.leave_choice = choice;
}

void Terminal::set_keyboard_state(std::uint8_t state) const {
  if (!linux_console_) return;
  char flags = 0;
  if (::ioctl(in_fd_, KDGKBLED, &flags) != 0) return;
  unsigned long wanted = static_cast<unsigned char>(flags) & 0xF0u;  // the default flags stay
  if (state & 0x40) wanted |= LED_CAP;
  if (state & 0x20) wanted |= LED_NUM;
  if (state & 0x10) wanted |= LED_SCR;
  ::ioctl(in_fd_, KDSKBLED, wanted);
}

}  // namespace picktune
