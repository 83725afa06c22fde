// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "system/fd.h"

namespace picktune {

namespace {

// The refusal kind for an errno value of read(2) or close(2): a lock is a
// sharing violation, anything else (a directory, an I/O error) an access
// refusal.
FileFailure transfer_failure_from_errno(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK || error == ETXTBSY) {
    return FileFailure::SharingViolation;
  }
  return FileFailure::AccessDenied;
}

// The directory part of `name`: "." for a bare name, "/" for a name just
// below the root.
std::string parent_directory(const std::string& name) {
  std::string::size_type end = name.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  const std::string::size_type slash = name.find_last_of('/', end);
  if (slash == std::string::npos) return ".";
  end = name.find_last_not_of('/', slash);
  if (end == std::string::npos) return "/";
  return name.substr(0, end + 1);
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A file read in large pieces and handed out in the blocks asked for: a
// listing of a few hundred songs is one read from the system, not one for
// every 512 bytes. A block gets what the system's read gave, and an error
// comes when the bytes read before it are used up, as it would with small
// reads.
class PosixBlockFile final : public BlockFile {
 public:
  explicit PosixBlockFile(int fd) : fd_(fd) {}

  long read(unsigned char* buffer, std::size_t size, FileFailure& failure) override {
    if (!fd_) {
      failure = FileFailure::AccessDenied;
      return -1;
    }
    if (next_ == ahead_.size()) {
      if (const long got = read_ahead(failure); got <= 0) return got;
    }
    const std::size_t given = std::min(size, ahead_.size() - next_);
    std::memcpy(buffer, ahead_.data() + next_, given);
    next_ += given;
    return static_cast<long>(given);
  }

  FileFailure close() override {
    ahead_ = {};
    next_ = 0;
    if (!fd_) return FileFailure::None;
    const int fd = fd_.release();
    // Linux releases the descriptor even when close reports EINTR, so it is
    // never retried.
    if (::close(fd) == 0 || errno == EINTR) return FileFailure::None;
    return transfer_failure_from_errno(errno);
  }

 private:
  static constexpr std::size_t kReadAhead = 32768;

  // Refills the bytes read ahead: their count, 0 at the end of the file, -1
  // for a refused read.
  long read_ahead(FileFailure& failure) {
    ahead_.resize(kReadAhead);
    next_ = 0;
    for (;;) {
      const ssize_t got = ::read(fd_.get(), ahead_.data(), ahead_.size());
      if (got >= 0) {
        ahead_.resize(static_cast<std::size_t>(got));
        return static_cast<long>(got);
      }
      if (errno == EINTR) continue;
      ahead_.clear();
      failure = transfer_failure_from_errno(errno);
      return -1;
    }
  }

  Fd fd_;
  std::vector<unsigned char> ahead_;  // bytes read from the file, not yet handed out
  std::size_t next_ = 0;              // the next of them to hand out
};

}  // namespace

FileFailure open_failure_from_errno(int error, const std::string& name) {
  switch (error) {
    case ENOTDIR:
      return FileFailure::PathNotFound;
    case ENOENT:
      return is_directory(parent_directory(name)) ? FileFailure::NotFound
                                                  : FileFailure::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP:  // with O_NOFOLLOW: the name is a link
      return FileFailure::AccessDenied;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETXTBSY:
      return FileFailure::SharingViolation;
    default:
      return FileFailure::NotFound;
  }
}

std::unique_ptr<BlockFile> PosixFileSystem::open_for_reading(const std::string& name,
                                                             FileFailure& failure) {
  failure = FileFailure::None;
  // A NUL byte would cut the name short and name another file.
  if (name.empty() || name.find('\0') != std::string::npos) {
    failure = FileFailure::NotFound;
    return nullptr;
  }
  // Only a regular file is a listing. A link, FIFO, device or socket under
  // the name is refused as an access refusal: looked at first without
  // opening it (opening a device can act on it), then checked again on the
  // descriptor, so a name swapped in between is refused too. O_NOFOLLOW
  // keeps the open off links, O_NONBLOCK and O_NOCTTY keep it from waiting
  // on a FIFO or taking a terminal; reads of a regular file never wait.
  struct stat info {};
  if (::lstat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    failure = FileFailure::AccessDenied;
    return nullptr;
  }
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    failure = open_failure_from_errno(errno, name);
    return nullptr;
  }
  auto file = std::make_unique<PosixBlockFile>(fd);
  if (::fstat(fd, &info) != 0) {
    failure = FileFailure::NotFound;
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    failure = FileFailure::AccessDenied;
    return nullptr;
  }
  return file;
}

}  // namespace picktune
