#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dosnames/cp437_text.h"
#include "interpreter/builtins.h"

namespace picktune {

CommandOutput::~CommandOutput() {
  if (to_file_) {
    close(fd_);
  }
}

bool CommandOutput::redirect(const std::string& dos_name, bool append) {
  const std::string path = upper_ascii_text(dos_name) == "NUL" ? "/dev/null" : dos_name;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    return false;
  }
  fd_ = fd;
  to_file_ = true;
  return true;
}

bool CommandOutput::write(std::string_view cp437) {
  const std::string shown = to_file_ ? std::string() : cp437_to_utf8(cp437);
  std::string_view data = to_file_ ? cp437 : std::string_view(shown);
  while (!data.empty()) {
    const ssize_t written = ::write(fd_, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool CommandOutput::line(std::string_view cp437) {
  std::string text(cp437);
  text += "\r\n";
  return write(text);
}

}  // namespace picktune
