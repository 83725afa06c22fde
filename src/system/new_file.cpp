// SPDX-License-Identifier: MIT
#include "system/new_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace picktune {
namespace {

// The hidden file being written, for the signal handler below: a program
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

// Has `path` removed if one of the signals ends the program before
// forget_on_signal(); false when another file holds the place. A signal
// whose action is not the default (the program's own handler, or ignored)
// keeps it.
bool remove_on_signal(const std::string& path) {
  if (pending != 0 || path.size() >= sizeof pending_path) {
    return false;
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
  return true;
}

void forget_on_signal() { pending = 0; }

// The folder part of `path` as a path to open ("." for a bare name), and
// the path up to and including its last slash ("" for a bare name).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lead_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six random letters and digits, for a hidden name no one else uses.
std::string random_suffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getentropy(bytes, sizeof bytes) != 0) {
    // No entropy source: the time and the process tell the names apart, and
    // a name taken already is skipped by the caller.
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^
                          (static_cast<unsigned long>(getpid()) << 20) ^ (++counter * 2654435761u);
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mixed);
      mixed = mixed >> 8 | (mixed & 0xFF) << 56;
    }
  }
  std::string suffix;
  for (const unsigned char byte : bytes) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

// A new hidden name beside `path`: ".NAME.XXXXXX" in the same folder, or
// ".new-file.XXXXXX" when NAME is too long to take a suffix.
std::string hidden_name(const std::string& path) {
  const std::string base = base_of(path);
  return lead_of(path) + "." + (base.size() <= 200 ? base : std::string("new-file")) + "." +
         random_suffix();
}

constexpr int kHiddenNameTries = 100;

bool unnamed_files_refused(int error) {
  // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel
  // predates them; EINVAL: some file systems say so that way.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

NameHolds name_holds(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return NameHolds::Nothing;
  if (S_ISREG(info.st_mode)) return NameHolds::RegularFile;
  if (S_ISDIR(info.st_mode)) return NameHolds::Folder;
  if (S_ISLNK(info.st_mode)) return NameHolds::SymbolicLink;
  if (S_ISFIFO(info.st_mode)) return NameHolds::Fifo;
  if (S_ISSOCK(info.st_mode)) return NameHolds::Socket;
  return NameHolds::Device;
}

const char* name_holds_words(NameHolds what) {
  switch (what) {
    case NameHolds::Nothing:
      return "nothing";
    case NameHolds::RegularFile:
      return "a regular file";
    case NameHolds::Folder:
      return "a folder";
    case NameHolds::SymbolicLink:
      return "a symbolic link";
    case NameHolds::Fifo:
      return "a FIFO";
    case NameHolds::Device:
      return "a device";
    case NameHolds::Socket:
      return "a socket";
  }
  return "something else";
}

NewFile::~NewFile() { discard(); }

int NewFile::create(const std::string& path, Replaces replaces, Naming naming) {
  discard();
  path_ = path;
  struct stat existing {};
  const bool exists = lstat(path.c_str(), &existing) == 0;
  holds_ = exists ? name_holds(path) : NameHolds::Nothing;
  if (base_of(path).empty() || holds_ == NameHolds::Folder) return EISDIR;
  if (replaces == Replaces::OnlyARegularFile && holds_ != NameHolds::Nothing &&
      holds_ != NameHolds::RegularFile) {
    return EEXIST;
  }
  // 0666 less the umask, as for any new file.
  constexpr mode_t kNewFileMode = 0666;
  if (naming == Naming::UnnamedWherePossible) {
    const int fd = open(folder_of(path).c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && !unnamed_files_refused(errno)) return errno;
    if (fd >= 0) {
      // The file is given its name through /proc at the end; without /proc
      // it would have none, so it gets a hidden name from the start.
      char proc_path[32];
      std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
      if (access(proc_path, F_OK) == 0) {
        fd_ = fd;
      } else {
        close(fd);
      }
    }
  }
  for (int tries = 0; fd_ < 0 && tries < kHiddenNameTries; ++tries) {
    // O_EXCL: always a new file, never an existing one and never through a link.
    std::string name = hidden_name(path);
    const int fd =
        open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    fd_ = fd;
    hidden_ = std::move(name);
    guarded_ = remove_on_signal(hidden_);
  }
  if (fd_ < 0) return EEXIST;
  // The file being replaced keeps its permissions.
  if (holds_ == NameHolds::RegularFile) fchmod(fd_, existing.st_mode & 0777);
  return 0;
}

int NewFile::link_unnamed(const std::string& name) const {
  char proc_path[32];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd_);
  if (linkat(AT_FDCWD, proc_path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error = errno;
  // Where /proc cannot name the file, a program with the right to may link
  // the descriptor itself.
  if (error == ENOENT && linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return error;
}

int NewFile::commit() {
  if (fd_ < 0) return EBADF;
  if (hidden_.empty()) {
    // A name that is free takes the file at once; one that holds something
    // gets it through a hidden name and a rename, which replaces only the name.
    int error = link_unnamed(path_);
    if (error == 0) {
      error = close(std::exchange(fd_, -1)) == 0 || errno == EINTR ? 0 : errno;
      if (error != 0) unlink(path_.c_str());
      return error;
    }
    for (int tries = 0; error == EEXIST && tries < kHiddenNameTries; ++tries) {
      std::string name = hidden_name(path_);
      error = link_unnamed(name);
      if (error == 0) {
        hidden_ = std::move(name);
        guarded_ = remove_on_signal(hidden_);
      }
    }
    if (error != 0) {
      discard();
      return error;
    }
  }
  int error = close(std::exchange(fd_, -1)) == 0 || errno == EINTR ? 0 : errno;
  if (error == 0 && rename(hidden_.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) unlink(hidden_.c_str());
  hidden_.clear();
  if (std::exchange(guarded_, false)) forget_on_signal();
  return error;
}

void NewFile::discard() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
  if (!hidden_.empty()) {
    unlink(hidden_.c_str());
    hidden_.clear();
  }
  if (std::exchange(guarded_, false)) forget_on_signal();
}

}  // namespace picktune
