// SPDX-License-Identifier: MIT
// The TextScreen shown on the terminal: one write per frame, nothing at all
// when nothing changed, the 80 x 25 screen at the top left of a larger
// terminal, and a one-line request to enlarge a smaller one. A resize, a stop
// and a continue repaint the last frame in full.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "console/display.h"
#include "platform/renderer.h"
#include "platform/terminal.h"

namespace picktune {

// Shows the TextScreen on a Terminal. present() and handle_resize() may be
// called from different threads.
class TerminalDisplay : public Display {
 public:
  explicit TerminalDisplay(Terminal& terminal);

  // Brings the terminal up to date with `screen` in one write; writes
  // nothing when neither the cells, the cursor nor the beeps changed.
  void present(TextScreen& screen) override;

  // Call when terminal.resize_fd() is readable: reads the new size and
  // repaints the last frame in full (or the request to enlarge).
  void handle_resize();

  // The request shown on a terminal smaller than the screen.
  static std::string too_small_message(TerminalSize size);
  // The request as the rows it takes on that terminal: wrapped at blanks,
  // never inside a size ("80 x 25"), cut only where a word is wider than the
  // terminal or the rows run out.
  static std::vector<std::string> too_small_lines(TerminalSize size);

 private:
  void show(const Frame& frame);

  std::mutex mutex_;
  Terminal& terminal_;
  Shadow shadow_{};
  Frame last_{};
  bool have_last_ = false;
  std::uint64_t last_generation_ = 0;
  std::uint64_t seen_resumes_ = 0;
  bool message_shown_ = false;
  std::uint64_t keyboard_state_sets_ = 0;
};

}  // namespace picktune
