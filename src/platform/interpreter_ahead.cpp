// SPDX-License-Identifier: MIT
#include "platform/interpreter_ahead.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/pty_process.h"

extern char** environ;

namespace picktune {
namespace {

// The descriptor the waiting interpreter reads its arguments from.
constexpr int kArgumentSocket = 3;
// Less than any one argument or argument vector the system takes.
constexpr std::size_t kMostHandedBytes = 64 * 1024;

// Sends all of `message`; false when the receiver has gone.
bool send_all(int socket, const std::string& message) {
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

InterpreterAhead::InterpreterAhead(InterpreterAhead&& other) noexcept
    : path_(std::move(other.path_)),
      pid_(std::exchange(other.pid_, -1)),
      socket_(std::move(other.socket_)),
      process_(std::move(other.process_)) {}

InterpreterAhead& InterpreterAhead::operator=(InterpreterAhead&& other) noexcept {
  if (this != &other) {
    stop();
    path_ = std::move(other.path_);
    pid_ = std::exchange(other.pid_, -1);
    socket_ = std::move(other.socket_);
    process_ = std::move(other.process_);
  }
  return *this;
}

int InterpreterAhead::start(const std::string& path, const std::string& slave_name) {
  if (waiting()) return 0;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  Fd ours(ends[0]);
  Fd theirs(ends[1]);
  // A descriptor the start puts the terminal or the socket itself on (the
  // program was started with a standard stream closed) is moved out of
  // their way.
  if (theirs.get() <= kArgumentSocket) {
    const int moved = ::fcntl(theirs.get(), F_DUPFD_CLOEXEC, kArgumentSocket + 1);
    if (moved < 0) return errno;
    theirs.reset(moved);
  }
  SpawnSettings settings;
  if (const int error = settings.prepare(slave_name, theirs.get(), kArgumentSocket); error != 0) {
    return error;
  }
  char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("/W"), nullptr};
  pid_t pid = -1;
  if (const int error = ::posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(),
                                      argv, environ);
      error != 0) {
    return error;
  }
  path_ = path;
  pid_ = pid;
  socket_ = std::move(ours);
  // Its handle names this process only, also once it has ended: a signal
  // through it cannot reach another that took its number.
  process_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  return 0;
}

bool InterpreterAhead::ended() const {
  if (process_) {
    pollfd ready{process_.get(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
  }
  return ::kill(pid_, 0) != 0 && errno == ESRCH;
}

pid_t InterpreterAhead::hand(const std::string& path, const std::vector<std::string>& args,
                             Fd& done) {
  if (!waiting() || path != path_) return -1;
  // One that has ended meanwhile (killed from outside) cannot take it.
  if (ended()) {
    stop();
    return -1;
  }
  std::string message;
  for (const std::string& arg : args) {
    message.append(arg.c_str());
    message += '\0';
  }
  // Arguments the system might refuse are left to a start, which says so.
  if (message.size() > kMostHandedBytes) return -1;
  if (!send_all(socket_.get(), message) || ::shutdown(socket_.get(), SHUT_WR) != 0) {
    stop();
    return -1;
  }
  done = std::move(socket_);
  process_.reset();
  return std::exchange(pid_, -1);
}

void InterpreterAhead::stop() {
  if (!waiting()) return;
  socket_.reset();
  if (process_) {
    ::syscall(SYS_pidfd_send_signal, process_.get(), SIGKILL, nullptr, 0);
  } else {
    ::kill(pid_, SIGKILL);
  }
  process_.reset();
  wait_for_pid(std::exchange(pid_, -1));
}

}  // namespace picktune
