// SPDX-License-Identifier: MIT
// Where programs are: the running program's own folder, the folders of PATH,
// and whether a path names a program that can be started.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace picktune {

// The folder holding the running program ("/" for one at the root); nothing
// when it cannot be told.
std::optional<std::string> program_folder();

// The folders of PATH in order, empty entries left out; `unset` stands in
// for PATH when it is not set.
std::vector<std::string> path_folders(const char* unset = "");

// Whether `path` is a regular file this process may execute.
bool is_executable_file(const std::string& path);

}  // namespace picktune
