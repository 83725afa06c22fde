// SPDX-License-Identifier: MIT
#include "player/terminal_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "system/raw_input.h"
#include "system/write_all.h"

namespace picktune::player {
namespace {

// Keeps standard input in raw mode for a session's lifetime and reads keys with bounded waits. The
// constructor installs the signal handlers before it takes the input, so a signal in between is
// already handled. A stop signal only sets this flag, and the caller has to ask stop_requested()
// and leave in the normal way; a crash signal gives the terminal back and is raised again. Once
// input has ended, input_ended_ turns later reads into plain waits.
volatile sig_atomic_t stop_signal = 0;

// Raw key input with output processing kept: "\n" is a new line.
void make_raw(termios& modes) {
  const tcflag_t output = modes.c_oflag;
  ::cfmakeraw(&modes);
  modes.c_oflag = output;
  // A read returns as soon as one byte is there, with no timer; the timeouts come from poll in
  // read_keys.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
}

void on_stop_signal(int) { stop_signal = 1; }

void on_crash_signal(int number) {
  give_back_raw_input();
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
  // The default action is restored as the handler starts, so a crash inside it does not enter it
  // again.
  crash.sa_flags = SA_RESETHAND;
  for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    ::sigaction(number, &crash, nullptr);

  ::signal(SIGPIPE, SIG_IGN);

  // SIGTSTP: the terminal back as it was, stop; once continued, raw input
  // again (the status row is rewritten at its next update).
  give_back_raw_input_on_stop(SA_RESTART);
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
  raw_ = take_raw_input(make_raw);
}

TerminalSession::~TerminalSession() { restore(); }

void TerminalSession::restore() {
  if (!raw_) return;
  give_back_raw_input();
  // Makes a second call do nothing, so the destructor may follow an explicit restore().
  raw_ = false;
}

bool TerminalSession::stop_requested() { return stop_signal != 0; }

std::size_t TerminalSession::row_width() {
  constexpr std::size_t kWidest = 79;
  struct winsize size {};
  // A width of 0 or 1 would leave no usable row after taking one off, and 0 would wrap. A width of
  // 80 gives 79, and 40 gives 39.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return kWidest;
  return std::min<std::size_t>(kWidest, size.ws_col - 1u);
}

std::string TerminalSession::read_keys(int timeout_ms) {
  // A descriptor at its end polls as ready at once, so the wait is made without it; otherwise a
  // caller's loop would spin.
  if (input_ended_) {
    ::poll(nullptr, 0, timeout_ms);
    return {};
  }
  struct pollfd input {
    STDIN_FILENO, POLLIN, 0
  };
  int ready = ::poll(&input, 1, timeout_ms);
  if (ready <= 0) return {};
  if ((input.revents & POLLIN) == 0) {
    input_ended_ = true;  // closed or invalid: nothing more will come
    return {};
  }
  char buffer[64];
  ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    // EINTR and EAGAIN are passing conditions; any other error, like end of file, is final.
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_ended_ = true;
    return {};
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

void TerminalSession::wait_for_key(int timeout_ms) {
  if (!raw_) return;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  // A fixed deadline keeps the total wait bounded: read_keys can come back early and empty after a
  // signal, and the loop then waits only for the time left.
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
