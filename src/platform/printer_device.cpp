// SPDX-License-Identifier: MIT
#include "platform/printer_device.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

extern char** environ;

#include "system/fd.h"
#include "system/program_paths.h"
#include "system/write_all.h"

namespace picktune {

namespace {

// Finds an executable on PATH; "" when there is none.
std::string find_on_path(const std::string& name) {
  for (const std::string& folder : path_folders()) {
    const std::string candidate = folder + "/" + name;
    if (is_executable_file(candidate)) return candidate;
  }
  return "";
}

// Starts `argv` with its standard input reading from a new pipe; returns the
// pipe's write end, or none.
Fd spawn_reader(const std::vector<std::string>& argv, int& pid_out) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fd();
  const Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, read_end.get(), 0);
  // The printer's own output must not land on the menu's screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return Fd();
  pid_out = pid;
  return write_end;
}

}  // namespace

PrinterDevice::PrinterDevice(std::string setting) : setting_(std::move(setting)) {}

PrinterDevice::~PrinterDevice() {
  fd_.reset();  // the spooler sees the end of its input, then ends
  if (child_pid_ > 0) {
    int status = 0;
    ::waitpid(child_pid_, &status, 0);
  }
}

bool PrinterDevice::open() {
  tried_ = true;
  // A spooler that went away must fail the write, not end the program.
  ::signal(SIGPIPE, SIG_IGN);
  if (!setting_.empty() && setting_[0] == '|') {
    fd_ = spawn_reader({"/bin/sh", "-c", setting_.substr(1)}, child_pid_);
  } else if (!setting_.empty()) {
    // A file, a device or a FIFO, appended to as a printer is. The open does
    // not wait: a FIFO that no program reads is no printer, not a hang.
    fd_.reset(::open(setting_.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (fd_) ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
  } else {
    const std::string lp = find_on_path("lp");
    if (!lp.empty()) fd_ = spawn_reader({lp}, child_pid_);
  }
  return static_cast<bool>(fd_);
}

PrinterFailure PrinterDevice::write(std::uint8_t byte) {
  if (!fd_) {
    if (tried_ || !open()) return PrinterFailure::NoPrinter;
  }
  const char text = static_cast<char>(byte);
  return write_all(fd_.get(), std::string_view(&text, 1)) ? PrinterFailure::None
                                                          : PrinterFailure::WriteRefused;
}

}  // namespace picktune
