// SPDX-License-Identifier: MIT
#include "console/text_screen.h"

#include <algorithm>
#include <string>

#include "console/errors.h"
#include "console/keys.h"

namespace picktune {

namespace {

constexpr std::uint8_t kPlainAttr = 0x07;  // 7 on 0, what a mode set leaves
constexpr int kPendingWrapCol = kScreenCols + 1;

// Arguments of the screen operations must be bytes and lie in their range;
// anything else is "Illegal function call".
void check_range(const std::optional<int>& value, int low, int high) {
  if (value && (*value < 0 || *value > 255 || *value < low || *value > high)) {
    RaiseError(ErrorNumber::IllegalFunctionCall);
  }
}

std::uint8_t colour_attribute(int foreground, int background) {
  int attr = (background % 8) * 16 + (foreground % 16);
  if (foreground >= 16) attr += 128;  // blinking foreground
  return static_cast<std::uint8_t>(attr);
}

// The integer text: sign or blank, digits without leading zeros, one blank.
std::string integer_text(std::int16_t value) {
  const int wide = value;
  std::string text = wide < 0 ? "-" : " ";
  text += std::to_string(wide < 0 ? -wide : wide);
  text += ' ';
  return text;
}

}  // namespace

TextScreen::TextScreen(const ScreenStartState& start)
    : start_(start),
      cursor_{std::clamp(start.cursor.row, 1, kScreenRows),
              std::clamp(start.cursor.col, 1, kPendingWrapCol)},
      mode_(start.mode),
      colour_switch_(start.colour_switch),
      cols_(start.cols),
      rows_(start.rows) {
  cells_.fill(Cell{kBlank, kPlainAttr});
}

// --- Mode, size and colours ----------------------------------------------

void TextScreen::SetScreenMode(std::optional<int> mode, std::optional<int> colour_switch,
                               std::optional<int> active_page, std::optional<int> visible_page) {
  if (!mode && !colour_switch && !active_page && !visible_page) {
    RaiseError(ErrorNumber::IllegalFunctionCall);
  }
  // The screen has the one text mode and one page of cells.
  check_range(mode, 0, 0);
  check_range(colour_switch, 0, 255);
  check_range(active_page, 0, 0);
  check_range(visible_page, 0, 0);

  const int new_mode = mode.value_or(mode_);
  if (new_mode != 0) RaiseError(ErrorNumber::IllegalFunctionCall);
  const int new_switch = colour_switch ? (*colour_switch != 0 ? 1 : 0) : 1;
  const int new_active = active_page.value_or(active_page_);
  const int new_visible = visible_page.value_or(new_active);

  if (new_mode == mode_ && new_switch == colour_switch_ && new_active == active_page_ &&
      new_visible == visible_page_) {
    return;
  }
  select_mode(new_mode, new_switch, new_active, new_visible);
}

void TextScreen::SetWidth(std::optional<int> cols, std::optional<int> rows) {
  check_range(cols, 0, 255);
  check_range(rows, 0, 255);
  const int new_cols = cols.value_or(cols_);
  const int new_rows = rows.value_or(rows_);
  if (new_cols == cols_ && new_rows == rows_) return;
  // The cells are 80 by 25; no other size can be selected.
  if (new_cols != kScreenCols || new_rows != kScreenRows) {
    RaiseError(ErrorNumber::IllegalFunctionCall);
  }
  select_mode(mode_, colour_switch_, active_page_, visible_page_);
}

void TextScreen::SetColours(std::optional<int> foreground, std::optional<int> background,
                            std::optional<int> border) {
  if (!foreground && !background && !border) RaiseError(ErrorNumber::IllegalFunctionCall);
  check_range(foreground, 0, 31);
  check_range(background, 0, 15);
  check_range(border, 0, 15);

  foreground_ = foreground.value_or(foreground_);
  background_ = background.value_or(background_);
  text_attr_ = colour_attribute(foreground_, background_);
  fill_attr_ = text_attr_;
  if (border) border_ = *border;
}

void TextScreen::restore_start_mode() {
  if (start_.mode == mode_ && start_.colour_switch == colour_switch_ && start_.cols == cols_ &&
      start_.rows == rows_) {
    return;
  }
  select_mode(start_.mode, start_.colour_switch, 0, 0);
  cols_ = start_.cols;
  rows_ = start_.rows;
}

// Setting a mode blanks the screen in 7 on 0 and resets cursor, colours,
// window and size.
void TextScreen::select_mode(int mode, int colour_switch, int active_page, int visible_page) {
  mode_ = mode;
  colour_switch_ = colour_switch;
  active_page_ = active_page;
  visible_page_ = visible_page;
  cols_ = kScreenCols;
  rows_ = kScreenRows;
  foreground_ = 7;
  background_ = 0;
  text_attr_ = kPlainAttr;
  fill_attr_ = kPlainAttr;
  blank_rows(1, kScreenRows, kPlainAttr);
  set_cursor({1, 1});
}

// --- Clearing and the cursor ------------------------------------------------

void TextScreen::ClearScreen() {
  blank_rows(1, kWindowLastRow, fill_attr_);
  blank_rows(kScreenRows, kScreenRows, fill_attr_);
  set_cursor({1, 1});
}

void TextScreen::MoveCursor(std::optional<int> row, std::optional<int> col) {
  check_range(row, 1, kScreenRows);
  check_range(col, 1, kScreenCols);
  // An omitted column keeps the current one; a pending wrap is dropped, so
  // column 81 becomes the column 80 where the visible cursor stands.
  set_cursor({row.value_or(cursor_.row), col.value_or(std::min(cursor_.col, kScreenCols))});
}

void TextScreen::StepBack() {
  if (cursor_.col > 1) {
    set_cursor({cursor_.row, std::min(cursor_.col, kPendingWrapCol) - 1});
  } else if (cursor_.row > 1) {
    set_cursor({cursor_.row - 1, kScreenCols});
  }
}

CursorView TextScreen::cursor_view() const {
  return CursorView{cursor_visible_, cursor_shape_, cursor_.row,
                    std::min(cursor_.col, kScreenCols)};
}

void TextScreen::ShowCursor(CursorShape shape) {
  if (cursor_visible_ && cursor_shape_ == shape) return;
  cursor_visible_ = true;
  cursor_shape_ = shape;
  changed();
}

void TextScreen::HideCursor() {
  if (!cursor_visible_) return;
  cursor_visible_ = false;
  changed();
}

void TextScreen::Beep() {
  ++beeps_;
  changed();
}

int TextScreen::take_beeps() { return std::exchange(beeps_, 0); }

void TextScreen::SetKeyboardState(std::uint8_t value) {
  keyboard_state_ = value;
  ++keyboard_state_sets_;
}

// --- Printing --------------------------------------------------------------

void TextScreen::PrintText(std::string_view text, Ending ending) {
  fit_or_wrap(text.size());
  for (char c : text) print_code(static_cast<std::uint8_t>(c));
  if (ending == Ending::LineEnd) line_end();
}

void TextScreen::PrintInteger(std::int16_t value, Ending ending) {
  PrintText(integer_text(value), ending);
}

void TextScreen::TabTo(std::int16_t column) {
  const int target = std::max(column - 1, 0) % kScreenCols + 1;
  if (cursor_.col > target) line_end();
  while (cursor_.col < target) print_glyph(kBlank);
}

void TextScreen::EndLine() { line_end(); }

void TextScreen::PrintChar(std::uint8_t code, bool literal) {
  if (literal) {
    print_glyph(code);
  } else {
    print_code(code);
  }
}

// A text that does not fit into the rest of the row (columns c to 80) starts
// on the next row, unless it starts at column 1 anyway; the empty text never
// moves the cursor.
void TextScreen::fit_or_wrap(std::size_t length) {
  const int col = cursor_.col;
  if (col > 1 && length > static_cast<std::size_t>(kPendingWrapCol - col)) line_end();
}

// One character under the printing rules: the control codes act, every other
// code is a glyph.
void TextScreen::print_code(std::uint8_t code) {
  const int row = cursor_.row;
  const int col = cursor_.col;
  switch (code) {
    case kBell:
      Beep();
      report(code);
      return;
    case kTab:
      tab_stop();
      return;
    case kLineFeed:
    case kEnter:
      line_end();
      return;
    case kCursorHome:
      set_cursor({1, 1});
      report(code);
      return;
    case kFormFeed:
      blank_rows(1, kWindowLastRow, fill_attr_);
      set_cursor({1, 1});
      report(code);
      return;
    case kCursorRight:
      if (col < kScreenCols) {
        set_cursor({row, col + 1});
      } else if (row < kWindowLastRow) {
        set_cursor({row + 1, 1});
      }
      report(code);
      return;
    case kCursorLeft:
      if (col > 1) {
        set_cursor({row, std::min(col, kPendingWrapCol) - 1});
      } else if (row > 1 && row < kScreenRows) {
        set_cursor({row - 1, kScreenCols});
      }
      report(code);
      return;
    case kCursorUp:
      if (row > 1 && row < kScreenRows) set_cursor({row - 1, col});
      report(code);
      return;
    case kCursorDown:
      if (row < kWindowLastRow) set_cursor({row + 1, col});
      report(code);
      return;
    default:
      print_glyph(code);
      return;
  }
}

// Blanks up to the next tab stop (columns 9, 17, ... 81), at least one.
void TextScreen::tab_stop() {
  do {
    print_glyph(kBlank);
  } while ((cursor_.col - 1) % 8 != 0);
}

// Writes the glyph at the cursor; a pending wrap first moves to the next row.
void TextScreen::print_glyph(std::uint8_t code) {
  if (cursor_.col == kPendingWrapCol) line_end_movement();
  set_cell(cursor_.row, cursor_.col, Cell{code, text_attr_});
  set_cursor({cursor_.row, cursor_.col + 1});
  report(code);
}

// A printed line end: the movement, reported as a carriage return.
void TextScreen::line_end() {
  line_end_movement();
  report(13);
}

// Column 1 of the next row; on rows 24 and 25 the window scrolls instead and
// the cursor goes to row 24.
void TextScreen::line_end_movement() {
  if (cursor_.row < kWindowLastRow) {
    set_cursor({cursor_.row + 1, 1});
    return;
  }
  scroll_window_up();
  set_cursor({kWindowLastRow, 1});
}

// Rows 2 to 24 move up one row, row 24 becomes blanks in the fill attribute;
// row 25 lies outside the window and never moves.
void TextScreen::scroll_window_up() {
  scroll_rect(1, kWindowLastRow, 1, kScreenCols, 1, fill_attr_);
}

void TextScreen::blank_rows(int first_row, int last_row, std::uint8_t attr) {
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) set_cell(row, col, Cell{kBlank, attr});
  }
}

void TextScreen::set_cell(int row, int col, Cell value) {
  Cell& cell = cells_[index(row, col)];
  if (cell == value) return;
  cell = value;
  changed();
}

void TextScreen::set_cursor(Position where) {
  if (cursor_ == where) return;
  cursor_ = where;
  changed();
}

// --- The child console's direct access --------------------------------------

void TextScreen::put_cell(int row, int col, Cell value) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
  set_cell(row, col, value);
}

void TextScreen::place_cursor(Position where) {
  set_cursor({std::clamp(where.row, 1, kScreenRows), std::clamp(where.col, 1, kPendingWrapCol)});
}

void TextScreen::scroll_rect(int top, int bottom, int left, int right, int count,
                             std::uint8_t fill) {
  top = std::max(top, 1);
  bottom = std::min(bottom, kScreenRows);
  left = std::max(left, 1);
  right = std::min(right, kScreenCols);
  if (top > bottom || left > right || count == 0) return;
  const int height = bottom - top + 1;
  const int shift = std::clamp(count, -height, height);
  // Copy in the direction that never reads a row already overwritten.
  auto move_row = [&](int row) {
    const int from = row + shift;
    for (int col = left; col <= right; ++col) {
      const bool inside = from >= top && from <= bottom;
      set_cell(row, col, inside ? cells_[index(from, col)] : Cell{kBlank, fill});
    }
  };
  if (shift > 0) {
    for (int row = top; row <= bottom; ++row) move_row(row);
  } else {
    for (int row = bottom; row >= top; --row) move_row(row);
  }
}

}  // namespace picktune
