// Where picktune's own helper programs are: beside the program in the build
// tree (libexec/picktune/), and under the prefix after installation
// (../libexec/picktune/), so neither needs any setting.
#pragma once

#include <string>

namespace picktune {

// The folder holding the running program ("" when it cannot be told).
std::string program_directory();

// The command interpreter picktune ships, used when COMSPEC is not set.
std::string default_interpreter_path();

}  // namespace picktune
