#include "player/terminal_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace picktune::player {
namespace {

// The modes found at start, for the signal handlers (which may only use
// async-signal-safe calls: tcsetattr is one).
struct termios saved_modes {};
struct termios raw_modes {};
volatile sig_atomic_t have_saved_modes = 0;
volatile sig_atomic_t raw_active = 0;
volatile sig_atomic_t stop_signal = 0;

void put_back_modes() {
  if (have_saved_modes) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

// SIGTSTP: the terminal back as it was, stop; once continued, raw input
// again (the status row is rewritten at its next update).
void on_suspend_signal(int number) {
  const int saved_errno = errno;
  const bool was_raw = raw_active != 0;
  if (was_raw) put_back_modes();
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  struct sigaction ours {};
  ::sigaction(number, &deflt, &ours);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, number);
  ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
  ::raise(number);  // stops here, unless the system discards it (orphaned group)
  ::sigprocmask(SIG_BLOCK, &own, nullptr);
  ::sigaction(number, &ours, nullptr);
  if (was_raw && raw_active) {
    // The user may have changed the modes while stopped: those go back at the end.
    ::tcgetattr(STDIN_FILENO, &saved_modes);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
  }
  errno = saved_errno;
}

void on_stop_signal(int) { stop_signal = 1; }

void on_crash_signal(int number) {
  put_back_modes();
  ::signal(number, SIG_DFL);
  ::raise(number);
}

void install_handlers() {
  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(number, &stop, nullptr);

  struct sigaction crash {};
  crash.sa_handler = on_crash_signal;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(number, &crash, nullptr);

  ::signal(SIGPIPE, SIG_IGN);

  // Job control only where the shell has not switched it off.
  struct sigaction tstp {};
  ::sigaction(SIGTSTP, nullptr, &tstp);
  if (!(tstp.sa_flags & SA_SIGINFO) && tstp.sa_handler == SIG_DFL) {
    struct sigaction suspend {};
    suspend.sa_handler = on_suspend_signal;
    sigemptyset(&suspend.sa_mask);
    suspend.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &suspend, nullptr);
  }
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void write_out(std::string_view text) { write_all(STDOUT_FILENO, text); }
namespace {
int error_output = STDERR_FILENO;
}  // namespace

void write_error(std::string_view text) { write_all(error_output, text); }
void set_error_output(int fd) { error_output = fd; }

TerminalSession::TerminalSession() {
  install_handlers();
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_modes) != 0) return;
  have_saved_modes = 1;
  struct termios raw = saved_modes;
  ::cfmakeraw(&raw);
  raw.c_oflag = saved_modes.c_oflag;  // keep output processing: "\n" is a new line
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_modes = raw;
  raw_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  raw_active = raw_ ? 1 : 0;
}

TerminalSession::~TerminalSession() { restore(); }

void TerminalSession::restore() {
  if (!raw_) return;
  raw_active = 0;
  put_back_modes();
  have_saved_modes = 0;
  raw_ = false;
}

bool TerminalSession::stop_requested() { return stop_signal != 0; }

std::size_t TerminalSession::row_width() {
  constexpr std::size_t kWidest = 79;
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return kWidest;
  return std::min<std::size_t>(kWidest, size.ws_col - 1u);
}

std::string TerminalSession::read_keys(int timeout_ms) {
  if (input_ended_) {
    ::poll(nullptr, 0, timeout_ms);
    return {};
  }
  struct pollfd input {STDIN_FILENO, POLLIN, 0};
  int ready = ::poll(&input, 1, timeout_ms);
  if (ready <= 0) return {};
  if ((input.revents & POLLIN) == 0) {
    input_ended_ = true;  // closed or invalid: nothing more will come
    return {};
  }
  char buffer[64];
  ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_ended_ = true;
    return {};
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

void TerminalSession::wait_for_key(int timeout_ms) {
  if (!raw_) return;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!stop_requested()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return;
    if (!read_keys(static_cast<int>(left)).empty() || input_ended_) return;
  }
}

}  // namespace picktune::player
