// SPDX-License-Identifier: MIT
// The song folder's lock on Linux: an advisory flock on a descriptor of the
// folder itself, so no file is made for it and a program that ends, however
// it ends, lets it go.
#pragma once

#include "console/folder_lock.h"
#include "system/fd.h"

namespace picktune {

class SongFolderLock : public FolderLock {
 public:
  // The lock of the current folder, opened at the first take.
  SongFolderLock() = default;
  // Waits in steps of 10 ms. False also where the folder cannot be opened
  // or its file system has no locks.
  bool take() override;
  void release() override;

 private:
  Fd folder_;
  bool held_ = false;
};

}  // namespace picktune
