// SPDX-License-Identifier: MIT
// The interpreter's built-in commands and the output they write to.
#pragma once

#include <string>
#include <string_view>

#include "interpreter/command_line.h"
#include "system/new_file.h"

namespace picktune::interpreter {

// Where a built-in command writes: the terminal (standard output), where DOS
// text is shown as UTF-8, or a redirection file, which gets DOS text as it
// is (code page 437, CR LF).
//
// A redirection never writes through a link or into what the name already
// is: the output goes to a new file created exclusively in the same folder
// (see system/new_file.h), which finish() puts under the name once the
// command is done. A symlink, a hard link, a FIFO or a device under that name
// is replaced and whatever it led to stays as it was. When the output cannot be written in
// full (a full disk), nothing is renamed and the old file of that name is
// removed, so no cut or stale file is left to be read as the command's.
class CommandOutput {
 public:
  CommandOutput() = default;
  CommandOutput(const CommandOutput&) = delete;
  CommandOutput& operator=(const CommandOutput&) = delete;
  // Removes the new file of a redirection that was never finished.
  ~CommandOutput();

  // Starts the redirection into the file of exactly that name in the current
  // directory ("NUL" discards). The exact name, not a file that differs only
  // in case, because the reader of the file (the menu opening DIRLIST.TXT)
  // opens it by its exact name. With `append` the new file begins with the
  // content of a regular file of that name. Returns an empty text, or the
  // one-line message for the terminal when the redirection cannot be made.
  std::string redirect(const std::string& dos_name, bool append);

  // Writes DOS text. False when the write fails; later writes then fail too.
  bool write(std::string_view cp437);

  // Writes one line of DOS text with CR LF.
  bool line(std::string_view cp437);

  // Ends a redirection: puts the written file in place under its name.
  // Returns an empty text, or the one-line message for the terminal when
  // the output could not be written in full ("Insufficient disk space").
  // Does nothing for the terminal.
  std::string finish();

 private:
  // Writes the content of the regular file `name` into the redirection;
  // returns 0 or the errno that stopped it.
  int copy_existing(const std::string& name);
  // Closes and removes an unfinished redirection; output goes to the terminal.
  void abandon();

  int fd_ = 1;
  bool to_file_ = false;
  std::string target_;   // the redirection's name, as given
  NewFile file_;         // the file written meanwhile; none for NUL
  bool append_ = false;  // the redirection was '>>'
  int write_error_ = 0;  // errno of the first failed write, 0 while all went well
};

// DIR [pattern] [/O[:]N]: lists the matching files of the current directory.
// Returns the exit status.
int run_dir(const BuiltinArguments& args, CommandOutput& out);

// DEL name: deletes the file of exactly that name (a link itself, not what it
// leads to); "File not found" and nothing deleted when there is none. Returns
// the exit status.
int run_del(const BuiltinArguments& args, CommandOutput& out);

}  // namespace picktune::interpreter
