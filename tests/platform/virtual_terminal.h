// SPDX-License-Identifier: MIT
// A terminal emulator (libvterm) to feed renderer output into, so tests check
// what a terminal would really show: characters, colours, cursor, bells.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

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
  VirtualTerminal(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &VirtualTerminal::on_prop;
    callbacks_.bell = &VirtualTerminal::on_bell;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~VirtualTerminal() { vterm_free(vt_); }
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // The cell at row, col (both from 1).
  ShownCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    ShownCell shown;
    shown.ch = c.chars[0];
    shown.fg = colour_index(c.fg, true);
    shown.bg = colour_index(c.bg, false);
    shown.bold = c.attrs.bold;
    shown.blink = c.attrs.blink;
    shown.reverse = c.attrs.reverse;
    return shown;
  }

  // The cursor position, both from 1.
  int cursor_row() const { return cursor().row + 1; }
  int cursor_col() const { return cursor().col + 1; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  int bells() const { return bells_; }

 private:
  static int colour_index(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
      return -1;
    }
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  static int on_prop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VirtualTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
    return 1;
  }
  static int on_bell(void* user) {
    ++static_cast<VirtualTerminal*>(user)->bells_;
    return 1;
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells_ = 0;
};

}  // namespace picktune::test
