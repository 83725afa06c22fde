// SPDX-License-Identifier: MIT
#include "platform/pty_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "console/text_screen.h"
#include "system/raw_input.h"

namespace picktune {
namespace {

// The line discipline's input queue holds at most this many bytes.
constexpr int kInputQueueBytes = 4096;

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

}  // namespace

StartOutcome outcome_for_setup_errno(int error) {
  return error == ENOMEM ? StartOutcome::NoMemory : StartOutcome::OtherFailure;
}

StartOutcome outcome_for_start_errno(int error) {
  return (error == ENOMEM || error == EAGAIN || error == E2BIG) ? StartOutcome::NoMemory
                                                                : StartOutcome::OtherFailure;
}

int open_pty_master(PtyPair& pty) {
  pty.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (pty.master.get() < 0) return errno;
  if (::grantpt(pty.master.get()) != 0 || ::unlockpt(pty.master.get()) != 0) return errno;
  char name[128];
  if (::ptsname_r(pty.master.get(), name, sizeof name) != 0) return errno;
  pty.slave_name = name;
  struct winsize size {};
  size.ws_row = kScreenRows;
  size.ws_col = kScreenCols;
  if (::ioctl(pty.master.get(), TIOCSWINSZ, &size) != 0) return errno;
  return 0;
}

int open_pty_slave(PtyPair& pty) {
  pty.slave.reset(::open(pty.slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (pty.slave.get() < 0) return errno;
  // The emulator decodes UTF-8, so the line discipline erases whole
  // characters, as a UTF-8 terminal's does.
  termios modes{};
  if (::tcgetattr(pty.slave.get(), &modes) == 0) {
    modes.c_iflag |= IUTF8;
    ::tcsetattr(pty.slave.get(), TCSANOW, &modes);
  }
  return 0;
}

int SpawnSettings::prepare(const std::string& slave_name, int pass, int as) {
  if (const int error = ::posix_spawnattr_init(&attributes_); error != 0) return error;
  have_attributes_ = true;
  // Every signal, the two the C library keeps for its own use (which
  // sigfillset leaves out) too: they would otherwise start ignored.
  sigset_t every;
  std::memset(&every, 0xFF, sizeof every);
  sigset_t none;
  ::sigemptyset(&none);
  const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (const int error = ::posix_spawnattr_setflags(&attributes_, flags); error != 0) return error;
  if (const int error = ::posix_spawnattr_setsigdefault(&attributes_, &every); error != 0) {
    return error;
  }
  if (const int error = ::posix_spawnattr_setsigmask(&attributes_, &none); error != 0) {
    return error;
  }
  if (const int error = ::posix_spawn_file_actions_init(&actions_); error != 0) return error;
  have_actions_ = true;
  if (const int error =
          ::posix_spawn_file_actions_addopen(&actions_, 0, slave_name.c_str(), O_RDWR, 0);
      error != 0) {
    return error;
  }
  for (int fd = 1; fd <= 2; ++fd) {
    if (const int error = ::posix_spawn_file_actions_adddup2(&actions_, 0, fd); error != 0) {
      return error;
    }
  }
  if (pass >= 0) {
    if (const int error = ::posix_spawn_file_actions_adddup2(&actions_, pass, as); error != 0) {
      return error;
    }
  }
  return 0;
}

int CommandPty::prepare() {
  if (const int error = open_master(); error != 0) return error;
  return settle();
}

int CommandPty::open_master() {
  if (ready_ || settings_) return 0;
  PtyPair pty;
  if (const int error = open_pty_master(pty); error != 0) return error;
  auto settings = std::make_unique<SpawnSettings>();
  if (const int error = settings->prepare(pty.slave_name); error != 0) return error;
  pty_ = std::move(pty);
  settings_ = std::move(settings);
  return 0;
}

int CommandPty::settle() {
  if (ready_) return 0;
  if (const int error = open_pty_slave(pty_); error != 0) return error;
  if (::tcgetattr(pty_.slave.get(), &modes_) != 0) return errno;
  // The slave side stays closed between commands: the master's read fails
  // with EIO once a command and everything it started have closed it, which
  // is how its output is known to be complete.
  pty_.slave.reset();
  ready_ = true;
  return 0;
}

void CommandPty::start_ahead() {
  if (ahead_path_.empty() || ahead_.waiting() || ahead_refused_) return;
  // The slave side is set up once the interpreter is on its way, which it
  // is while it loads: it reads and writes nothing before its command.
  ahead_refused_ = open_master() != 0 || ahead_.start(ahead_path_, pty_.slave_name) != 0;
  if (!ahead_refused_ && settle() != 0) {
    ahead_refused_ = true;
    retire();
  }
}

pid_t CommandPty::hand_ahead(const std::string& path, const std::vector<std::string>& args,
                             Fd& done) {
  ahead_refused_ = false;
  if (!ahead_.waiting()) return -1;
  const pid_t pid = ahead_.hand(path, args, done);
  if (pid < 0) retire();
  return pid;
}

void CommandPty::retire() {
  ahead_.stop();
  settings_.reset();
  pty_ = PtyPair{};
  ready_ = false;
}

std::string CommandPty::finish(bool released, bool wrote_input, bool want_unread) {
  if (!ready_) return {};
  Fd slave(::open(pty_.slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (slave.get() < 0) {
    retire();
    return {};
  }
  std::string unread;
  if (wrote_input && want_unread) unread = take_unread_input(slave.get());
  if (!released) {
    retire();
    return unread;
  }
  // Back to what a new pseudo-terminal is: the line discipline of a
  // terminal, open to every opener, nothing queued either way, output
  // flowing, the modes and the size of a new one. Output stopped by the
  // command starts again with TCOON; output stopped by a Ctrl-S typed to it
  // starts again when XON/XOFF control is turned off, which taking its
  // unread keys has done already.
  const bool stopped_by_keys = wrote_input && !want_unread;
  termios no_flow_control = modes_;
  no_flow_control.c_iflag &= ~static_cast<tcflag_t>(IXON);
  termios now{};
  struct winsize size {};
  size.ws_row = kScreenRows;
  size.ws_col = kScreenCols;
  int discipline = -1;
  const bool reset =
      ::ioctl(slave.get(), TIOCGETD, &discipline) == 0 && discipline == N_TTY &&
      ::ioctl(slave.get(), TIOCNXCL) == 0 && ::tcflush(slave.get(), TCIOFLUSH) == 0 &&
      ::tcflow(slave.get(), TCOON) == 0 &&
      (!stopped_by_keys || ::tcsetattr(slave.get(), TCSANOW, &no_flow_control) == 0) &&
      ::tcgetattr(slave.get(), &now) == 0 &&
      ((!stopped_by_keys && same_modes(now, modes_)) ||
       ::tcsetattr(slave.get(), TCSANOW, &modes_) == 0) &&
      ::ioctl(pty_.master.get(), TIOCSWINSZ, &size) == 0;
  if (!reset) retire();
  return unread;
}

void wait_for_pid(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string take_unread_input(int slave) {
  termios modes{};
  if (::tcgetattr(slave, &modes) != 0) return {};

  std::string unread;
  char buffer[kInputQueueBytes];
  if (modes.c_lflag & ICANON) {
    const auto ends_line = [&modes](char byte) {
      const auto is = [byte](cc_t key) {
        return key != _POSIX_VDISABLE && byte == static_cast<char>(key);
      };
      return byte == '\n' || is(modes.c_cc[VEOL]) || is(modes.c_cc[VEOL2]);
    };
    // Every line takes at least its end from the queue: this many reads at most.
    for (int line = 0; line <= kInputQueueBytes; ++line) {
      const ssize_t n = ::read(slave, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;  // no whole line left
      unread.append(buffer, static_cast<std::size_t>(n));
      // A line ended by the end-of-file key comes without it.
      if ((n == 0 || !ends_line(buffer[n - 1])) && modes.c_cc[VEOF] != _POSIX_VDISABLE) {
        unread += static_cast<char>(modes.c_cc[VEOF]);
      }
    }
  }
  termios raw = modes;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(slave, TCSANOW, &raw) == 0) {
    for (;;) {
      const ssize_t n = ::read(slave, buffer, sizeof buffer);
      if (n > 0) {
        unread.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  unread = input_as_typed(std::move(unread), modes);
  return unread;
}

}  // namespace picktune
