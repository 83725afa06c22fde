// SPDX-License-Identifier: MIT
// The TextScreen shown on the terminal: one write per frame, nothing at all
// when nothing changed, the 80 x 25 screen at the top left of a larger
// terminal, and a one-line request to enlarge a smaller one. A resize, a stop
// and a continue repaint the last frame in full.
//
// While a command runs, a frame that brings nothing of the command's own
// output (the screen the command starts on, the cursor hidden where it ended)
// is held back for one frame interval: a frame that replaces it in that time
// is sent instead, as a curses program that refreshes at its key wait sends
// only what the user gets to see. Frames with the command's output and every
// frame the program waits on go out at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/display.h"
#include "platform/renderer.h"
#include "platform/terminal.h"

namespace picktune {

// Shows the TextScreen on a Terminal. present() and handle_resize() may be
// called from different threads.
class TerminalDisplay : public Display {
 public:
  // How long a frame may be held back: one frame at 60 Hz, the pace at which
  // a command's output is shown.
  static constexpr std::chrono::milliseconds kHoldInterval{16};

  // `hold`: how long a frame may be held back (see above).
  explicit TerminalDisplay(Terminal& terminal, std::chrono::milliseconds hold = kHoldInterval);
  // Sends a frame still held back, and ends the timer that sends them.
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Brings the terminal up to date with `screen` in one write; writes
  // nothing when neither the cells, the cursor nor the beeps changed.
  void present(TextScreen& screen) override;

  // Call when terminal.resize_fd() is readable: reads the new size and
  // repaints the last frame in full (or the request to enlarge).
  void handle_resize();

  // Call with true when a command starts and false when it has ended: the
  // frames given in between may be held back (see above).
  void set_command_running(bool running);

  // The request shown on a terminal smaller than the screen.
  static std::string too_small_message(TerminalSize size);
  // The request as the rows it takes on that terminal: wrapped at blanks,
  // never inside a size ("80 x 25"), cut only where a word is wider than the
  // terminal or the rows run out.
  static std::vector<std::string> too_small_lines(TerminalSize size);

 private:
  void show(const Frame& frame);
  // Whether the terminal shows the screen as the shadow says, at its size:
  // no request to enlarge, no repaint due after a stop.
  bool painting_as_shadowed() const;
  // Whether `frame`, given while a command runs, may wait for a replacement.
  bool may_hold(const Frame& frame) const;
  void hold(const Frame& frame);
  // The timer: sends the frame held back once its time is up.
  void send_held_in_time();

  std::mutex mutex_;
  Terminal& terminal_;
  Shadow shadow_{};
  Frame last_{};
  bool have_last_ = false;
  std::uint64_t last_generation_ = 0;
  std::uint64_t seen_resumes_ = 0;
  bool message_shown_ = false;
  std::uint64_t keyboard_state_sets_ = 0;
  bool stopping_ = false;
  bool command_running_ = false;
  bool first_of_command_ = false;  // no frame given yet since the command started
  bool held_ = false;              // last_ is held back, not yet on the terminal
  // The bytes of the frames held back, rendered while they wait (the
  // program is waiting for its command then), and what the terminal shows
  // once they are written; `ready` false when there are none.
  struct Prepared {
    bool ready = false;
    std::string bytes;
    Shadow shadow{};
  };
  Prepared prepared_;
  std::chrono::milliseconds hold_{};
  std::chrono::steady_clock::time_point held_until_{};
  std::condition_variable held_changed_;
  std::thread timer_;  // last: started on first need, ended by the destructor
};

}  // namespace picktune
