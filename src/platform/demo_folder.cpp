// SPDX-License-Identifier: MIT
#include "platform/demo_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace picktune {

namespace fs = std::filesystem;

namespace {

bool is_absolute_setting(const char* value) { return value && value[0] == '/'; }

// Creates `path` and its missing parents; the data folder itself, when it is
// new, is private to the user as the XDG base directory rules ask.
bool make_folders(const fs::path& path, const fs::path& data_home, std::error_code& failure) {
  if (!fs::exists(data_home, failure)) {
    if (!fs::create_directories(data_home, failure) && failure) return false;
    fs::permissions(data_home, fs::perms::owner_all, failure);
  }
  if (fs::is_directory(path, failure)) return true;
  fs::create_directories(path, failure);
  return !failure;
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
  std::error_code failure;
  if (fs::is_directory(target, failure)) return target;

  std::vector<fs::path> songs;
  for (fs::directory_iterator entry(source, failure), end; !failure && entry != end;
       entry.increment(failure)) {
    if (entry->is_regular_file(failure)) songs.push_back(entry->path());
  }
  if (failure || songs.empty()) {
    error = "picktune: no demo songs in " + source +
            (failure ? ": " + failure.message() : std::string{});
    return std::nullopt;
  }

  const fs::path folder = fs::path(target).parent_path();
  const fs::path data_home = folder.parent_path();
  if (!make_folders(folder, data_home, failure)) {
    error = "picktune: cannot create " + folder.string() + ": " + failure.message();
    return std::nullopt;
  }
  std::string staging = (folder / ".songs-XXXXXX").string();
  if (!::mkdtemp(staging.data())) {
    error = "picktune: cannot create a folder in " + folder.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // mkdtemp makes the folder private; the songs folder is an ordinary one.
  ::chmod(
      staging.c_str(), 0777 & ~[] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
      }());
  for (const fs::path& song : songs) {
    fs::copy_file(song, fs::path(staging) / song.filename(), failure);
    if (failure) {
      error = "picktune: cannot copy " + song.string() + " to " + folder.string() + ": " +
              failure.message();
      fs::remove_all(staging, failure);
      return std::nullopt;
    }
  }
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    const int rename_error = errno;
    fs::remove_all(staging, failure);
    // Another picktune started with --demo at the same moment made it first.
    if (fs::is_directory(target, failure)) return target;
    error = "picktune: cannot create " + target + ": " + std::strerror(rename_error);
    return std::nullopt;
  }
  return target;
}

}  // namespace picktune
