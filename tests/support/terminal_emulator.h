// SPDX-License-Identifier: MIT
// A terminal emulator (libvterm, alternate screen on) to feed a program's
// output into, so tests and benchmarks look at what a terminal would really
// show: characters, colours, the cursor and its shape, the alternate screen,
// bells. The terminal's answers to the program's queries go to a callback.
// Rows and columns count from 1. No googletest here: the benchmarks use it.
#pragma once

#include <vterm.h>

#include <functional>
#include <string_view>

namespace picktune::test {

class TerminalEmulator {
 public:
  // Receives the terminal's answers (to a cursor position query, say).
  using Reply = std::function<void(std::string_view)>;

  TerminalEmulator(int rows, int cols, Reply reply = {});
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  // Bytes the program wrote, as UTF-8.
  void feed(std::string_view bytes);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The cell as libvterm holds it.
  VTermScreenCell cell(int row, int col) const;
  // The cell's first character; 0 for a cell never written.
  char32_t char_at(int row, int col) const;
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool cursor_blinking() const { return cursor_blinking_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool alternate_screen() const { return alternate_screen_; }
  int bells() const { return bells_; }

 private:
  static int on_settermprop(VTermProp prop, VTermValue* value, void* user);
  static int on_bell(void* user);
  static void on_output(const char* bytes, std::size_t length, void* user);

  int rows_ = 25;
  int cols_ = 80;
  Reply reply_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  bool cursor_blinking_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool alternate_screen_ = false;
  int bells_ = 0;
};

// A colour as a palette index: -1 for the terminal's default, 0-255 for the
// palette, and 256 + 0xRRGGBB for a colour given as RGB.
int palette_index(const VTermColor& colour, bool foreground);

}  // namespace picktune::test
