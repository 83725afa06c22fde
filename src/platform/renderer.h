// SPDX-License-Identifier: MIT
// Turns the text screen into terminal output.
//
// The renderer is a pure function: given the screen wanted (cells, cursor,
// beeps), what the terminal shows now (the shadow) and the terminal's
// capabilities, it returns the one byte string that brings the terminal up to
// date, and updates the shadow to match. Only cells that look different are
// written; cursor moves take the cheapest form the terminal offers (absolute,
// relative, line feeds, or re-writing the cells in between); colours change
// only when the next cell needs other ones. The capabilities come from
// terminfo once (platform/terminfo.h); here they are plain data, so tests
// give fixed ones.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/text_screen.h"
#include "platform/terminfo.h"

namespace picktune {

// The bytes that give the cursor `shape` (empty for CursorStyle::None).
std::string cursor_shape_bytes(const Caps& caps, CursorShape shape);
// The bytes that give the cursor back the terminal's own shape.
std::string cursor_shape_reset(const Caps& caps);

// A screen to show.
struct Frame {
  std::array<Cell, kScreenRows * kScreenCols> cells{};
  CursorView cursor{};
  int beeps = 0;

  Cell& at(int row, int col) { return cells[(row - 1) * kScreenCols + (col - 1)]; }
  const Cell& at(int row, int col) const { return cells[(row - 1) * kScreenCols + (col - 1)]; }
};

// Copies the screen's cells and cursor and takes its pending beeps.
Frame frame_of(TextScreen& screen);

// The terminal's colours and modes as SGR would set them.
struct Pen {
  int fg = -1;  // SGR foreground (30-37, 90-97), -1 the terminal's default
  int bg = -1;  // SGR background (40-47), -1 the terminal's default
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// What the terminal shows now, as far as the renderer knows. Kept between
// frames by the display; `invalidate` makes the next frame repaint everything.
struct Shadow {
  // One cell as shown: its look (blanks keep only their background).
  struct Shown {
    std::uint8_t code = ' ';
    std::uint8_t attr = 0;
    bool known = false;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  std::array<Shown, kScreenRows * kScreenCols> cells{};
  int terminal_rows = kScreenRows;  // the terminal's size; the screen is at its top left
  int terminal_cols = kScreenCols;
  bool valid = false;  // false: the terminal is cleared before painting
  int row = 0;         // the terminal's cursor, 0 when unknown
  int col = 0;         // 0 when unknown; 81 right of the screen on a wider terminal
  Pen pen{};
  bool pen_known = false;
  int cursor_visible = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursor_shape = -1;    // -1 unknown, else a CursorShape

  // Forgets everything, so that the next frame clears and repaints.
  void invalidate() {
    const int rows = terminal_rows;
    const int cols = terminal_cols;
    *this = Shadow{};
    terminal_rows = rows;
    terminal_cols = cols;
  }
};

// Returns the bytes that make a terminal showing `shown` show `wanted`, and
// updates `shown` to match. Nothing changed and no beep: the empty string.
std::string render(const Caps& caps, const Frame& wanted, Shadow& shown);

}  // namespace picktune
