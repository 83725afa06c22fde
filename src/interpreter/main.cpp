// SPDX-License-Identifier: MIT
// The command interpreter picktune runs when COMSPEC is not set.
//
//   command /C text
//
// carries out the one command in `text` and ends: the built-in DIR and DEL,
// or an external program, which gets the rest of the text as its one
// argument. Without /C, or with an empty text, it does nothing.
#include <string>

#include "interpreter/builtins.h"
#include "interpreter/command_line.h"
#include "interpreter/external_command.h"

namespace picktune::interpreter {
namespace {

int run_builtin(const std::string& command, const std::string& rest) {
  const BuiltinArguments args = parse_builtin_arguments(rest);
  CommandOutput out;
  if (!args.error.empty()) {
    out.line(args.error);
    return 1;
  }
  if (args.output) {
    const std::string failure = out.redirect(*args.output, args.append);
    if (!failure.empty()) {
      out.line(failure);
      return 1;
    }
  }
  const int status = command == "DIR" ? run_dir(args, out) : run_del(args, out);
  // A redirected output that could not be written in full is reported on
  // the terminal, and the command failed.
  const std::string failure = out.finish();
  if (!failure.empty()) {
    out.line(failure);
    return 1;
  }
  return status;
}

int run_command(const std::string& text) {
  const CommandLine line = split_command_line(text);
  if (line.word.empty() && line.rest.empty()) {
    return 0;
  }
  const std::string command = upper_ascii_text(line.word);
  if (command == "DIR") {
    return run_builtin("DIR", line.rest);
  }
  if (command == "DEL" || command == "ERASE") {
    return run_builtin("DEL", line.rest);
  }
  if (const std::optional<std::string> program = find_program(line.word)) {
    exec_program(*program, line.rest);
  }
  report_bad_command();
  return 1;
}

}  // namespace
}  // namespace picktune::interpreter

int main(int argc, char** argv) {
  if (argc < 3 || (std::string(argv[1]) != "/C" && std::string(argv[1]) != "/c")) {
    return 0;
  }
  // The command text is normally one argument; several are joined by blanks.
  std::string text = argv[2];
  for (int i = 3; i < argc; ++i) {
    text += ' ';
    text += argv[i];
  }
  return picktune::interpreter::run_command(text);
}
