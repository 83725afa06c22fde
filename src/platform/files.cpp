#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

class PosixBlockFile final : public BlockFile {
 public:
  explicit PosixBlockFile(int fd) : fd_(fd) {}
  ~PosixBlockFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixBlockFile(const PosixBlockFile&) = delete;
  PosixBlockFile& operator=(const PosixBlockFile&) = delete;

  long read(unsigned char* buffer, std::size_t size, FileFailure& failure) override {
    if (fd_ < 0) {
      failure = FileFailure::AccessDenied;
      return -1;
    }
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<long>(got);
      if (errno == EINTR) continue;
      failure = transfer_failure_from_errno(errno);
      return -1;
    }
  }

  FileFailure close() override {
    if (fd_ < 0) return FileFailure::None;
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports EINTR, so it is
    // never retried.
    if (::close(fd) == 0 || errno == EINTR) return FileFailure::None;
    return transfer_failure_from_errno(errno);
  }

 private:
  int fd_ = -1;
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
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; reads
  // are made blocking again right after.
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    failure = open_failure_from_errno(errno, name);
    return nullptr;
  }
  auto file = std::make_unique<PosixBlockFile>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failure = FileFailure::NotFound;
    return nullptr;
  }
  // A directory is not a file to read: refused at open, as access denied.
  if (S_ISDIR(info.st_mode)) {
    failure = FileFailure::AccessDenied;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    failure = FileFailure::NotFound;
    return nullptr;
  }
  return file;
}

}  // namespace picktune
