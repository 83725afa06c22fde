// SPDX-License-Identifier: MIT
// The Linux file layer under the listing reader: files opened with open(2),
// read in blocks with read(2), closed with close(2), and the system's errno
// values sorted into the refusals the reader turns into numbered errors.
#pragma once

#include <memory>
#include <string>

#include "console/file_access.h"

namespace picktune {

class PosixFileSystem final : public FileSystem {
 public:
  // Opens the regular file `name` read-only, without following a link. A
  // name whose directory is missing (or names a file as a directory) gives
  // PathNotFound; a permission refusal, a directory, a link, a FIFO, a
  // device or a socket AccessDenied; a lock SharingViolation; anything else
  // NotFound. Neither the open nor any read ever waits.
  std::unique_ptr<BlockFile> open_for_reading(const std::string& name,
                                              FileFailure& failure) override;
};

// The refusal kind for an errno value of open(2) on `name`.
FileFailure open_failure_from_errno(int error, const std::string& name);

}  // namespace picktune
