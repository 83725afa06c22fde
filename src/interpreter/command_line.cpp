// SPDX-License-Identifier: MIT
#include "interpreter/command_line.h"

namespace picktune::interpreter {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Operators end a word with no blank before them, so "DIR/O>X" yields DIR, the switch /O and the
// target X.
bool ends_word(char c) { return is_blank(c) || c == '/' || c == '<' || c == '>' || c == '|'; }

}  // namespace

CommandLine split_command_line(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && is_blank(text[pos])) {
    ++pos;
  }
  const std::size_t start = pos;
  while (pos < text.size() && !ends_word(text[pos])) {
    ++pos;
  }
  CommandLine line;
  line.word = std::string(text.substr(start, pos - start));
  // Just one blank goes: "PLAY", two blanks and "A" leave " A" as the rest.
  if (pos < text.size() && is_blank(text[pos])) {
    ++pos;
  }
  line.rest = std::string(text.substr(pos));
  return line;
}

BuiltinArguments parse_builtin_arguments(std::string_view rest) {
  BuiltinArguments args;
  std::size_t pos = 0;
  // Moves the shared pos up to the ending character without consuming it; the result is empty when
  // pos already stands on one.
  const auto read_word = [&] {
    const std::size_t start = pos;
    while (pos < rest.size() && !ends_word(rest[pos])) {
      ++pos;
    }
    return std::string(rest.substr(start, pos - start));
  };
  while (pos < rest.size()) {
    const char c = rest[pos];
    if (is_blank(c)) {
      ++pos;
    } else if (c == '/') {
      ++pos;
      args.switches.push_back("/" + read_word());
    } else if (c == '>') {
      ++pos;
      const bool append = pos < rest.size() && rest[pos] == '>';
      pos += append ? 1 : 0;
      while (pos < rest.size() && is_blank(rest[pos])) {
        ++pos;
      }
      std::string target = read_word();
      // The target is empty at the end of the text or before another operator, as in ">>>A". Words
      // and switches already read stay in args, so error must be checked first.
      if (target.empty() || args.output) {
        args.error = "Syntax error";
        return args;
      }
      args.output = std::move(target);
      args.append = append;
    } else if (c == '<' || c == '|') {
      args.error = "Syntax error";
      return args;
    } else {
      // Here c does not end a word, so read_word takes at least one character and the loop
      // advances.
      args.words.push_back(read_word());
    }
  }
  return args;
}

}  // namespace picktune::interpreter
