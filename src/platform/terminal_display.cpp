// SPDX-License-Identifier: MIT
#include "platform/terminal_display.h"

#include <algorithm>
#include <string>

#include "platform/thread_start.h"
#include "system/word_wrap.h"

namespace picktune {

// Compares each screen given to present() with the last frame and writes nothing, writes at once,
// or keeps the frame back for a short time. Writing goes through show(), which chooses between the
// rendered screen and the request to enlarge, and records the frame in last_. The callers' threads
// and the timer thread share last_, held_ and shadow_ under mutex_; show(), hold() and may_hold()
// take no lock and rely on the caller holding it. The timer thread starts with the first frame
// held back and runs until the destructor sets stopping_.
TerminalDisplay::TerminalDisplay(Terminal& terminal, std::chrono::milliseconds hold)
    : terminal_(terminal), seen_resumes_(terminal.resumes()), hold_(hold) {}

TerminalDisplay::~TerminalDisplay() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (held_) {
      held_ = false;
      show(last_);
    }
  }
  held_changed_.notify_all();
  // Joined outside the locked scope: the timer thread has to take mutex_ again to leave its wait
  // and see stopping_, so joining under the lock would deadlock.
  if (timer_.joinable()) timer_.join();
}

// A frame already held stays held when the command ends; its deadline or the next present() sends
// it.
void TerminalDisplay::set_command_running(bool running) {
  std::lock_guard lock(mutex_);
  command_running_ = running;
  first_of_command_ = running;
}

std::string TerminalDisplay::too_small_message(TerminalSize size) {
  return "picktune needs " + std::to_string(kScreenCols) + " x " + std::to_string(kScreenRows) +
         "; this terminal is " + std::to_string(size.cols) + " x " + std::to_string(size.rows) +
         " - enlarge it";
}

std::vector<std::string> TerminalDisplay::too_small_lines(TerminalSize size) {
  const auto width = static_cast<std::size_t>(std::max(size.cols, 1));
  // The words, with each size ("80 x 25") kept as one.
  std::vector<std::string> words;
  for (std::string& word : words_of(too_small_message(size))) {
    if (!words.empty() && (word == "x" || words.back().ends_with(" x"))) {
      words.back() += " " + word;
    } else {
      words.push_back(std::move(word));
    }
  }
  // A word wider than the terminal is cut.
  std::vector<std::string> lines = wrap_words(words, width);
  for (std::string& line : lines) line.resize(std::min(line.size(), width));
  lines.resize(std::min(lines.size(), static_cast<std::size_t>(std::max(size.rows, 1))));
  return lines;
}

void TerminalDisplay::present(TextScreen& screen) {
  std::lock_guard lock(mutex_);
  // Every setting of the byte reaches the keyboard, also when its value
  // stays: the user may have switched a lock on in between.
  if (screen.keyboard_state_sets() != keyboard_state_sets_) {
    keyboard_state_sets_ = screen.keyboard_state_sets();
    terminal_.set_keyboard_state(screen.keyboard_state());
  }
  terminal_.set_leave_position(screen.CursorPosition());
  const CursorView view = screen.cursor_view();
  const int beeps = screen.take_beeps();
  const bool unchanged =
      have_last_ && screen.generation() == last_generation_ &&
      view.visible == last_.cursor.visible &&
      (!view.visible || (view.row == last_.cursor.row && view.col == last_.cursor.col &&
                         view.shape == last_.cursor.shape));
  // A held frame counts as shown, because the timer will send it.
  const bool shown = shadow_.valid || message_shown_ || held_;
  if (unchanged && shown && beeps == 0 && terminal_.resumes() == seen_resumes_) return;
  Frame frame = frame_of(screen);
  frame.cursor = view;
  frame.beeps = beeps;
  last_generation_ = screen.generation();
  if (may_hold(frame)) {
    hold(frame);
  } else {
    // Cleared before sending, so the timer doesn't send again. The frame replaced had no beeps, so
    // none is lost.
    held_ = false;
    show(frame);
  }
  // The early return above skips this, so an unchanged screen doesn't use up the command's first
  // frame.
  first_of_command_ = false;
}

// Held back: the first frame of a command (what the program left on the
// screen for it) and, later, a frame in which only the cursor changed. A
// frame with the command's output, or with a beep, is never held.
bool TerminalDisplay::may_hold(const Frame& frame) const {
  if (!command_running_ || frame.beeps != 0 || stopping_) return false;
  return first_of_command_ || (have_last_ && frame.cells == last_.cells);
}

void TerminalDisplay::hold(const Frame& frame) {
  if (!held_) held_until_ = std::chrono::steady_clock::now() + hold_;
  held_ = true;
  last_ = frame;
  have_last_ = true;
  // Its cells are rendered now, so that the frame that follows the command
  // costs only what it changes: a first frame is the whole screen. Only
  // while the terminal's cursor is not shown: the cursor a held frame would
  // show or hide is left to the frame that is sent.
  if (painting_as_shadowed() && (prepared_.ready || shadow_.cursor_visible != 1)) {
    if (!prepared_.ready) {
      prepared_.shadow = shadow_;
      prepared_.bytes.clear();
      prepared_.ready = true;
    }
    Frame cells = frame;
    cells.cursor.visible = false;
    prepared_.bytes += render(terminal_.caps(), cells, prepared_.shadow);
  } else {
    prepared_.ready = false;
  }
  if (!timer_.joinable()) {
    timer_ =
        start_thread("the thread that shows a command's screen", [this] { send_held_in_time(); });
  }
  held_changed_.notify_all();
}

void TerminalDisplay::send_held_in_time() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!held_) {
      // Waiting releases mutex_, so present() can go on; hold() and the destructor wake it.
      held_changed_.wait(lock);
    } else if (held_changed_.wait_until(lock, held_until_) == std::cv_status::timeout && held_ &&
               std::chrono::steady_clock::now() >= held_until_) {
      held_ = false;
      show(last_);
    }
  }
}

void TerminalDisplay::handle_resize() {
  std::lock_guard lock(mutex_);
  terminal_.handle_job_control();
  terminal_.handle_resize();
  shadow_.invalidate();
  message_shown_ = false;
  held_ = false;
  prepared_.ready = false;
  if (have_last_) show(last_);
}

bool TerminalDisplay::painting_as_shadowed() const {
  const TerminalSize size = terminal_.size();
  return !message_shown_ && size.rows >= kScreenRows && size.cols >= kScreenCols &&
         shadow_.terminal_rows == size.rows && shadow_.terminal_cols == size.cols &&
         terminal_.resumes() == seen_resumes_;
}

void TerminalDisplay::show(const Frame& frame) {
  // The frames held back, already rendered, go out before this one when it
  // changes little of them (the screen a command started on, and the
  // program's next step after it): each cell it changes is then written
  // twice, a few bytes more than one frame alone.
  constexpr std::size_t kMostCellsAfterHeld = 2 * kScreenCols;
  const bool prepared = std::exchange(prepared_.ready, false);
  if (prepared && painting_as_shadowed()) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < frame.cells.size(); ++i) {
      changed += frame.cells[i] == last_.cells[i] ? 0 : 1;
    }
    if (changed <= kMostCellsAfterHeld) {
      shadow_ = prepared_.shadow;
      std::string bytes = std::move(prepared_.bytes);
      bytes += render(terminal_.caps(), frame, shadow_);
      if (!bytes.empty()) terminal_.write_all(bytes);
      last_ = frame;
      last_.beeps = 0;
      have_last_ = true;
      return;
    }
  }
  if (terminal_.resumes() != seen_resumes_) {
    seen_resumes_ = terminal_.resumes();
    shadow_.invalidate();
    message_shown_ = false;
  }
  const Caps& caps = terminal_.caps();
  const TerminalSize size = terminal_.size();
  std::string bytes;
  if (size.rows < kScreenRows || size.cols < kScreenCols) {
    if (!message_shown_) {
      bytes = caps.sgr0 + caps.clear;
      const std::vector<std::string> lines = too_small_lines(size);
      for (std::size_t row = 0; row < lines.size(); ++row) {
        bytes += expand_cap(caps.cup, static_cast<int>(row), 0) + lines[row];
      }
      bytes += caps.civis;
      message_shown_ = true;
      shadow_.invalidate();
    }
    for (int i = 0; i < frame.beeps; ++i) bytes += caps.bel;
  } else {
    if (message_shown_ || shadow_.terminal_rows != size.rows ||
        shadow_.terminal_cols != size.cols) {
      message_shown_ = false;
      shadow_.terminal_rows = size.rows;
      shadow_.terminal_cols = size.cols;
      shadow_.invalidate();
    }
    bytes = render(caps, frame, shadow_);
  }
  if (!bytes.empty()) terminal_.write_all(bytes);
  last_ = frame;
  last_.beeps = 0;
  have_last_ = true;
}

}  // namespace picktune
