// SPDX-License-Identifier: MIT
// Helpers for the interpreter tests: a temporary folder of real files, a
// snapshot of what it holds, and running a real program as a child process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace picktune::test {

namespace fs = std::filesystem;

// A fresh folder under the temporary directory, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "picktune-interp-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = templ;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  const fs::path& path() const { return path_; }

  // Writes a file of `size_bytes` bytes; when `modified` is given, sets its
  // modification time (seconds since the epoch).
  fs::path write(const std::string& name, std::size_t size_bytes = 0,
                 std::optional<std::time_t> modified = std::nullopt) const {
    return write_text(name, std::string(size_bytes, 'x'), modified);
  }

  fs::path write_text(const std::string& name, const std::string& content,
                      std::optional<std::time_t> modified = std::nullopt) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    if (modified) {
      const timespec times[2] = {{*modified, 0}, {*modified, 0}};
      utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    return file;
  }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Name -> content and modification time of every entry of a folder, to show
// that a command left it exactly as it was.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::string state = std::to_string(info.st_mode) + ":" + std::to_string(info.st_mtim.tv_sec) +
                        "." + std::to_string(info.st_mtim.tv_nsec) + ":";
    if (entry.is_regular_file()) {
      state += read_file(entry.path());
    }
    entries[entry.path().filename().string()] = state;
  }
  return entries;
}

// Cuts DOS text into its CR LF lines (a last line without CR LF included).
inline std::vector<std::string> dos_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

struct ProgramRun {
  int status = -1;        // exit status, or 128 + signal
  std::string output;     // standard output and standard error together
  bool finished = false;  // false when the deadline passed and the child was killed
};

// Runs `argv` in `folder` with `environment` added to (or replacing entries
// of) this process's environment, standard input /dev/null, and waits at
// most `deadline_ms`.
// `in_child`, when given, is called in the child just before the program
// is started.
inline ProgramRun run_program(const std::vector<std::string>& argv, const fs::path& folder,
                              const std::map<std::string, std::string>& environment = {},
                              int deadline_ms = 10000, const std::function<void()>& in_child = {}) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    if (chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    for (const auto& [name, value] : environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    if (in_child) in_child();
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{pipe_fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) {
      run.finished = true;
      break;
    }
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return run;
}

// The interpreter of this build.
inline std::string interpreter_path() {
  const char* build = std::getenv("PICKTUNE_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/libexec/picktune/command";
}

// Runs `command /C text` in `folder`, with TZ=UTC so listed times are fixed.
inline ProgramRun run_interpreter(const fs::path& folder, const std::string& text,
                                  std::map<std::string, std::string> environment = {},
                                  int deadline_ms = 10000) {
  environment.try_emplace("TZ", "UTC");
  return run_program({interpreter_path(), "/C", text}, folder, environment, deadline_ms);
}

}  // namespace picktune::test
