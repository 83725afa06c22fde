// SPDX-License-Identifier: MIT
// The child console's tests: a screen, a recording display and a pipe that
// stands for the terminal's keys, and running a child on a console of its
// own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.h"
#include "platform/pty_child.h"
#include "support/recording_display.h"
#include "support/screen_picture.h"

namespace picktune::test {

inline bool screen_contains(const TextScreen& screen, std::string_view text) {
  for (int row = 1; row <= kScreenRows; ++row) {
    if (row_text(screen, row).find(text) != std::string::npos) return true;
  }
  return false;
}

inline void print_at(TextScreen& screen, int row, int col, std::string_view text) {
  screen.MoveCursor(row, col);
  screen.PrintText(text);
}

class PtyChildTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(keys_, O_CLOEXEC), 0); }
  void TearDown() override {
    ::close(keys_[0]);
    if (keys_[1] >= 0) ::close(keys_[1]);
  }

  StartOutcome run(const std::vector<std::string>& args) {
    PtyChild child(keys_[0], display_, [this](bool running) { running_calls_.push_back(running); });
    return child.run(args.front(), args, screen_);
  }
  // Runs `/bin/sh -c script`.
  StartOutcome sh(const std::string& script) { return run({"/bin/sh", "-c", script}); }
  // Runs printf '%s' bytes: the bytes reach the screen exactly as given.
  StartOutcome emit(const std::string& bytes) { return run({"/usr/bin/printf", "%s", bytes}); }

  void type(std::string_view bytes) {
    ASSERT_EQ(::write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int keys_[2] = {-1, -1};
  RecordingDisplay display_;
  TextScreen screen_;
  std::vector<bool> running_calls_;
};

}  // namespace picktune::test
