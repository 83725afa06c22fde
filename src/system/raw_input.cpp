// SPDX-License-Identifier: MIT
#include "system/raw_input.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "system/default_stop.h"

namespace picktune {
namespace {

termios saved_modes{};
termios raw_modes{};
volatile sig_atomic_t taken = 0;
pthread_t stopping_thread{};
volatile sig_atomic_t have_stopping_thread = 0;
void (*volatile before_stop)() = nullptr;
void (*volatile after_continue)() = nullptr;
// Counts SIGCONT: one that comes while a stop is prepared has ended it.
volatile sig_atomic_t continues = 0;
volatile sig_atomic_t continues_at_stop = 0;

void count_continue(int) { continues = continues + 1; }

bool continued_meanwhile() { return continues != continues_at_stop; }

// SIGTSTP: the saved modes back, stop; once continued, raw again.
void stop_with_input_given_back(int number) {
  const int saved_errno = errno;
  if (have_stopping_thread != 0 && pthread_equal(pthread_self(), stopping_thread) == 0) {
    // Another thread (an audio thread, say) may be needed while the stop is
    // prepared: the stopping thread does it.
    pthread_kill(stopping_thread, number);
    errno = saved_errno;
    return;
  }
  const bool was_taken = taken != 0;
  continues_at_stop = continues;
  if (void (*hook)() = before_stop) hook();
  give_back_raw_input();
  // Stops here, unless a continue has come meanwhile. The group a session's
  // leader leads is orphaned, where the system would discard this stop:
  // there the stop is SIGSTOP's.
  stop_with_default_action(::getpgrp() == ::getsid(0) ? SIGSTOP : number, continued_meanwhile);
  if (was_taken) {
    // The user may have changed the modes while stopped: those go back at the end.
    ::tcgetattr(STDIN_FILENO, &saved_modes);
    taken = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
  }
  if (void (*hook)() = after_continue) hook();
  errno = saved_errno;
}

}  // namespace

bool take_raw_input(void (*make_raw)(termios& modes)) {
  if (taken != 0) return true;
  if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved_modes) != 0) return false;
  termios raw = saved_modes;
  make_raw(raw);
  raw_modes = raw;
  // Taken before the modes change, so a signal in between puts them back.
  taken = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    taken = 0;
    return false;
  }
  return true;
}

bool raw_input_taken() { return taken != 0; }

void give_back_raw_input() {
  if (taken != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    taken = 0;
  }
}

void give_back_raw_input_on_stop(int sa_flags) {
  struct sigaction tstp {};
  ::sigaction(SIGTSTP, nullptr, &tstp);
  if ((tstp.sa_flags & SA_SIGINFO) != 0 || tstp.sa_handler != SIG_DFL) return;
  stopping_thread = pthread_self();
  have_stopping_thread = 1;
  struct sigaction suspend {};
  suspend.sa_handler = stop_with_input_given_back;
  sigemptyset(&suspend.sa_mask);
  suspend.sa_flags = sa_flags;
  ::sigaction(SIGTSTP, &suspend, nullptr);
  struct sigaction cont {};
  ::sigaction(SIGCONT, nullptr, &cont);
  if ((cont.sa_flags & SA_SIGINFO) == 0 && cont.sa_handler == SIG_DFL) {
    cont.sa_handler = count_continue;
    sigemptyset(&cont.sa_mask);
    cont.sa_flags = sa_flags;
    ::sigaction(SIGCONT, &cont, nullptr);
  }
}

void set_stop_hooks(void (*before)(), void (*after)()) {
  before_stop = before;
  after_continue = after;
}

std::string input_as_typed(std::string bytes, const termios& modes) {
  const bool lf_was_cr = (modes.c_iflag & ICRNL) != 0 && (modes.c_iflag & IGNCR) == 0;
  const bool cr_was_lf = (modes.c_iflag & INLCR) != 0 && (modes.c_iflag & (ICRNL | IGNCR)) != 0;
  for (char& byte : bytes) {
    if (byte == '\n' && lf_was_cr) {
      byte = '\r';
    } else if (byte == '\r' && cr_was_lf) {
      byte = '\n';
    }
  }
  return bytes;
}

}  // namespace picktune
