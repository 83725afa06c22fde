// SPDX-License-Identifier: MIT
// Cutting a command text into the command word and what follows it.
//
// The interpreter treats the text two ways. For an external command the rest
// of the text is handed over untouched, as one argument. The built-in DIR and
// DEL commands read theirs as DOS does: words, switches beginning with '/',
// and an output redirection with '>' or '>>'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/ascii_case.h"  // command words and switches compare upper-cased

namespace picktune::interpreter {

struct CommandLine {
  std::string word;  // the command word as typed ("PLAY", "dir"); empty for a blank text
  std::string rest;  // the text after the word and the one blank that ends it
};

// Cuts `text` into its command word and the rest. Leading blanks and TABs are
// skipped; the word ends at a blank or TAB (which is dropped) or at one of
// / < > | (which begins the rest).
CommandLine split_command_line(std::string_view text);

struct BuiltinArguments {
  std::vector<std::string> words;     // parameters, in order
  std::vector<std::string> switches;  // "/O:N" as typed, with the slash
  std::optional<std::string> output;  // the target of '>' or '>>'
  bool append = false;                // true for '>>'
  std::string error;                  // a DOS message when the text cannot be read
};

// Reads the rest of a built-in command's text. A '<' or '|', a redirection
// without a file name or a second redirection give the error "Syntax error".
BuiltinArguments parse_builtin_arguments(std::string_view rest);

}  // namespace picktune::interpreter
