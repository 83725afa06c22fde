// SPDX-License-Identifier: MIT
// Where picktune's own helper programs and demo songs are: beside the
// program in the build tree (libexec/picktune/, share/picktune/songs/), and
// under the prefix after installation (../libexec/picktune/,
// ../share/picktune/songs/), so neither needs any setting.
#pragma once

#include <string>

namespace picktune {

// The command interpreter picktune ships, used when COMSPEC is not set.
std::string default_interpreter_path();

// The folder of the demo songs: the build tree's copy when the program runs
// from a build tree, else the installed one.
std::string demo_songs_directory();

}  // namespace picktune
