// SPDX-License-Identifier: MIT
#include "console/line_entry.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "console/display.h"
#include "console/errors.h"
#include "console/key_source.h"
#include "console/line_items.h"
#include "console/supervisor.h"
#include "console/text_screen.h"

namespace picktune {

namespace {

// Typed characters already waiting are put into the line in groups of up to
// this many, with one redisplay.
constexpr std::size_t kGatherLimit = 16;
constexpr int kTabWidth = 8;

// Only ASCII letters and digits belong to a word. Blanks, punctuation and all code page 437
// characters above 127 act as separators for the Ctrl-Left and Ctrl-Right moves.
bool is_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The control codes that go into the line like typed characters.
constexpr std::uint8_t kTypedControls[] = {
    ctrl('A'), ctrl('D'), ctrl('O'), ctrl('P'), ctrl('Q'), ctrl('S'),
    ctrl('V'), ctrl('W'), ctrl('X'), ctrl('Y'), ctrl('Z'),
};

// The control-key equivalents of the editing keys.
struct ControlEquivalent {
  std::uint8_t code = 0;
  Key key{};
};
// No code here is also in kTypedControls. Those two tables and the eight control codes that apply
// handles by name cover all 32 codes below the blank.
constexpr ControlEquivalent kControlEquivalents[] = {
    {ctrl('@'), KeyName::Ctrl2},     {ctrl('B'), KeyName::CtrlLeft},  {ctrl('E'), KeyName::CtrlEnd},
    {ctrl('F'), KeyName::CtrlRight}, {kLineFeed, KeyName::CtrlEnter}, {kCursorHome, KeyName::Home},
    {ctrl('N'), KeyName::End},       {ctrl('R'), KeyName::Insert},    {ctrl('U'), Key(kEscape)},
    {kCursorRight, KeyName::Right},  {kCursorLeft, KeyName::Left},    {kCursorUp, KeyName::Up},
    {kCursorDown, KeyName::Down},
};

// The editing key a control code stands for; any other key as it is.
Key editing_key(Key key) {
  // The table is searched once, so a result is final: Ctrl-U comes back as the Escape character
  // and is then handled among the character codes in apply, not among the named keys.
  for (const ControlEquivalent& equivalent : kControlEquivalents) {
    if (key.code == equivalent.code) return equivalent.key;
  }
  return key;
}

Edit nothing() { return Edit{}; }
Edit refused() { return Edit{Edit::Outcome::Refused}; }

}  // namespace

// ---------------------------------------------------------------------------
// The line editor
// ---------------------------------------------------------------------------

bool LineEditor::is_typed_char(Key key) {
  // Named keys must be turned away before the cast below: KeyName::Up is 256 and would shrink to
  // code 0.
  if (!key.is_char()) return false;
  const auto code = static_cast<std::uint8_t>(key.code);
  if (code >= 32) return code != kEnhancedPrefixE0 && code != kEnhancedPrefixF0;
  return std::find(std::begin(kTypedControls), std::end(kTypedControls), code) !=
         std::end(kTypedControls);
}

Edit LineEditor::type(std::string_view chars) { return put(chars); }

// Puts characters in at the editing position for typing, Tab and Right at the end of the line.
// Overwriting lengthens the line only by what passes its end: with length 10 and position 8, five
// characters replace two and give length 13. The limit is tested before anything changes, so a
// refused group leaves line and position alone.
Edit LineEditor::put(std::string_view chars) {
  const std::size_t length = line_.size();
  const std::size_t new_length =
      insert_ ? length + chars.size() : std::max(length, position_ + chars.size());
  if (new_length > kLongestLine) return refused();
  // Recorded before the line changes, since LineEntry::show needs the old length and the position
  // where the new characters begin.
  Edit edit{Edit::Outcome::Changed, position_, length};
  if (insert_) {
    line_.insert(position_, chars);
  } else {
    // Relies on position_ never passing the line's length; otherwise the unsigned subtraction
    // would wrap around.
    line_.replace(position_, std::min(chars.size(), length - position_), chars);
  }
  position_ += chars.size();
  return edit;
}

// Reports the unchanged length as both first change and old length, which makes show skip the
// reprinting and only move the cursor.
Edit LineEditor::move_to(std::size_t position) {
  if (position == position_) return nothing();
  Edit edit{Edit::Outcome::Changed, line_.size(), line_.size()};
  position_ = position;
  return edit;
}

// Removes the characters from `from` up to but not including `to`. The old length is taken first
// so that show knows how many leftover cells to blank.
Edit LineEditor::erase(std::size_t from, std::size_t to, std::size_t new_position) {
  Edit edit{Edit::Outcome::Changed, from, line_.size()};
  line_.erase(from, to - from);
  position_ = new_position;
  return edit;
}

// Skips separators to the left, then the word before them. In "ab, cd" position 6 leads to 4, and
// position 4 leads to 0.
std::size_t LineEditor::word_before() const {
  std::size_t p = position_;
  while (p > 0 && !is_word_char(line_[p - 1])) --p;
  while (p > 0 && is_word_char(line_[p - 1])) --p;
  return p;
}

// Leaves the current word, then skips separators up to the next word or the line's end. In "ab,
// cd" position 0 leads to 4, and position 4 leads to 6.
std::size_t LineEditor::word_after() const {
  std::size_t p = position_;
  while (p < line_.size() && is_word_char(line_[p])) ++p;
  while (p < line_.size() && !is_word_char(line_[p])) ++p;
  return p;
}

// Typed characters go first, then control codes are translated to editing keys, so both forms of a
// key share one case. Cursor moves, Enter, Escape and Ctrl-End switch insert mode off even when
// nothing moves; typing, Tab, Backspace and Delete keep it.
Edit LineEditor::apply(Key key) {
  if (is_typed_char(key)) return put(std::string(1, static_cast<char>(key.code)));
  const std::size_t length = line_.size();
  const Key as = editing_key(key);
  if (as.is_char()) {
    switch (as.code) {
      case kEnter:
        insert_ = false;
        return Edit{Edit::Outcome::Enter};
      case kCtrlC:
        return Edit{Edit::Outcome::Break};
      case kBackspace:  // at position 0 it takes the character at the position
        if (length == 0) return nothing();
        if (position_ == 0) return erase(0, 1, 0);
        return erase(position_ - 1, position_, position_ - 1);
      case kTab:  // blanks up to the next multiple of 8 line positions
        // At position 5 this puts 3 blanks, at position 8 a full 8. In overwrite mode they replace
        // characters. From position 248 on the next stop would be 256, past the longest line, so
        // Tab is refused.
        return put(std::string(kTabWidth - position_ % kTabWidth, kBlank));
      case kEscape:
        insert_ = false;
        if (length == 0) return nothing();
        return erase(0, length, 0);
      case kBell:
      case kFormFeed:
      case ctrl('T'):  // no function-key label line here
        return refused();
      default:  // the enhanced keyboard's prefixes
        return nothing();
    }
  }
  const int f1 = static_cast<int>(KeyName::F1);
  // Tested as a range because the keys between the first and last have no enumerator; in the
  // switch below they would fall to the default and not beep.
  if (as.code >= static_cast<int>(KeyName::ModifiedF1) &&
      as.code <= static_cast<int>(KeyName::ModifiedF12)) {
    return refused();
  }
  if (as.code >= f1 && as.code < f1 + 12) return nothing();  // no function-key texts
  switch (static_cast<KeyName>(as.code)) {
    case KeyName::Left:
      insert_ = false;
      return position_ == 0 ? nothing() : move_to(position_ - 1);
    case KeyName::Right:
      insert_ = false;
      // Right at the end of the line extends it by a blank, and is refused once the line is full.
      if (position_ == length) return put(std::string(1, kBlank));
      return move_to(position_ + 1);
    case KeyName::CtrlLeft:
      insert_ = false;
      return move_to(word_before());
    case KeyName::CtrlRight:
      insert_ = false;
      return move_to(word_after());
    case KeyName::Home:
      insert_ = false;
      return move_to(0);
    case KeyName::End:
      insert_ = false;
      return move_to(length);
    case KeyName::CtrlEnd:
      insert_ = false;
      if (position_ == length) return nothing();
      return erase(position_, length, position_);
    case KeyName::Delete:
      if (position_ == length) return nothing();
      return erase(position_, position_ + 1, position_);
    case KeyName::Insert:
      // Reported as Nothing since no cell changes; the new cursor shape appears when next_key next
      // waits.
      insert_ = !insert_;
      return nothing();
    case KeyName::CtrlEnter:
      insert_ = false;
      return nothing();
    case KeyName::Up:
    case KeyName::Down:
    case KeyName::CtrlHome:
    case KeyName::CtrlPageDown:
    case KeyName::Ctrl2:
    case KeyName::AltLetter:
    case KeyName::Unmappable:
      return refused();
    default:  // PgUp, PgDn, Pause, PrintEcho and the other keys
      return nothing();
  }
}

// ---------------------------------------------------------------------------
// The entry
// ---------------------------------------------------------------------------

LineEntry::LineEntry(TextScreen& screen, KeySource& keys, Display& display,
                     std::function<void()> step_check, std::function<void()> break_ending)
    : screen_(screen),
      keys_(keys),
      display_(display),
      step_check_(std::move(step_check)),
      break_ending_(std::move(break_ending)) {}

std::vector<ItemValue> LineEntry::ReadItems(std::string_view prompt, bool question_mark,
                                            bool line_end, std::span<const ItemType> items) {
  for (;;) {
    // The cast keeps codes above 127 from turning negative where char is signed.
    for (const char c : prompt) screen_.PrintChar(static_cast<std::uint8_t>(c));
    if (question_mark) {
      screen_.PrintChar('?');
      screen_.PrintChar(' ');
    }
    const std::string line = ReadLine();
    if (line_end) screen_.EndLine();
    CutResult result = cut_items(line, items);
    if (result.accepted) return std::move(result.values);
    // A conversion error shows its own text first and then the redo message; a wrong set of items
    // shows only the latter.
    if (result.error) {
      screen_.EndLine();
      screen_.PrintText(ErrorText(static_cast<int>(*result.error)));
    }
    screen_.EndLine();
    screen_.PrintText(kRedoFromStart);
    screen_.EndLine();
  }
}

std::string LineEntry::ReadText(std::string_view prompt, bool question_mark, bool line_end) {
  static constexpr ItemType kItems[] = {ItemType::Text};
  // ReadItems returns only an accepted line, so the single value exists.
  return std::get<std::string>(ReadItems(prompt, question_mark, line_end, kItems)[0]);
}

std::int16_t LineEntry::ReadInteger(std::string_view prompt, bool question_mark, bool line_end) {
  static constexpr ItemType kItems[] = {ItemType::Integer};
  return std::get<std::int16_t>(ReadItems(prompt, question_mark, line_end, kItems)[0]);
}

std::string LineEntry::ReadLine() {
  LineEditor editor;
  // Position 0 is the cell where the prompt left the cursor; later moves are counted from there.
  shown_at_ = 0;
  // A prompt that ended in column 80 leaves the anchor in column 81.
  settle(editor);
  // A key that ended a gathered group, taken next.
  Key held{};
  bool have_held = false;
  for (;;) {
    Key key{};
    // The held key was already taken from the buffer, so it must be handled before a new one is
    // read to keep the typing order.
    if (have_held) {
      key = held;
      have_held = false;
    } else {
      key = next_key(editor.insert_mode());
    }
    Edit edit;
    if (LineEditor::is_typed_char(key)) {
      std::string group(1, static_cast<char>(key.code));
      while (group.size() < kGatherLimit && keys_.key_waiting()) {
        const std::optional<Key> next = keys_.wait_key(0);
        // A key reported as waiting may still not be delivered; the group gathered so far is then
        // used.
        if (!next) break;
        if (!LineEditor::is_typed_char(*next)) {
          held = *next;
          have_held = true;
          break;
        }
        group += static_cast<char>(next->code);
      }
      edit = editor.type(group);
    } else {
      edit = editor.apply(key);
    }
    switch (edit.outcome) {
      case Edit::Outcome::Nothing:
        break;
      case Edit::Outcome::Refused:
        screen_.Beep();
        break;
      case Edit::Outcome::Changed:
        show(edit, editor);
        break;
      case Edit::Outcome::Enter:
        return editor.line();
      case Edit::Outcome::Break:
        // Moves the cursor past the typed text, so that later output does not start in the middle
        // of the line.
        walk_to(editor.line().size(), editor);
        settle(editor);
        break_ending_();
        assert(!"BreakEnding returned");
        // Stops the program even in builds where assert is compiled out.
        std::abort();
    }
  }
}

// A key already waiting is returned at once, without showing the cursor or refreshing the display,
// so fast typing is not slowed. Otherwise the screen is presented once and the wait runs in slices
// with a step check before each.
Key LineEntry::next_key(bool insert_mode) {
  if (keys_.key_waiting()) {
    if (const std::optional<Key> key = keys_.wait_key(0)) return *key;
  }
  screen_.ShowCursor(insert_mode ? CursorShape::Insert : CursorShape::Normal);
  display_.present(screen_);
  for (;;) {
    std::optional<Key> key;
    if (keys_.key_waiting()) key = keys_.wait_key(0);
    if (!key) {
      step_check_();
      // Keys still in the buffer are used up before the end of input becomes an error.
      if (keys_.input_ended() && !keys_.key_waiting()) {
        screen_.HideCursor();
        RaiseError(ErrorNumber::InputPastEndOfFile);
      }
      key = keys_.wait_key(kWaitSliceMs);
    }
    if (key) {
      screen_.HideCursor();
      return *key;
    }
  }
}

// An index past the line's end prints a blank, which serves both the editing position after the
// last character and the cells a shortened line leaves.
void LineEntry::print_line_char(const LineEditor& editor, std::size_t index) {
  const std::string& line = editor.line();
  screen_.PrintChar(index < line.size() ? static_cast<std::uint8_t>(line[index]) : kBlank, true);
}

// Going left steps the cursor back; going right reprints the characters passed over. Either way
// shown_at_ follows the cursor cell by cell.
void LineEntry::walk_to(std::size_t index, const LineEditor& editor) {
  for (; shown_at_ > index; --shown_at_) screen_.StepBack();
  for (; shown_at_ < index; ++shown_at_) print_line_char(editor, shown_at_);
}

void LineEntry::settle(const LineEditor& editor) {
  // The cursor never rests in column 81: the cell of the editing position is
  // shown at the start of the next row and the cursor steps back onto it.
  if (screen_.CursorPosition().col <= kScreenCols) return;
  // The print and the step back cancel out, so shown_at_ stays as it is.
  print_line_char(editor, shown_at_);
  screen_.StepBack();
}

// Reprints from the first change, then returns to the editing position. Deleting at position 2 of
// "abcdef" prints "def" and one blank over the old last cell, then walks back from 6 to 2.
void LineEntry::show(const Edit& edit, const LineEditor& editor) {
  const std::size_t end = std::max(editor.line().size(), edit.old_length);
  if (edit.first_changed < end) {
    walk_to(edit.first_changed, editor);
    // Characters from the first change to the end; blanks where a shortened
    // line had characters.
    for (; shown_at_ < end; ++shown_at_) print_line_char(editor, shown_at_);
  }
  walk_to(editor.position(), editor);
  settle(editor);
}

}  // namespace picktune
