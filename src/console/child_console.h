// SPDX-License-Identifier: MIT
// Runs one child program on the program's screen, as DOS's load-and-execute
// service did: the child gets the screen, the keyboard and the cursor at the
// program's print position; what it prints lands in the TextScreen cells and
// stays there; the program continues from where the child left the cursor.
#pragma once

#include <string>
#include <vector>

namespace picktune {

class TextScreen;

enum class StartOutcome {
  Ran,           // the child ran (whatever its exit status)
  NoMemory,      // the system had not enough memory to start it
  OtherFailure,  // any other reason it could not be started
};

class ChildConsole {
 public:
  virtual ~ChildConsole() = default;
  // Runs `path` with the argument vector `args` (args[0] included) and the
  // program's own environment, waits until it ends, and returns whether it
  // could be started. Output goes into `screen` from its cursor on.
  virtual StartOutcome run(const std::string& path, const std::vector<std::string>& args,
                           TextScreen& screen) = 0;
};

}  // namespace picktune
