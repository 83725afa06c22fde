// SPDX-License-Identifier: MIT
// Written with the system's own calls: the menu program links no file-system
// library of the C++ run-time (and with it the run-time's locale machinery),
// which every start of the menu would load and relocate, for a copy made once.
#include "platform/demo_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "system/fd.h"
#include "system/new_file.h"
#include "system/write_all.h"

namespace picktune {

namespace {

bool is_absolute_setting(const char* value) { return value && value[0] == '/'; }

// Whether `path` is a folder (or a link to one).
bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `path` without its last name ("/a/b/c" gives "/a/b").
std::string parent_of(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  end = path.find_last_of('/', end);
  if (end == std::string::npos) return ".";
  end = path.find_last_not_of('/', end);
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

// Creates `path` and its missing parents; 0, or the errno of the failure (a
// file where a folder should be is ENOTDIR, as for its own path).
int make_path(const std::string& path) {
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0777) != 0) {
      const int error = errno;
      if (error != EEXIST) return error;
      if (!is_folder(part)) return at == std::string::npos ? EEXIST : ENOTDIR;
    }
    if (at == std::string::npos) return 0;
  }
}

// Creates `path` and its missing parents; the data folder itself, when it is
// new, is private to the user as the XDG base directory rules ask. 0, or the
// errno of the failure.
int make_folders(const std::string& path, const std::string& data_home) {
  struct stat info {};
  if (::stat(data_home.c_str(), &info) != 0) {
    if (errno != ENOENT) return errno;
    if (const int error = make_path(data_home); error != 0) return error;
    // The folder just made, not whatever a link under its name leads to.
    const Fd made(::open(data_home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made) ::fchmod(made.get(), 0700);
  }
  if (is_folder(path)) return 0;
  return make_path(path);
}

// Copies the regular file `from` to the new file `to`, with its permissions;
// 0, or the errno of the failure.
int copy_file(const std::string& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return errno;
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  NewFile out;
  if (const int error = out.create(to, Replaces::OnlyARegularFile); error != 0) return error;
  if (::fchmod(out.fd(), info.st_mode & 07777) != 0) return errno;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (!write_all(out.fd(), std::string_view(buffer, static_cast<std::size_t>(got)))) {
      return errno != 0 ? errno : EIO;
    }
  }
  return out.commit();
}

// Removes the staging folder `folder` with the files `names` in it.
void remove_staging(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) ::unlink((folder + "/" + name).c_str());
  ::rmdir(folder.c_str());
}

}  // namespace

std::string demo_folder_path() {
  std::string data_home;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (is_absolute_setting(xdg)) {
    data_home = xdg;
  } else if (is_absolute_setting(home)) {
    data_home = std::string(home) + "/.local/share";
  } else {
    return "";
  }
  return data_home + "/picktune/songs";
}

std::optional<std::string> prepare_demo_folder(const std::string& source, std::string& error) {
  const std::string target = demo_folder_path();
  if (target.empty()) {
    error = "picktune: --demo needs HOME or XDG_DATA_HOME set to an absolute folder";
    return std::nullopt;
  }
  if (is_folder(target)) return target;
  // Anything else under the name (a link that leads to no folder, a file, a
  // FIFO) is left as it is.
  if (const NameHolds holds = name_holds(target); holds != NameHolds::Nothing) {
    error = "picktune: " + target + " is " + name_holds_words(holds) +
            ", not a folder: move it away to have the demo songs copied there";
    return std::nullopt;
  }

  std::vector<std::string> songs;  // the names of the regular files in `source`
  int failure = 0;
  if (DIR* dir = ::opendir(source.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (::stat((source + "/" + name).c_str(), &info) != 0) {
        failure = errno;
        break;
      }
      if (S_ISREG(info.st_mode)) songs.push_back(name);
    }
    ::closedir(dir);
  } else {
    failure = errno;
  }
  if (failure != 0 || songs.empty()) {
    error = "picktune: no demo songs in " + source +
            (failure != 0 ? ": " + std::string(std::strerror(failure)) : std::string{});
    return std::nullopt;
  }

  const std::string folder = parent_of(target);
  const std::string data_home = parent_of(folder);
  if (const int made = make_folders(folder, data_home); made != 0) {
    error = "picktune: cannot create " + folder + ": " + std::strerror(made);
    return std::nullopt;
  }
  std::string staging = folder + "/.songs-XXXXXX";
  if (!::mkdtemp(staging.data())) {
    error = "picktune: cannot create a folder in " + folder + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // mkdtemp makes the folder private; the songs folder is an ordinary one.
  ::chmod(
      staging.c_str(), 0777 & ~[] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
      }());
  std::vector<std::string> copied;
  for (const std::string& song : songs) {
    const int copy_error = copy_file(source + "/" + song, staging + "/" + song);
    copied.push_back(song);
    if (copy_error != 0) {
      error = "picktune: cannot copy " + source + "/" + song + " to " + folder + ": " +
              std::strerror(copy_error);
      remove_staging(staging, copied);
      return std::nullopt;
    }
  }
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    const int rename_error = errno;
    remove_staging(staging, copied);
    // Another picktune started with --demo at the same moment made it first.
    if (is_folder(target)) return target;
    error = "picktune: cannot create " + target + ": " + std::strerror(rename_error);
    return std::nullopt;
  }
  return target;
}

}  // namespace picktune
