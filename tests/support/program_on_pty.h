// SPDX-License-Identifier: MIT
// A real program on a pseudo-terminal of its own, for the end-to-end tests
// and the benchmarks: the environment and argument vectors, the start (the
// slave side its controlling terminal and standard streams, signals at their
// defaults), reading the master side, typing, and the program's end. What
// the output means is the caller's (usually a TerminalEmulator's). No
// googletest here: the benchmarks use it.
//
// Nothing here sleeps for a fixed time: every wait polls the master side or
// the process until something happens or a deadline passes.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace picktune::test {

// How the program's environment is made from this one's.
struct EnvironmentChanges {
  // Start from this process's environment (else from an empty one).
  bool inherit = true;
  // Variables removed, then variables set (each replacing any earlier value),
  // then removed again: TERM and the locale are usually among the first two.
  std::vector<std::string> unset_first;
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
};

// The environment as NAME=value entries.
std::vector<std::string> program_environment(const EnvironmentChanges& changes);

// Pointers to the strings' characters, ended by a null pointer, for exec.
std::vector<char*> exec_vector(std::vector<std::string>& strings);

struct ExitStatus {
  bool exited = false;  // ended through exit(): `code` holds its status
  int code = -1;
  int signal = 0;  // ended by this signal when not `exited`
};

struct ProgramStart {
  // The program and its arguments; argv[0] is the path to run (looked up on
  // PATH when it holds no slash).
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  // The program's working directory; empty keeps this one's.
  std::filesystem::path working_dir;
  int rows = 25;
  int cols = 80;
  // Started with posix_spawn (a new session, the slave opened by name as its
  // controlling terminal and standard streams, signals at their defaults),
  // as the menu starts a command, rather than fork and login_tty; argv[0]
  // must then be a path.
  bool spawn = false;
};

class ProgramOnPty {
 public:
  // Receives the program's output as it is read.
  using Sink = std::function<void(std::string_view)>;

  // Starts the program; throws std::runtime_error when it cannot be started
  // (the exec's own error among them).
  ProgramOnPty(ProgramStart start, Sink sink);
  // Kills the program (SIGKILL) if it still runs.
  ~ProgramOnPty();
  ProgramOnPty(const ProgramOnPty&) = delete;
  ProgramOnPty& operator=(const ProgramOnPty&) = delete;

  // Reads one buffer of output into the sink; false when nothing was there
  // or the program's side is closed.
  bool read_some();
  // Reads everything available now; false once the program's side is closed.
  bool read_available();
  // Waits up to `timeout` for output (without reading it).
  void poll_output(std::chrono::milliseconds timeout) const;
  // Every holder of the slave side has closed it.
  bool closed() const { return closed_; }

  // Writes bytes to the program as typed keys; while the program is not
  // reading them, `blocked` runs (to read its output meanwhile) until
  // `deadline`. Returns the errno of a failed write, else 0.
  int type(std::string_view bytes, std::chrono::steady_clock::time_point deadline,
           const std::function<void()>& blocked);

  // Whether the program has ended (reaping it, waiting as `waitpid_options`
  // say).
  bool reap(int waitpid_options);
  // Waits until the program has ended and its last output is read; nullopt
  // when it still runs at the deadline.
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout);
  const std::optional<ExitStatus>& exit_status() const { return exit_status_; }

  void send_signal(int signal);
  pid_t pid() const { return pid_; }
  int master_fd() const { return master_fd_; }
  // The moment the start began: just before the pseudo-terminal was made.
  std::chrono::steady_clock::time_point started() const { return started_; }
  // The terminal's foreground process group.
  pid_t foreground_group() const;
  // The pseudo-terminal's modes as the program found them, and as they are now.
  const termios& initial_termios() const { return initial_termios_; }
  termios current_termios() const;

 private:
  // Starts the program with posix_spawn on the slave named `slave_name`.
  void spawn_program(const ProgramStart& start, const char* slave_name, char* const argv[],
                     char* const envp[]);

  Sink sink_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  int master_fd_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool closed_ = false;
  std::optional<ExitStatus> exit_status_;
  termios initial_termios_{};
};

// A program's path in the build tree: $PICKTUNE_BUILD_DIR/`relative` (for
// example "picktune" or "libexec/picktune/command").
std::string build_path(std::string_view relative);

// The state letter of process `pid` as /proc shows it ('T' while stopped),
// or 0 when there is no such process.
char process_state(pid_t pid);

// The processes working in `folder` whose argument vector ends with the
// bytes `args_end` (each argument ends with a NUL), alive: neither gone nor
// ended and waiting to be reaped.
std::vector<pid_t> live_processes(const std::filesystem::path& folder, std::string_view args_end);

}  // namespace picktune::test
