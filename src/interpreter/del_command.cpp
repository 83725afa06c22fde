// SPDX-License-Identifier: MIT
// DEL: deletes one file of the current directory, by its exact name.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos/cp437_text.h"
#include "interpreter/builtins.h"

namespace picktune::interpreter {

int run_del(const BuiltinArguments& args, CommandOutput& out) {
  if (!args.switches.empty()) {
    out.line("Invalid switch - " + utf8_to_cp437_display(args.switches.front()));
    return 1;
  }
  if (args.words.empty()) {
    out.line("Required parameter missing");
    return 1;
  }
  if (args.words.size() > 1) {
    out.line("Too many parameters - " + utf8_to_cp437_display(args.words[1]));
    return 1;
  }
  // Exactly the name given: never a file whose name differs in case, nor
  // the file an 8.3 alias stands for today. Two menus sharing a folder
  // delete only their own listing, never a user's "dirlist.txt".
  const std::string& name = args.words.front();
  struct stat info {};
  if (name.find('/') != std::string::npos || name.starts_with('.') ||
      lstat(name.c_str(), &info) != 0) {
    out.line("File not found");
    return 1;
  }
  if (S_ISDIR(info.st_mode) || unlink(name.c_str()) != 0) {
    out.line("Access denied");
    return 1;
  }
  return 0;
}

}  // namespace picktune::interpreter
