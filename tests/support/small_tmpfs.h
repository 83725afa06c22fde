// SPDX-License-Identifier: MIT
// A small tmpfs mounted on a folder for one test: a file system that fills
// up after a few kilobytes, or that can be made read-only. Mounting needs
// root; when it cannot be mounted, skip_reason() says why, for GTEST_SKIP.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace picktune::test {

class SmallTmpfs {
 public:
  // Creates the folder `where` and mounts a tmpfs of `size_bytes` on it.
  SmallTmpfs(std::filesystem::path where, std::size_t size_bytes)
      : where_(std::move(where)), options_("size=" + std::to_string(size_bytes) + ",mode=0755") {
    if (::geteuid() != 0) {
      skip_reason_ = "a tmpfs of its own needs root; run the tests as root to cover this";
      return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(where_, ignored);
    if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options_.c_str()) != 0) {
      skip_reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& skip_reason() const { return skip_reason_; }
  const std::filesystem::path& path() const { return where_; }

  // Fills it with `count` empty songs, SONG0001.MID and on: a folder whose
  // listing needs more room than the few kilobytes left.
  void add_empty_songs(int count) const {
    char song[32];
    for (int i = 1; i <= count; ++i) {
      std::snprintf(song, sizeof song, "SONG%04d.MID", i);
      std::ofstream(where_ / song);
    }
  }

  // Mounts it again read-only, with what it holds. False when that fails.
  bool make_read_only() {
    return mounted_ &&
           ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
  }

 private:
  std::filesystem::path where_;
  std::string options_;
  bool mounted_ = false;
  std::string skip_reason_;
};

}  // namespace picktune::test
