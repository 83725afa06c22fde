// The interpreter's built-in commands and the output they write to.
#pragma once

#include <string>
#include <string_view>

#include "interpreter/command_line.h"

namespace picktune {

// Where a built-in command writes: the terminal (standard output), where DOS
// text is shown as UTF-8, or a redirection file, which gets DOS text as it
// is (code page 437, CR LF).
class CommandOutput {
 public:
  CommandOutput() = default;
  CommandOutput(const CommandOutput&) = delete;
  CommandOutput& operator=(const CommandOutput&) = delete;
  ~CommandOutput();

  // Opens the redirection target: the file of exactly that name in the
  // current directory, created or emptied ("NUL" discards). The exact name,
  // not a file that differs only in case, because the reader of the file
  // (the menu opening DIRLIST.TXT) opens it by its exact name. False when it
  // cannot be opened.
  bool redirect(const std::string& dos_name, bool append);

  // Writes DOS text. False when the write fails.
  bool write(std::string_view cp437);

  // Writes one line of DOS text with CR LF.
  bool line(std::string_view cp437);

 private:
  int fd_ = 1;
  bool to_file_ = false;
};

// DIR [pattern] [/O[:]N]: lists the matching files of the current directory.
// Returns the exit status.
int run_dir(const BuiltinArguments& args, CommandOutput& out);

// DEL name: deletes the one file the DOS name means. Returns the exit status.
int run_del(const BuiltinArguments& args, CommandOutput& out);

}  // namespace picktune
