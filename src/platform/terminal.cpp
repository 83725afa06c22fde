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

namespace picktune {

// --- The restore guard ---------------------------------------------------------
//
// Everything a signal handler needs to put the terminal back lives here,
// prepared in advance: the handler only writes bytes and sets attributes.

namespace {

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGILL,  SIGABRT};
constexpr std::size_t kSignalCount = std::size(kFatalSignals);

struct Guard {
  std::atomic<bool> armed{false};  // the terminal is in the program's modes
  int in_fd = -1;
  int out_fd = -1;
  bool separate_output = false;
  termios in_original{};
  termios out_original{};
  char restore[512] = {};
  std::size_t restore_length = 0;
  std::atomic<int> resize_write_fd{-1};
  struct sigaction old_actions[kSignalCount] = {};
  bool installed[kSignalCount] = {};
  struct sigaction old_winch = {};
};

Guard guard;
bool terminal_open = false;
bool atexit_registered = false;

// Writes all of `bytes`; gives up when the terminal is gone. Async-signal-safe.
bool write_fully(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    } else {
      return false;
    }
  }
  return true;
}

// Puts the terminal back as it was found, once. Async-signal-safe.
void restore_now() {
  if (!guard.armed.exchange(false)) return;
  write_fully(guard.out_fd, guard.restore, guard.restore_length);
  ::tcsetattr(guard.in_fd, TCSANOW, &guard.in_original);
  if (guard.separate_output) ::tcsetattr(guard.out_fd, TCSANOW, &guard.out_original);
}

extern "C" void restore_at_exit() { restore_now(); }

extern "C" void on_fatal_signal(int signal_number) {
  const int saved_errno = errno;
  restore_now();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered with the default action when the handler returns
  errno = saved_errno;
}

extern "C" void on_resize_signal(int) {
  const int saved_errno = errno;
  const int fd = guard.resize_write_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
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
}

void uninstall_handlers() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (guard.installed[i]) ::sigaction(kFatalSignals[i], &guard.old_actions[i], nullptr);
    guard.installed[i] = false;
  }
  ::sigaction(SIGWINCH, &guard.old_winch, nullptr);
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

int resize_read_fd = -1;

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

std::string input_as_typed(std::string bytes, const termios& modes) {
  if ((modes.c_iflag & IGNCR) != 0 || (modes.c_iflag & ICRNL) == 0) return bytes;
  const bool swapped = (modes.c_iflag & INLCR) != 0;
  for (char& c : bytes) {
    if (c == '\n') {
      c = '\r';
    } else if (c == '\r' && swapped) {
      c = '\n';
    }
  }
  return bytes;
}

// --- Terminal ------------------------------------------------------------------

Terminal::Opened Terminal::open() {
  Opened result;
  if (terminal_open) {
    result.error = "picktune: the terminal is already open";
    return result;
  }
  std::unique_ptr<Terminal> t(new Terminal());
  t->stdin_is_terminal_ = ::isatty(STDIN_FILENO) == 1;
  t->stdout_is_terminal_ = ::isatty(STDOUT_FILENO) == 1;
  if (!t->stdin_is_terminal_ || !t->stdout_is_terminal_) {
    t->tty_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t->tty_fd_ < 0) {
      const std::string which = !t->stdout_is_terminal_ ? "standard output" : "standard input";
      result.error = error_text(("needs a terminal, but " + which +
                                 " is not one and /dev/tty cannot be opened")
                                    .c_str());
      return result;
    }
  }
  t->in_fd_ = t->stdin_is_terminal_ ? STDIN_FILENO : t->tty_fd_;
  t->out_fd_ = t->stdout_is_terminal_ ? STDOUT_FILENO : t->tty_fd_;
  struct stat in_stat {};
  struct stat out_stat {};
  if (::fstat(t->in_fd_, &in_stat) == 0 && ::fstat(t->out_fd_, &out_stat) == 0) {
    t->separate_output_ = in_stat.st_rdev != out_stat.st_rdev;
  }

  std::string error;
  // A locale that is not installed counts as UTF-8 where its name says so.
  t->charset_ = LocaleCharset::of_locale("");
  if (!t->charset_ && locale_is_utf8()) t->charset_ = LocaleCharset::of_locale("C.UTF-8");
  if (!t->charset_) t->charset_ = LocaleCharset::of_locale("C");
  std::optional<Caps> caps = caps_from_terminfo(std::getenv("TERM"), t->charset_->is_utf8(), error);
  if (!caps) {
    result.error = error;
    return result;
  }
  t->caps_ = *caps;
  t->caps_.glyphs = t->charset_->glyphs();
  // NO_COLOR set and not empty: the menu drawn without colours, as on a
  // monochrome terminal (backgrounds as reverse video).
  if (const char* no_color = std::getenv("NO_COLOR"); no_color && *no_color) t->caps_.colors = 0;

  if (::tcgetattr(t->in_fd_, &t->in_original_) != 0 ||
      (t->separate_output_ && ::tcgetattr(t->out_fd_, &t->out_original_) != 0)) {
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
  resize_read_fd = pipe_fds[0];
  guard.resize_write_fd = pipe_fds[1];

  // The restore bytes: colours off, the cursor shown in its own shape, the
  // main screen back (or, without one, the screen blanked as a mode set does).
  guard.in_fd = t->in_fd_;
  guard.out_fd = t->out_fd_;
  guard.separate_output = t->separate_output_;
  guard.in_original = t->in_original_;
  guard.out_original = t->out_original_;
  const Caps& c = t->caps_;
  const std::string restore = c.sgr0 + (c.rmcup.empty() ? c.clear : std::string()) + c.cnorm +
                              cursor_shape_reset(c.cursor_style) + c.rmcup;
  guard.restore_length = std::min(restore.size(), sizeof guard.restore);
  std::memcpy(guard.restore, restore.data(), guard.restore_length);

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

bool Terminal::enter_modes() {
  termios raw = in_original_;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(in_fd_, TCSANOW, &raw) != 0) return false;
  if (separate_output_) {
    termios out = out_original_;
    out.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(out_fd_, TCSANOW, &out);
  }
  guard.armed = true;
  write_all(caps_.smcup + caps_.civis);
  return true;
}

Terminal::~Terminal() {
  restore_now();
  if (terminal_open) {
    uninstall_handlers();
    terminal_open = false;
  }
  const int write_fd = guard.resize_write_fd.exchange(-1);
  if (write_fd >= 0) ::close(write_fd);
  if (resize_read_fd >= 0) ::close(resize_read_fd);
  resize_read_fd = -1;
  if (tty_fd_ >= 0) ::close(tty_fd_);
}

int Terminal::resize_fd() const { return resize_read_fd; }

bool Terminal::handle_resize() {
  bool pending = false;
  char buffer[64];
  while (::read(resize_read_fd, buffer, sizeof buffer) > 0) pending = true;
  size_ = read_size(out_fd_);
  return pending;
}

bool Terminal::write_all(std::string_view bytes) const {
  return write_fully(out_fd_, bytes.data(), bytes.size());
}

void Terminal::suspend() { restore_now(); }

void Terminal::resume() {
  if (guard.armed) return;
  enter_modes();
  size_ = read_size(out_fd_);
  ++resumes_;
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

// --- TerminalDisplay -----------------------------------------------------------

TerminalDisplay::TerminalDisplay(Terminal& terminal)
    : terminal_(terminal), seen_resumes_(terminal.resumes()) {}

std::string TerminalDisplay::too_small_message(TerminalSize size) {
  return "picktune needs " + std::to_string(kScreenCols) + " x " + std::to_string(kScreenRows) +
         "; this terminal is " + std::to_string(size.cols) + " x " + std::to_string(size.rows) +
         " - enlarge it";
}

std::vector<std::string> TerminalDisplay::too_small_lines(TerminalSize size) {
  const auto width = static_cast<std::size_t>(std::max(size.cols, 1));
  // The words, with each size ("80 x 25") kept as one.
  std::vector<std::string> words;
  const std::string message = too_small_message(size);
  for (std::size_t start = 0; start < message.size();) {
    std::size_t end = message.find(' ', start);
    if (end == std::string::npos) end = message.size();
    std::string word = message.substr(start, end - start);
    if (!words.empty() && (word == "x" || words.back().ends_with(" x"))) {
      words.back() += " " + word;
    } else {
      words.push_back(std::move(word));
    }
    start = end + 1;
  }
  std::vector<std::string> lines;
  for (std::string& word : words) {
    if (!lines.empty() && lines.back().size() + 1 + word.size() <= width) {
      lines.back() += " " + word;
    } else {
      lines.push_back(word.substr(0, width));
    }
  }
  lines.resize(std::min(lines.size(), static_cast<std::size_t>(std::max(size.rows, 1))));
  return lines;
}

void TerminalDisplay::present(TextScreen& screen) {
  std::lock_guard lock(mutex_);
  // Every setting of the byte reaches the keyboard, also when its value
  // stays: the user may have switched a lock on in between.
  if (screen.keyboard_state_sets() != keyboard_state_sets_) {
    keyboard_state_sets_ = screen.keyboard_state_sets();
    terminal_.set_keyboard_state(screen.keyboard_state());
  }
  const CursorView view = screen.cursor_view();
  const int beeps = screen.take_beeps();
  const bool unchanged = have_last_ && screen.generation() == last_generation_ &&
                         view.visible == last_.cursor.visible &&
                         (!view.visible || (view.row == last_.cursor.row &&
                                            view.col == last_.cursor.col &&
                                            view.shape == last_.cursor.shape));
  const bool shown = shadow_.valid || message_shown_;
  if (unchanged && shown && beeps == 0 && terminal_.resumes() == seen_resumes_) return;
  Frame frame = frame_of(screen);
  frame.cursor = view;
  frame.beeps = beeps;
  last_generation_ = screen.generation();
  show(frame);
}

void TerminalDisplay::handle_resize() {
  std::lock_guard lock(mutex_);
  terminal_.handle_resize();
  shadow_.invalidate();
  message_shown_ = false;
  if (have_last_) show(last_);
}

void TerminalDisplay::invalidate() {
  std::lock_guard lock(mutex_);
  shadow_.invalidate();
  message_shown_ = false;
}

void TerminalDisplay::show(const Frame& frame) {
  if (terminal_.resumes() != seen_resumes_) {
    seen_resumes_ = terminal_.resumes();
    shadow_.invalidate();
    message_shown_ = false;
  }
  const Caps& caps = terminal_.caps();
  const TerminalSize size = terminal_.size();
  std::string bytes;
  if (size.rows < kScreenRows || size.cols < kScreenCols) {
    if (!message_shown_) {
      bytes = caps.sgr0 + caps.clear;
      const std::vector<std::string> lines = too_small_lines(size);
      for (std::size_t row = 0; row < lines.size(); ++row) {
        bytes += expand_cap(caps.cup, static_cast<int>(row), 0) + lines[row];
      }
      bytes += caps.civis;
      message_shown_ = true;
      shadow_.invalidate();
    }
    for (int i = 0; i < frame.beeps; ++i) bytes += caps.bel;
  } else {
    if (message_shown_ || shadow_.terminal_rows != size.rows || shadow_.terminal_cols != size.cols) {
      message_shown_ = false;
      shadow_.terminal_rows = size.rows;
      shadow_.terminal_cols = size.cols;
      shadow_.invalidate();
    }
    bytes = render(caps, frame, shadow_);
  }
  if (!bytes.empty()) terminal_.write_all(bytes);
  last_ = frame;
  last_.beeps = 0;
  have_last_ = true;
}

}  // namespace picktune
