// SPDX-License-Identifier: MIT
// A terminal emulator to feed renderer output into, so tests check what a
// terminal would really show: characters, colours, cursor, bells.
#pragma once

#include <string_view>

#include "support/terminal_emulator.h"

namespace picktune::test {

// One cell as the emulated terminal shows it.
struct ShownCell {
  char32_t ch = 0;  // 0 for a cell never written
  int fg = -1;      // palette index, -1 the default colour
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int cols) : emulator_(rows, cols) {}

  void feed(std::string_view bytes) { emulator_.feed(bytes); }

  // The cell at row, col (both from 1).
  ShownCell cell(int row, int col) const {
    const VTermScreenCell c = emulator_.cell(row, col);
    ShownCell shown;
    shown.ch = c.chars[0];
    shown.fg = palette_index(c.fg, true);
    shown.bg = palette_index(c.bg, false);
    shown.bold = c.attrs.bold;
    shown.blink = c.attrs.blink;
    shown.reverse = c.attrs.reverse;
    return shown;
  }

  // The cursor position, both from 1.
  int cursor_row() const { return emulator_.cursor_row(); }
  int cursor_col() const { return emulator_.cursor_col(); }
  bool cursor_visible() const { return emulator_.cursor_visible(); }
  int cursor_shape() const { return emulator_.cursor_shape(); }  // VTERM_PROP_CURSORSHAPE_*
  int bells() const { return emulator_.bells(); }

 private:
  TerminalEmulator emulator_;
};

}  // namespace picktune::test
