// SPDX-License-Identifier: MIT
#include "system/program_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace picktune {

// Answers from the live system, through /proc, the environment and file modes, with nothing cached
// between calls.
std::optional<std::string> program_folder() {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path silently and adds no terminating NUL, so a completely filled buffer
  // counts as failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  const std::string path(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> path_folders(const char* unset) {
  const char* path = std::getenv("PATH");
  const std::string_view list = path != nullptr ? path : unset;
  std::vector<std::string> folders;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find(':', pos);
    if (end == std::string_view::npos) end = list.size();
    // Skips empty entries: "/a::/b:" gives "/a" and "/b".
    if (end > pos) folders.emplace_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return folders;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  // The file type is tested too, because X_OK also succeeds on a folder that may be searched.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace picktune
