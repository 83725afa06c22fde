// SPDX-License-Identifier: MIT
#include "support/program_on_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Runs a program as the session leader of a new pseudo-terminal, hands its output to a sink and
// collects its exit status. The constructor opens the terminal and starts the program by
// posix_spawn or by fork and exec, as the caller chooses, and throws when the start fails.
// Afterwards the master descriptor carries output, typed bytes and terminal modes, while the
// process id serves for signals and waiting. Two facts steer the rest: whether the slave side has
// closed, and the exit status once reaped. The free functions prepare arguments and environment
// and look up processes in /proc.
extern char** environ;

namespace picktune::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// In the forked child: the pseudo-terminal becomes the controlling terminal
// and the standard streams, then the program runs. An exec failure's errno
// goes down the status pipe.
[[noreturn]] void exec_child(int slave_fd, int status_fd, const std::filesystem::path& working_dir,
                             char* const argv[], char* const envp[]) {
  int error = 0;
  if (::login_tty(slave_fd) != 0) {
    error = errno;
  } else if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) {
    error = errno;
  } else {
    // Ignored signals and the signal mask survive an exec, so both are reset here; otherwise the
    // program would inherit whatever the test runner ignores or blocks. The loop's calls for
    // SIGKILL and SIGSTOP fail harmlessly.
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &deflt, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(argv[0], argv, envp);
    // execvpe returns only on failure.
    error = errno;
  }
  ssize_t ignored = ::write(status_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

// Builds the list in a fixed order: inherited entries, removals, settings, then final removals. A
// name in both `set` and `unset` therefore ends up absent, while one in `unset_first` and `set`
// ends up set. With `inherit` false the list starts empty.
std::vector<std::string> program_environment(const EnvironmentChanges& changes) {
  std::vector<std::string> env;
  if (changes.inherit) {
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  }
  auto unset = [&env](std::string_view name) {
    std::erase_if(env, [name](const std::string& entry) {
      // The size test keeps the index below in range, and the '=' test demands the whole name:
      // removing "TERM" drops "TERM=xterm" but keeps "TERMINFO=/x".
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
  };
  for (const std::string& name : changes.unset_first) unset(name);
  for (const auto& [name, value] : changes.set) {
    // An earlier entry of that name goes first, so the list holds no duplicate and a later setting
    // of the same name wins.
    unset(name);
    env.push_back(name + "=" + value);
  }
  for (const std::string& name : changes.unset) unset(name);
  return env;
}

// The pointers lead into the strings themselves, closed by the null that exec expects. The strings
// must outlive the result and stay unchanged while it is in use.
std::vector<char*> exec_vector(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// ---------------------------------------------------------------------------
// Starting and ending
// ---------------------------------------------------------------------------

ProgramOnPty::ProgramOnPty(ProgramStart start, Sink sink) : sink_(std::move(sink)) {
  if (start.argv.empty()) throw std::runtime_error("no program given");

  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(start.rows);
  size.ws_col = static_cast<unsigned short>(start.cols);
  int slave_fd = -1;
  char slave_name[128] = {};
  if (::openpty(&master_fd_, &slave_fd, slave_name, nullptr, &size) != 0) {
    throw std::runtime_error(errno_text("openpty"));
  }
  ::fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_fd_, F_SETFL, ::fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  // On Linux the master reads and sets the slave's modes.
  ::tcgetattr(master_fd_, &initial_termios_);

  // `start` was taken by value, so these pointers stay good until the constructor ends, by which
  // time the program has been started or the start has failed.
  const std::vector<char*> argv = exec_vector(start.argv);
  const std::vector<char*> envp = exec_vector(start.environment);
  if (start.spawn) {
    ::fcntl(slave_fd, F_SETFD, FD_CLOEXEC);
    // The destructor does not run for an object whose constructor throws, so each failure path
    // here closes the descriptors by hand.
    try {
      spawn_program(start, slave_name, argv.data(), envp.data());
    } catch (...) {
      ::close(slave_fd);
      ::close(master_fd_);
      throw;
    }
    ::close(slave_fd);
    // Yields -1 where the kernel has no pidfd_open; wait_exit then falls back to looking at short
    // intervals.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    return;
  }
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    // The text is made before the closes, which may change errno.
    const std::string error = errno_text("pipe2");
    ::close(slave_fd);
    ::close(master_fd_);
    throw std::runtime_error(error);
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    const std::string error = errno_text("fork");
    ::close(slave_fd);
    ::close(master_fd_);
    ::close(status_pipe[0]);
    ::close(status_pipe[1]);
    throw std::runtime_error(error);
  }
  if (pid_ == 0) exec_child(slave_fd, status_pipe[1], start.working_dir, argv.data(), envp.data());

  ::close(slave_fd);
  ::close(status_pipe[1]);
  // The parent's copies are closed by now. An open slave here would keep the master from ever
  // reporting the end of output, and an open write end would keep the read below waiting after a
  // successful exec.
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(status_pipe[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(status_pipe[0]);
  // A whole int means the child failed before or at the exec, and it is reaped here. A successful
  // exec closes the close-on-exec pipe unwritten, so the read gives 0.
  if (n == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(pid_, nullptr, 0);
    ::close(master_fd_);
    throw std::runtime_error("cannot start " + start.argv[0] + ": " + std::strerror(error));
  }
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

// Unlike the fork path, posix_spawn does not search PATH: argv[0] must be a path to the program.
void ProgramOnPty::spawn_program(const ProgramStart& start, const char* slave_name,
                                 char* const argv[], char* const envp[]) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t every;
  ::sigfillset(&every);
  sigset_t none;
  ::sigemptyset(&none);
  // The signal sets below take effect only through these flags, and the new session is what lets
  // the opened slave become the controlling terminal.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigdefault(&attributes, &every);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!start.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, start.working_dir.c_str());
  }
  // Opened by the session leader without O_NOCTTY: its controlling terminal.
  posix_spawn_file_actions_addopen(&actions, 0, slave_name, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  const int error = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    // A failed spawn leaves the pid unspecified.
    pid_ = -1;
    throw std::runtime_error("cannot start " + start.argv[0] + ": " + std::strerror(error));
  }
}

ProgramOnPty::~ProgramOnPty() {
  // Once reaped, the pid may belong to another process, so it is killed only while no status is
  // stored. SIGKILL cannot be caught or ignored, so the wait ends.
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  if (master_fd_ >= 0) ::close(master_fd_);
}

// Returns true once the status is known, and keeps it because a child can be waited for only once.
// With WNOHANG, waitpid gives 0 for a program still running, which returns false here.
bool ProgramOnPty::reap(int waitpid_options) {
  if (exit_status_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(pid_, &status, waitpid_options);
  } while (done < 0 && errno == EINTR);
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

// Returns nothing at the timeout and leaves the program running, so the caller may wait again. A
// program that has already ended is noticed even with a timeout of 0.
std::optional<ExitStatus> ProgramOnPty::wait_exit(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!reap(WNOHANG)) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Output is read while waiting, since a program blocked on a full terminal would never exit.
    read_available();
    std::vector<pollfd> fds;
    if (pidfd_ >= 0) fds.push_back({pidfd_, POLLIN, 0});
    // A closed terminal is left out: poll would report its hang-up at once, and the loop would
    // spin.
    if (!closed_) fds.push_back({master_fd_, POLLIN, 0});
    // Without a process handle, look again every 10 ms.
    const int slice = pidfd_ < 0 ? std::min<int>(10, static_cast<int>(left.count()))
                                 : static_cast<int>(left.count());
    ::poll(fds.data(), fds.size(), slice);
  }
  // The program's last output (its terminal restore among it) is in the
  // pseudo-terminal; read it to the end, or briefly if another process still
  // holds the terminal open.
  const auto drain_deadline = Clock::now() + milliseconds(500);
  while (read_available() && Clock::now() < drain_deadline) {
    pollfd fd{master_fd_, POLLIN, 0};
    // 50 ms of silence also ends the drain.
    if (::poll(&fd, 1, 50) == 0) break;
  }
  return exit_status_;
}

// ---------------------------------------------------------------------------
// Reading, typing, signals
// ---------------------------------------------------------------------------

bool ProgramOnPty::read_some() {
  // False means either nothing to read now or the end of output; `closed_` tells them apart.
  if (closed_) return false;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
    if (n > 0) {
      // The view points into the local buffer, so the sink must copy what it wants to keep.
      sink_(std::string_view(buffer, static_cast<std::size_t>(n)));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    closed_ = true;  // EIO: every holder of the slave side has closed it
    return false;
  }
}

bool ProgramOnPty::read_available() {
  while (read_some()) {
  }
  return !closed_;
}

// Only waits; the bytes stay in the terminal until one of the read methods takes them.
void ProgramOnPty::poll_output(milliseconds timeout) const {
  pollfd fd{master_fd_, POLLIN, 0};
  ::poll(&fd, 1, static_cast<int>(timeout.count()));
}

// Returns 0 when all bytes are written, otherwise an errno value. A write may take part of the
// text: if 4 of 10 bytes fit, the next turn offers the other 6.
int ProgramOnPty::type(std::string_view bytes, Clock::time_point deadline,
                       const std::function<void()>& blocked) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
      // The terminal accepts no more at present; the callback is the caller's chance to read
      // output or wait before the next try.
      if (blocked) blocked();
      continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

void ProgramOnPty::send_signal(int signal) {
  if (pid_ > 0 && !exit_status_) ::kill(pid_, signal);
}

// Asked through the master, Linux answers for the slave's side, even though it is not the caller's
// controlling terminal.
pid_t ProgramOnPty::foreground_group() const { return ::tcgetpgrp(master_fd_); }

termios ProgramOnPty::current_termios() const {
  termios modes{};
  ::tcgetattr(master_fd_, &modes);
  return modes;
}

std::string build_path(std::string_view relative) {
  const char* dir = std::getenv("PICKTUNE_BUILD_DIR");
  std::filesystem::path base = dir != nullptr ? dir : ".";
  return (base / relative).string();
}

char process_state(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(file, stat);
  // The command's name, in parentheses, may hold any character: the state
  // follows the last parenthesis.
  const std::size_t end = stat.rfind(')');
  // For "42 (a) b) S 1" the last parenthesis is the one after "b", and two places on stands 'S'.
  // An unreadable file leaves the text empty and gives 0.
  return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 0;
}

// Finds processes by working directory and the end of their command line. `folder` must be written
// as the kernel gives it, absolute and with symlinks resolved. Arguments in cmdline each end in a
// NUL byte, so `args_end` has to contain those bytes too.
std::vector<pid_t> live_processes(const std::filesystem::path& folder, std::string_view args_end) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    // A process that has gone, or whose link may not be read, gives an empty path and is passed
    // over.
    if (std::filesystem::read_symlink(entry.path() / "cwd", gone) != folder) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    if (!args.ends_with(args_end)) continue;
    const pid_t pid = std::stoi(name);
    const char state = process_state(pid);
    // The process may have ended since its command line was read; a zombie does not count as live.
    if (state != 0 && state != 'Z') found.push_back(pid);
  }
  return found;
}

}  // namespace picktune::test
