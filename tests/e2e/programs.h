// SPDX-License-Identifier: MIT
// Running a program to its end with no terminal, for the tests of the
// installed and packaged picktune: its output and error kept in files, a
// deadline of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/harness.h"

extern char** environ;

namespace picktune::e2e {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Finished {
  bool ended = false;  // false: still running at the deadline (then killed)
  int status = -1;     // the exit status, or 128 + the signal
  std::string out;
  std::string err;
};

// Runs `argv` (looked up on PATH) with no input, in `working_dir` (empty: the
// test's), its standard output and error into files of `dir`, and waits for
// it to end until `timeout`; at the deadline it is killed with every process
// it started.
inline Finished run_program(const std::vector<std::string>& argv, const ScratchDir& dir,
                            const std::filesystem::path& working_dir = {},
                            milliseconds timeout = kDefaultTimeout) {
  const std::filesystem::path out = dir.path() / "stdout";
  const std::filesystem::path err = dir.path() / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  Finished finished;
  if (spawned != 0) {
    finished.err = "cannot start " + argv[0];
    return finished;
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd ended{pidfd, POLLIN, 0};
  finished.ended = pidfd >= 0 && ::poll(&ended, 1, static_cast<int>(timeout.count())) == 1;
  if (!finished.ended) ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (pidfd >= 0) ::close(pidfd);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  finished.out = read_file(out);
  finished.err = read_file(err);
  return finished;
}

// The source tree of the build: $PICKTUNE_SOURCE_DIR, else the one compiled in.
inline std::filesystem::path source_dir() {
  if (const char* dir = std::getenv("PICKTUNE_SOURCE_DIR")) return dir;
  return PICKTUNE_TEST_SOURCE_DIR;
}

}  // namespace picktune::e2e
