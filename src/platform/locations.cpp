#include "platform/locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace picktune {

namespace {
bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}
}  // namespace

std::string program_directory() {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "";
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

std::string default_interpreter_path() {
  const std::string dir = program_directory();
  const std::string build_tree = dir + "/libexec/picktune/command";
  const std::string installed = dir + "/" PICKTUNE_BIN_TO_LIBEXEC "/picktune/command";
  if (is_executable_file(build_tree)) return build_tree;
  return installed;
}

std::string demo_songs_directory() {
  const std::string dir = program_directory();
  const std::string build_tree = dir + "/share/picktune/songs";
  const std::string installed = dir + "/" PICKTUNE_BIN_TO_DATADIR "/picktune/songs";
  if (is_executable_file(dir + "/libexec/picktune/command")) return build_tree;
  return installed;
}

}  // namespace picktune
