// SPDX-License-Identifier: MIT
// Keyboard line entry: asks a question on the text screen and reads the
// answer. It prints a prompt, lets the user type and edit one line at the
// cursor with the PC line editor's keys, then cuts the line into items and
// converts each to the type asked for. A line that does not give exactly the
// items asked for, or an item that cannot be converted, is answered with
// "Redo from start" and the question is asked again, so the caller only ever
// receives a complete, valid set of values.
//
// LineEditor is the editor's pure logic (the line, the editing position,
// insert mode and the key table); LineEntry adds the screen, the keyboard
// and the wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/keys.h"
#include "console/line_items.h"

namespace picktune {

class Display;
class KeySource;
class TextScreen;

// The message line entry shows before it asks again; the messages of the
// conversion errors come from the supervisor's ErrorTexts.
inline constexpr std::string_view kRedoFromStart = "Redo from start";

// The longest line the editor takes.
inline constexpr std::size_t kLongestLine = 255;

// What one key (or one gathered group of typed characters) did to the line.
struct Edit {
  enum class Outcome {
    Nothing,  // the line and the position are as they were
    Changed,  // the line, the position or both changed
    Refused,  // refused with the beep; nothing changed
    Enter,    // the entry is finished
    Break,    // Ctrl-C: the entry is broken off
  };
  Outcome outcome = Outcome::Nothing;
  // With Changed: the first line position whose character changed (the
  // line's old length when only the position moved) and the old length.
  std::size_t first_changed = 0;
  std::size_t old_length = 0;
};

// The line editor's state and key table, with no screen.
class LineEditor {
 public:
  // Handles one key.
  Edit apply(Key key);
  // Puts a group of typed characters into the line at once; a group that
  // would pass the longest line is refused whole.
  Edit type(std::string_view chars);
  // True for a key that goes into the line like a typed character.
  static bool is_typed_char(Key key);

  const std::string& line() const { return line_; }
  std::size_t position() const { return position_; }
  bool insert_mode() const { return insert_; }

 private:
  Edit put(std::string_view chars);
  Edit move_to(std::size_t position);
  Edit erase(std::size_t from, std::size_t to, std::size_t new_position);
  std::size_t word_before() const;
  std::size_t word_after() const;

  std::string line_;
  std::size_t position_ = 0;
  bool insert_ = false;
};

class LineEntry {
 public:
  // `step_check` runs repeatedly while the entry waits for a key (it acts on
  // the break and pause keys); `break_ending` ends the program after Ctrl-C
  // and does not return.
  LineEntry(TextScreen& screen, KeySource& keys, Display& display, std::function<void()> step_check,
            std::function<void()> break_ending);

  // Asks with `prompt` (and "? " after it when `question_mark`), reads a line,
  // ends the line when `line_end`, and returns one value per item type, in
  // order. Asks again until the line gives exactly those items.
  std::vector<ItemValue> ReadItems(std::string_view prompt, bool question_mark, bool line_end,
                                   std::span<const ItemType> items);
  // One text item.
  std::string ReadText(std::string_view prompt, bool question_mark, bool line_end);
  // One 16-bit integer item.
  std::int16_t ReadInteger(std::string_view prompt, bool question_mark, bool line_end);

  // How long one wait for a key lasts before the step check runs again.
  static constexpr int kWaitSliceMs = 100;

 private:
  std::string ReadLine();
  Key next_key(bool insert_mode);
  void show(const Edit& edit, const LineEditor& editor);
  void walk_to(std::size_t index, const LineEditor& editor);
  void settle(const LineEditor& editor);
  void print_line_char(const LineEditor& editor, std::size_t index);

  TextScreen& screen_;
  KeySource& keys_;
  Display& display_;
  std::function<void()> step_check_;
  std::function<void()> break_ending_;
  // The line position whose cell the display cursor stands on.
  std::size_t shown_at_ = 0;
};

}  // namespace picktune
