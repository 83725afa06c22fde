// SPDX-License-Identifier: MIT
// The song folder's lock, between programs that show the same folder. Two
// menus in one folder share the listing file's name: one's delete command
// must not remove the listing between the other's listing command and its
// open, and two listing commands must not cross. The catalogue holds the
// lock over those two short windows only, never while it waits for the user;
// once open, a listing is safe whatever happens to its name.
#pragma once

namespace picktune {

class FolderLock {
 public:
  virtual ~FolderLock() = default;
  // Takes the lock, waiting at most a second for another program to let it
  // go; false when it is not had by then (the caller goes on without it).
  virtual bool take() = 0;
  // Lets the lock go; nothing when it is not held.
  virtual void release() = 0;
};

// Holds the lock for one scope: taken when made (or not, after a second),
// let go on every way out of the scope.
class FolderLockHold {
 public:
  explicit FolderLockHold(FolderLock& lock) : lock_(lock) { lock_.take(); }
  ~FolderLockHold() { lock_.release(); }
  FolderLockHold(const FolderLockHold&) = delete;
  FolderLockHold& operator=(const FolderLockHold&) = delete;

 private:
  FolderLock& lock_;
};

}  // namespace picktune
