// SPDX-License-Identifier: MIT
// Writing a file under a name, the one way every program of picktune writes
// one (the interpreter's redirections, the player's WAV file, the copy of
// the demo songs). The content goes to a new file created exclusively in the
// same folder, never to an existing file and never through a link, and the
// new file takes the name only once it is complete. Whatever stood under the
// name is replaced as a name: what a symlink led to and the other names of a
// hard-linked file keep their content, and a FIFO or a device is never
// opened, so nothing blocks and nothing reaches a terminal.
//
// Where the file system allows it, the new file has no name at all while it
// is written (O_TMPFILE), so a writer that is killed (SIGKILL, the OOM
// killer, a power cut) leaves nothing behind. Elsewhere it is a hidden
// ".NAME.XXXXXX" beside the name, removed on every way out and by the stop
// signals whose action is still the default.
#pragma once

#include <sys/types.h>

#include <string>

namespace picktune {

// What stands under a name, as lstat sees it: a link is a link.
enum class NameHolds { Nothing, RegularFile, Folder, SymbolicLink, Fifo, Device, Socket };

// What stands under `path` now; Nothing also when it cannot be looked at.
NameHolds name_holds(const std::string& path);

// The words for it in a message: "a symbolic link", "a FIFO", "a folder"...
const char* name_holds_words(NameHolds what);

// What a new file may replace when it takes its name. Never a folder.
enum class Replaces {
  AnythingButAFolder,  // the name is the writer's: links, FIFOs and devices give way
  OnlyARegularFile,    // anything but a regular file under the name is refused
};

// How the new file is held while it is written.
enum class Naming {
  UnnamedWherePossible,  // O_TMPFILE where the file system has it, else hidden
  Hidden,                // always the hidden name (the way of the other file systems)
};

class NewFile {
 public:
  NewFile() = default;
  // Discards a file that was not committed.
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Starts the new file that will take the name `path`. Returns 0, or the
  // errno that stops it: EISDIR for a folder under the name, EEXIST for
  // anything else `replaces` does not allow (holds() says what), or the
  // system's refusal to create a file in that folder. The new file has the
  // permissions of the regular file it replaces, else those of any new file
  // (0666 less the umask). One NewFile at a time per program is kept from
  // the stop signals.
  int create(const std::string& path, Replaces replaces,
             Naming naming = Naming::UnnamedWherePossible);

  // The descriptor to write to (opened for reading and writing); -1 when
  // there is no file.
  int fd() const { return fd_; }

  // What stood under the name when create() looked.
  NameHolds holds() const { return holds_; }

  // True while the file being written has no name (O_TMPFILE).
  bool unnamed() const { return fd_ >= 0 && hidden_.empty(); }

  // Closes the file and puts it under its name. Returns 0, or the errno of
  // the failure; the new file is gone then, and the name holds what it held.
  int commit();

  // Closes and removes the new file; the name keeps what it holds.
  void discard();

 private:
  // Links the unnamed file under `name`; 0 or the errno.
  int link_unnamed(const std::string& name) const;

  int fd_ = -1;
  std::string path_;
  std::string hidden_;    // the hidden name while there is one
  bool guarded_ = false;  // the stop signals remove hidden_
  NameHolds holds_ = NameHolds::Nothing;
};

}  // namespace picktune
