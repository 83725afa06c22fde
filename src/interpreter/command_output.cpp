// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/cp437.h"
#include "dos/cp437_text.h"
#include "interpreter/builtins.h"
#include "system/fd.h"
#include "system/new_file.h"
#include "system/write_all.h"

namespace picktune::interpreter {
namespace {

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
  if (to_file_ && file_.fd() < 0) {  // NUL
    close(fd_);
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
  // Links, FIFOs and devices under the name give way to the new file.
  const int error = file_.create(dos_name, Replaces::AnythingButAFolder);
  if (error != 0) {
    if (!append && error != EISDIR) {
      unlink(dos_name.c_str());
    }
    return failure_message(dos_name, error);
  }
  const bool regular = file_.holds() == NameHolds::RegularFile;
  fd_ = file_.fd();
  to_file_ = true;
  target_ = dos_name;
  append_ = append;
  if (append && regular) {
    const int copy_error = copy_existing(dos_name);
    if (copy_error != 0) {
      abandon();
      return failure_message(dos_name, copy_error);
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
  file_.discard();
  fd_ = 1;
  to_file_ = false;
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
  const int fd = fd_;
  // From here on the interpreter's own lines go to the terminal.
  fd_ = 1;
  to_file_ = false;
  write_error_ = 0;
  if (file_.fd() < 0) {  // NUL
    if (close(fd) != 0 && error == 0 && errno != EINTR) {
      error = errno;
    }
    return error == 0 ? std::string() : failure_message(target_, error);
  }
  if (error != 0) {
    file_.discard();
  } else {
    error = file_.commit();
  }
  if (error != 0) {
    // An older file of that name would be read as this command's output;
    // appended-to files keep what they held.
    struct stat existing {};
    if (!append_ && lstat(target_.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode)) {
      unlink(target_.c_str());
    }
  }
  return error == 0 ? std::string() : failure_message(target_, error);
}

}  // namespace picktune::interpreter
