// SPDX-License-Identifier: MIT
// Hands one command text to the command interpreter, runs it as a child on
// the program's screen, waits until it has ended, and takes the program's
// state back. The program's only way of doing anything outside itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace picktune {

class TextScreen;
class ChildConsole;

inline constexpr std::size_t kMaxCommandText = 124;

// The interpreter path: the value of the first environment entry that begins
// exactly with "COMSPEC=" (taken as it is, even when empty); `fallback` when
// there is none.
std::string InterpreterPath(const std::vector<std::string>& environment,
                            const std::string& fallback);

class CommandRunner {
 public:
  // `environment` is the program's own; `default_interpreter` stands in when
  // COMSPEC is absent; `to_system_text` turns the code page 437 command text
  // into the system's character set.
  CommandRunner(TextScreen& screen, ChildConsole& child, std::vector<std::string> environment,
                std::string default_interpreter,
                std::function<std::string(std::string_view)> to_system_text);

  // Runs `text` through the interpreter and waits for it. Raises "Illegal
  // function call" for a text over 124 characters (nothing runs) or an
  // interpreter that cannot be started, "Out of memory" when the system has
  // not enough memory to start it.
  void RunCommand(std::string_view text);

 private:
  TextScreen& screen_;
  ChildConsole& child_;
  std::vector<std::string> environment_;
  std::string default_interpreter_;
  std::function<std::string(std::string_view)> to_system_text_;
};

}  // namespace picktune
