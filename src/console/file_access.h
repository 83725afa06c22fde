// SPDX-License-Identifier: MIT
// Reading a named file in blocks, with the system's refusals sorted into the
// kinds the listing reader turns into numbered errors.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace picktune {

enum class FileFailure {
  None,
  NotFound,          // the file does not exist, too many open files, any other refusal
  PathNotFound,      // a directory of the path does not exist
  SharingViolation,  // a lock or sharing violation
  AccessDenied,      // access denied for any other reason
};

class BlockFile {
 public:
  virtual ~BlockFile() = default;
  // Reads up to `size` bytes into `buffer`; returns the count, at most
  // `size` (0 at the end of the file), or -1 with `failure` set.
  virtual long read(unsigned char* buffer, std::size_t size, FileFailure& failure) = 0;
  // Closes the file; returns the failure, FileFailure::None when it closed.
  // The file is closed for good either way; destroying it unclosed closes it.
  virtual FileFailure close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the existing file `name` (not empty, no NUL byte) for reading; on
  // failure returns null and sets `failure`.
  virtual std::unique_ptr<BlockFile> open_for_reading(const std::string& name,
                                                      FileFailure& failure) = 0;
};

}  // namespace picktune
