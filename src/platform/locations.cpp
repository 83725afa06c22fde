// SPDX-License-Identifier: MIT
#include "platform/locations.h"

#include "system/program_paths.h"

namespace picktune {

// Builds both candidate paths from the program's own folder and prefers the build tree's; the
// installed path is returned without checking that it exists.
std::string default_interpreter_path() {
  const std::string dir = program_folder().value_or("");
  const std::string build_tree = dir + "/libexec/picktune/command";
  const std::string installed = dir + "/" PICKTUNE_BIN_TO_LIBEXEC "/picktune/command";
  if (is_executable_file(build_tree)) return build_tree;
  return installed;
}

std::string demo_songs_directory() {
  const std::string dir = program_folder().value_or("");
  const std::string build_tree = dir + "/share/picktune/songs";
  const std::string installed = dir + "/" PICKTUNE_BIN_TO_DATADIR "/picktune/songs";
  // The interpreter marks a build tree here too, so songs and interpreter come from the same
  // place.
  if (is_executable_file(dir + "/libexec/picktune/command")) return build_tree;
  return installed;
}

}  // namespace picktune
