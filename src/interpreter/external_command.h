// SPDX-License-Identifier: MIT
// External commands: programs found in the interpreter's own folder or on
// PATH, never in the current directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace picktune::interpreter {

// The path of the program that the command word names: looked up, ignoring
// the case of A-Z, first in the folder of the interpreter's own executable,
// then in the absolute folders of PATH. A word ending in .COM, .EXE or .BAT
// also finds the program without that ending. A word with a '\' or ':', or
// "." and "..", names no program. nullopt when nothing is found.
std::optional<std::string> find_program(std::string_view word);

// Replaces the interpreter with the program, whose only argument is `rest`
// exactly as it stands (no argument when it is empty), so that the
// program's exit status is the interpreter's. Returns only on failure.
void exec_program(const std::string& path, const std::string& rest);

// Prints "Bad command or file name" and, when standard input is a terminal,
// waits for a key or 5 seconds so the message can be read.
void report_bad_command();

}  // namespace picktune::interpreter
