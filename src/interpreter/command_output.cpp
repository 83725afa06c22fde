// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/cp437.h"
#include "dos/cp437_text.h"
#include "interpreter/builtins.h"
#include "system/fd.h"
#include "system/write_all.h"

namespace picktune::interpreter {
namespace {

// The hidden file being written, for the signal handler below: a command
// ended by Ctrl-C, a hang-up or a kill leaves no stray file in the folder.
char pending_path[4096];
volatile sig_atomic_t pending = 0;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void remove_pending_and_end(int signal_number) {
  if (pending != 0) {
    unlink(pending_path);
  }
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Removes `path` if one of the signals ends the interpreter before
// finish(). A signal that the interpreter was started ignoring stays ignored.
void remove_on_signal(const std::string& path) {
  if (path.size() >= sizeof pending_path) {
    return;
  }
  std::memcpy(pending_path, path.c_str(), path.size() + 1);
  pending = 1;
  for (const int signal_number : kCleanedSignals) {
    struct sigaction old_action {};
    sigaction(signal_number, nullptr, &old_action);
    if (old_action.sa_handler == SIG_DFL) {
      struct sigaction action {};
      action.sa_handler = remove_pending_and_end;
      sigemptyset(&action.sa_mask);
      sigaction(signal_number, &action, nullptr);
    }
  }
}

void forget_on_signal() { pending = 0; }

// A new hidden name beside `name` for mkostemp: ".NAME.XXXXXX" in the same
// folder, or ".redirect.XXXXXX" when NAME is too long to take a suffix.
std::string temporary_template(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string prefix = folder == "." ? "./" : folder;
  return prefix + "." + (base.size() <= 200 ? base : std::string("redirect")) + ".XXXXXX";
}

// The permission bits a newly created file gets from open(2) with 0666.
mode_t default_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The line the interpreter shows when the file `name` cannot be made or
// written, saying why in words.
std::string failure_message(const std::string& name, int error) {
  const std::string shown = utf8_to_cp437_display(name);
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "Insufficient disk space";
    case EACCES:
    case EPERM:
      return "File creation error - " + shown + ": no write permission in this folder";
    case EROFS:
      return "File creation error - " + shown + ": this folder is read-only";
    case EISDIR:
      return "File creation error - " + shown + " is a folder";
    default:
      return "File creation error - " + shown + ": " + std::strerror(error);
  }
}

}  // namespace

CommandOutput::~CommandOutput() {
  if (to_file_) {
    close(fd_);
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    forget_on_signal();
  }
}

std::string CommandOutput::redirect(const std::string& dos_name, bool append) {
  if (upper_ascii_text(dos_name) == "NUL") {
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      return failure_message(dos_name, errno);
    }
    fd_ = fd;
    to_file_ = true;
    target_ = dos_name;
    return {};
  }
  struct stat existing {};
  const bool exists = lstat(dos_name.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    return failure_message(dos_name, EISDIR);
  }
  const bool regular = exists && S_ISREG(existing.st_mode);
  // mkostemp creates the file with O_EXCL: always a new name, never an
  // existing file and never through a link.
  std::string path = temporary_template(dos_name);
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (!append) {
      unlink(dos_name.c_str());
    }
    return failure_message(dos_name, error);
  }
  remove_on_signal(path);
  fd_ = fd;
  to_file_ = true;
  target_ = dos_name;
  temporary_ = path;
  append_ = append;
  // The file being replaced keeps its permissions; a new one gets the usual.
  fchmod(fd, regular ? existing.st_mode & 0777 : default_file_mode());
  if (append && regular) {
    const int error = copy_existing(dos_name);
    if (error != 0) {
      abandon();
      return failure_message(dos_name, error);
    }
  }
  return {};
}

int CommandOutput::copy_existing(const std::string& name) {
  // Only a regular file is read: never a device or FIFO that would block.
  const Fd existing(open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!existing) {
    return errno;
  }
  struct stat opened {};
  int error = fstat(existing.get(), &opened) != 0 ? errno : S_ISREG(opened.st_mode) ? 0 : EACCES;
  char buffer[65536];
  while (error == 0) {
    const ssize_t got = read(existing.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      error = errno;
    } else if (got == 0) {
      break;
    } else if (!write(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      error = write_error_;
    }
  }
  return error;
}

void CommandOutput::abandon() {
  close(fd_);
  unlink(temporary_.c_str());
  forget_on_signal();
  fd_ = 1;
  to_file_ = false;
  temporary_.clear();
  write_error_ = 0;
}

bool CommandOutput::write(std::string_view cp437) {
  if (write_error_ != 0) {
    return false;
  }
  const std::string shown = to_file_ ? std::string() : cp437_text_to_utf8(cp437);
  std::string_view data = to_file_ ? cp437 : std::string_view(shown);
  if (!write_all(fd_, data)) {
    write_error_ = errno;
    return false;
  }
  return true;
}

bool CommandOutput::line(std::string_view cp437) {
  std::string text(cp437);
  text += "\r\n";
  return write(text);
}

std::string CommandOutput::finish() {
  if (!to_file_) {
    return {};
  }
  int error = write_error_;
  if (close(fd_) != 0 && error == 0 && errno != EINTR) {
    error = errno;
  }
  // From here on the interpreter's own lines go to the terminal.
  fd_ = 1;
  to_file_ = false;
  write_error_ = 0;
  if (temporary_.empty()) {
    return error == 0 ? std::string() : failure_message(target_, error);
  }
  if (error == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlink(temporary_.c_str());
    // An older file of that name would be read as this command's output;
    // appended-to files keep what they held.
    struct stat existing {};
    if (!append_ && lstat(target_.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode)) {
      unlink(target_.c_str());
    }
  }
  temporary_.clear();
  forget_on_signal();
  return error == 0 ? std::string() : failure_message(target_, error);
}

}  // namespace picktune::interpreter
