// SPDX-License-Identifier: MIT
#include "support/terminal_emulator.h"

namespace picktune::test {

// Wraps one libvterm terminal. Bytes given to feed are parsed during the call, and the parser
// calls back into this object for bells, property changes and answers, while cells and the cursor
// position are read from libvterm on demand. The static callbacks find their object through the
// user pointer registered in the constructor, so the object must stay at one address. libvterm
// counts positions from 0, so the accessors convert to and from the 1-based rows and columns used
// here.
TerminalEmulator::TerminalEmulator(int rows, int cols, Reply reply)
    : rows_(rows), cols_(cols), reply_(std::move(reply)), vterm_(vterm_new(rows, cols)) {
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &TerminalEmulator::on_output, this);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer to this table, not a copy, and uses it long after
  // the constructor returns.
  static constexpr VTermScreenCallbacks kCallbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &TerminalEmulator::on_settermprop,
      .bell = &TerminalEmulator::on_bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  // Without this libvterm refuses a program's switch to the alternate screen. The reset comes
  // after the callbacks are set, so the cursor properties it sets already arrive through
  // on_settermprop.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

TerminalEmulator::~TerminalEmulator() { vterm_free(vterm_); }

void TerminalEmulator::feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

VTermScreenCell TerminalEmulator::cell(int row, int col) const {
  // Zeroed first, so a position outside the screen gives an empty cell.
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &raw);
  return raw;
}

char32_t TerminalEmulator::char_at(int row, int col) const {
  return static_cast<char32_t>(cell(row, col).chars[0]);
}

int TerminalEmulator::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

int TerminalEmulator::cursor_col() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

int TerminalEmulator::on_settermprop(VTermProp prop, VTermValue* value, void* user) {
  auto& self = *static_cast<TerminalEmulator*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      self.cursor_visible_ = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORBLINK:
      self.cursor_blinking_ = value->boolean != 0;
      break;
    case VTERM_PROP_ALTSCREEN:
      self.alternate_screen_ = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      self.cursor_shape_ = value->number;
      break;
    default:
      break;
  }
  // Nonzero accepts the change; libvterm drops a property whose callback returns 0, so untracked
  // ones are accepted too.
  return 1;
}

int TerminalEmulator::on_bell(void* user) {
  ++static_cast<TerminalEmulator*>(user)->bells_;
  return 1;
}

void TerminalEmulator::on_output(const char* bytes, std::size_t length, void* user) {
  auto& self = *static_cast<TerminalEmulator*>(user);
  // The callback is optional, and calling an empty std::function would throw.
  if (self.reply_) self.reply_(std::string_view(bytes, length));
}

int palette_index(const VTermColor& colour, bool foreground) {
  // Checked first, since a default colour also carries an indexed or RGB value.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  // The offset keeps RGB colours clear of the palette: black gives 256, not 0, and red 1, green 2,
  // blue 3 gives 256 + 0x010203 = 66307.
  return 256 + (colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
}

}  // namespace picktune::test
