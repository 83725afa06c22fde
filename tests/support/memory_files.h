// SPDX-License-Identifier: MIT
// An in-memory FileSystem for the core's file users: files are byte strings,
// reads may come short by a script, and any open, read or close can be
// refused with a chosen kind, whoever runs the tests (permissions do not bind
// root, a script does).
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "console/file_access.h"

namespace picktune::test {

class MemoryFileSystem : public FileSystem {
 public:
  // How one file behaves.
  struct File {
    std::string bytes;
    std::size_t longest_read = 0;  // 0: as much as asked for
    FileFailure open_refusal = FileFailure::None;
    int refused_read = -1;  // the read (from 0) refused, -1: none
    FileFailure read_refusal = FileFailure::AccessDenied;
    FileFailure close_refusal = FileFailure::None;
  };

  File& add(const std::string& name, std::string bytes) {
    File& file = files_[name];
    file.bytes = std::move(bytes);
    return file;
  }

  // How many files are open now.
  int open_files() const { return *open_count_; }

  std::unique_ptr<BlockFile> open_for_reading(const std::string& name,
                                              FileFailure& failure) override {
    const auto found = files_.find(name);
    if (found == files_.end()) {
      failure = FileFailure::NotFound;
      return nullptr;
    }
    if (found->second.open_refusal != FileFailure::None) {
      failure = found->second.open_refusal;
      return nullptr;
    }
    return std::make_unique<OpenFile>(found->second, open_count_);
  }

 private:
  class OpenFile : public BlockFile {
   public:
    OpenFile(const File& file, std::shared_ptr<int> open_count)
        : file_(file), open_count_(std::move(open_count)) {
      ++*open_count_;
    }
    ~OpenFile() override {
      if (open_) --*open_count_;
    }

    long read(unsigned char* buffer, std::size_t size, FileFailure& failure) override {
      if (reads_++ == file_.refused_read) {
        failure = file_.read_refusal;
        return -1;
      }
      std::size_t count = std::min(size, file_.bytes.size() - position_);
      if (file_.longest_read > 0) count = std::min(count, file_.longest_read);
      std::copy_n(file_.bytes.data() + position_, count, buffer);
      position_ += count;
      return static_cast<long>(count);
    }

    FileFailure close() override {
      if (open_) --*open_count_;
      open_ = false;
      return file_.close_refusal;
    }

   private:
    const File& file_;
    std::shared_ptr<int> open_count_;
    std::size_t position_ = 0;
    int reads_ = 0;
    bool open_ = true;
  };

  std::map<std::string, File> files_;
  std::shared_ptr<int> open_count_ = std::make_shared<int>(0);
};

}  // namespace picktune::test
