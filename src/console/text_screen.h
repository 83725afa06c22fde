// SPDX-License-Identifier: MIT
// The program's only display: 25 rows by 80 columns of cells, each a code
// page 437 character and a PC colour attribute, with one logical cursor.
//
// Every printing rule the menu counts on lives here: a text that does not fit
// in the rest of the row starts on a new row; a row written up to column 80
// keeps the cursor in column 81 (the pending wrap) until something more is
// printed; only rows 1 to 24 scroll and row 25 stays put. TextScreen does no
// I/O: a Display shows the model, and an out-of-range argument raises
// "Illegal function call" through RaiseError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace picktune {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr int kWindowLastRow = 24;  // rows 1 to 24 scroll; row 25 does not

// One character cell.
struct Cell {
  std::uint8_t code = ' ';   // code page 437 character
  std::uint8_t attr = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Row and column, both counted from 1. The column can be 81 (pending wrap).
struct Position {
  int row = 1;
  int col = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

enum class CursorShape { Normal, Insert };

// Whether a print operation ends the line afterwards.
enum class Ending { None, LineEnd };

// How the visible cursor stands: column 81 is shown at column 80.
struct CursorView {
  bool visible = false;
  CursorShape shape = CursorShape::Normal;
  int row = 1;
  int col = 1;
};

// The display state found when the program starts (normally the PC's
// 80 x 25 colour text mode: mode 0 with colour switch 1).
struct ScreenStartState {
  int mode = 0;
  int colour_switch = 1;
  int cols = kScreenCols;
  int rows = kScreenRows;
  Position cursor{};
};

class TextScreen {
 public:
  TextScreen() : TextScreen(ScreenStartState{}) {}
  explicit TextScreen(const ScreenStartState& start);

  // --- The operations the program uses --------------------------------
  // Selects the screen mode; nothing changes when the state already matches.
  // At least one argument must be given.
  void SetScreenMode(std::optional<int> mode, std::optional<int> colour_switch = std::nullopt,
                     std::optional<int> active_page = std::nullopt,
                     std::optional<int> visible_page = std::nullopt);
  // Selects the screen size; nothing changes when it already matches.
  void SetWidth(std::optional<int> cols, std::optional<int> rows = std::nullopt);
  // Sets text and fill attributes (foreground 0-31, background 0-15, border
  // 0-15); at least one argument must be given.
  void SetColours(std::optional<int> foreground, std::optional<int> background = std::nullopt,
                  std::optional<int> border = std::nullopt);
  // Blanks all 25 rows in the fill attribute; cursor to row 1, column 1.
  void ClearScreen();
  // Moves the cursor (row 1-25, column 1-80); drops a pending wrap.
  void MoveCursor(std::optional<int> row, std::optional<int> col = std::nullopt);
  // Prints a text at the cursor under the fit rule.
  void PrintText(std::string_view text, Ending ending = Ending::None);
  // Prints a value in the integer text format (sign or blank, digits, blank).
  void PrintInteger(std::int16_t value, Ending ending = Ending::None);
  // Fills with blanks up to the target column of `column`.
  void TabTo(std::int16_t column);
  // Line end: column 1 of the next row; scrolls rows 1-24 from row 24 or 25.
  void EndLine();
  // Prints one character; with `literal` every code is shown as its glyph.
  void PrintChar(std::uint8_t code, bool literal = false);
  // Moves the cursor one cell back, from column 1 to column 80 of the row above.
  void StepBack();
  // The cursor position; the column may be 81.
  Position CursorPosition() const { return cursor_; }
  void ShowCursor(CursorShape shape);
  void HideCursor();
  // Sounds the console bell (counted here; the display sounds it).
  void Beep();
  // Stores the keyboard state byte.
  void SetKeyboardState(std::uint8_t value);

  // --- For the end of the program ----------------------------------------
  // Puts the display back into the mode and size found at the start. Where
  // they differ from the program's own (the usual case: colour switch 1 at
  // the start, 0 in the program), that is a mode set: the screen is blanked
  // in 7 on 0 with the cursor at row 1, column 1. Else nothing changes.
  void restore_start_mode();

  // --- The model, for the display and for tests -------------------------
  const Cell& cell(int row, int col) const { return cells_[index(row, col)]; }
  // The attribute printed characters get, and clearing and scrolling use.
  std::uint8_t text_attribute() const { return text_attr_; }
  std::uint8_t fill_attribute() const { return fill_attr_; }
  CursorView cursor_view() const;
  std::uint8_t keyboard_state() const { return keyboard_state_; }
  // Counts SetKeyboardState calls, so the platform applies the state on
  // every pass even when the value stays the same.
  std::uint64_t keyboard_state_sets() const { return keyboard_state_sets_; }
  int mode() const { return mode_; }
  int colour_switch() const { return colour_switch_; }
  int width_cols() const { return cols_; }
  int height_rows() const { return rows_; }
  int border_colour() const { return border_; }
  // Returns the beeps sounded since the last call and forgets them.
  int take_beeps();
  // Counts every change of the cells, the cursor (position, visibility,
  // shape) and every beep, so a display can skip unchanged frames.
  std::uint64_t generation() const { return generation_; }

  // --- For the child console, which writes the command's output ---------
  // Writes one cell directly (no printing rules).
  void put_cell(int row, int col, Cell value);
  // Places the cursor anywhere on the screen, column 1 to 81.
  void place_cursor(Position where);
  // Scrolls the rectangle rows top..bottom, cols left..right up by `count`
  // rows (negative: down), filling with blanks in `fill`.
  void scroll_rect(int top, int bottom, int left, int right, int count, std::uint8_t fill);

  // Observer of every character the screen prints (the print echo); a line
  // end is reported as code 13.
  void set_print_observer(std::function<void(std::uint8_t)> observer) {
    print_observer_ = std::move(observer);
  }

 private:
  static int index(int row, int col) { return (row - 1) * kScreenCols + (col - 1); }

  // The printing rules, one function each.
  void select_mode(int mode, int colour_switch, int active_page, int visible_page);
  void line_end();
  void line_end_movement();
  void scroll_window_up();
  void fit_or_wrap(std::size_t length);
  void print_glyph(std::uint8_t code);
  void print_code(std::uint8_t code);
  void tab_stop();
  void blank_rows(int first_row, int last_row, std::uint8_t attr);
  void set_cell(int row, int col, Cell value);
  void set_cursor(Position where);
  void changed() { ++generation_; }
  void report(std::uint8_t code) {
    if (print_observer_) print_observer_(code);
  }

  ScreenStartState start_{};
  std::array<Cell, kScreenRows * kScreenCols> cells_{};
  Position cursor_{};
  std::uint8_t text_attr_ = 0x07;
  std::uint8_t fill_attr_ = 0x07;
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  int mode_ = 0;
  int colour_switch_ = 1;
  int active_page_ = 0;
  int visible_page_ = 0;
  int cols_ = kScreenCols;
  int rows_ = kScreenRows;
  bool cursor_visible_ = false;
  CursorShape cursor_shape_ = CursorShape::Normal;
  std::uint8_t keyboard_state_ = 0;
  std::uint64_t keyboard_state_sets_ = 0;
  int beeps_ = 0;
  std::uint64_t generation_ = 0;
  std::function<void(std::uint8_t)> print_observer_;
};

}  // namespace picktune
