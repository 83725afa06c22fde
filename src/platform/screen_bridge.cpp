// SPDX-License-Identifier: MIT
#include "platform/screen_bridge.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/cp437.h"
#include "platform/child_output_filter.h"

namespace picktune {
namespace {

// ---------------------------------------------------------------------------
// Colours: terminal colours to PC attributes
// ---------------------------------------------------------------------------

// PC colour order (blue is bit 0, red bit 2) against ANSI order (red bit 0,
// blue bit 2): the same three bits with bits 0 and 2 swapped.
int swap_red_blue(int colour) { return (colour & ~5) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
};

// The PC's 16 text colours as a VGA shows them.
constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The PC colour nearest to an RGB colour.
int nearest_pc_colour(Rgb rgb) {
  int best = 0;
  long best_distance = LONG_MAX;
  for (int i = 0; i < 16; ++i) {
    const Rgb& p = kPcPalette[static_cast<std::size_t>(i)];
    const long dr = rgb.red - p.red;
    const long dg = rgb.green - p.green;
    const long db = rgb.blue - p.blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

// An entry 16-255 of the xterm 256-colour palette as RGB.
Rgb xterm_palette_rgb(int index) {
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  return {kLevels[static_cast<std::size_t>(cube / 36)],
          kLevels[static_cast<std::size_t>((cube / 6) % 6)],
          kLevels[static_cast<std::size_t>(cube % 6)]};
}

// A terminal colour as a PC colour 0-15; the defaults are 7 (foreground) and
// 0 (background), as on the PC.
int pc_colour(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
  if (VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    const int index = colour.indexed.idx;
    if (index < 16) return swap_red_blue(index & 7) | (index & 8);
    return nearest_pc_colour(xterm_palette_rgb(index));
  }
  return nearest_pc_colour({colour.rgb.red, colour.rgb.green, colour.rgb.blue});
}

// The pen the child writes with, as the terminal describes it.
struct EmulatorPen {
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  int foreground = 7;  // PC colour 0-15
  int background = 0;  // PC colour 0-15 (only 0-7 can be shown as a background)
};

// The attribute of a printed character: bold brightens the foreground as a
// PC does, reverse video swaps the colours, blink is bit 7.
std::uint8_t glyph_attribute(const EmulatorPen& pen) {
  int foreground = pen.foreground;
  int background = pen.background;
  if (pen.bold && foreground < 8) foreground += 8;
  if (pen.reverse) std::swap(foreground, background);
  return static_cast<std::uint8_t>(((background & 7) << 4) | (foreground & 15) |
                                   (pen.blink ? 0x80 : 0));
}

// The attribute of blanks that erasing and scrolling write: the pen's colours,
// without reverse or blink, as a terminal's erase keeps the background.
std::uint8_t blank_attribute(const EmulatorPen& pen) {
  return static_cast<std::uint8_t>(((pen.background & 7) << 4) | (pen.foreground & 15));
}

// ---------------------------------------------------------------------------
// The terminal emulator between the child's output and the TextScreen
// ---------------------------------------------------------------------------

}  // namespace

// libvterm's state layer with its callbacks, each applying one effect to the
// TextScreen.
class ScreenBridge::Emulator {
 public:
  Emulator(TextScreen& screen, std::function<void(const char*, std::size_t)> reply)
      : screen_(screen), reply_(std::move(reply)), vterm_(vterm_new(kScreenRows, kScreenCols)) {
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, &Emulator::on_output, this);
    state_ = vterm_obtain_state(vterm_);
    vterm_state_reset(state_, 1);  // before the callbacks: a hard reset erases
    static constexpr VTermStateCallbacks kCallbacks = {
        .putglyph = &Emulator::on_putglyph,
        .movecursor = &Emulator::on_movecursor,
        .scrollrect = &Emulator::on_scrollrect,
        .moverect = &Emulator::on_moverect,
        .erase = &Emulator::on_erase,
        .initpen = &Emulator::on_initpen,
        .setpenattr = &Emulator::on_setpenattr,
        .settermprop = &Emulator::on_settermprop,
        .bell = &Emulator::on_bell,
        .resize = nullptr,
        .setlineinfo = nullptr,
    };
    muted_ = true;
    vterm_state_set_callbacks(state_, &kCallbacks, this);
    muted_ = false;
  }
  ~Emulator() { vterm_free(vterm_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void start_at(Position where) {
    char move[32];
    const int col = std::min(where.col, kScreenCols);
    const int length = std::snprintf(move, sizeof move, "\x1b[%d;%dH", where.row, col);
    muted_ = true;
    feed(move, static_cast<std::size_t>(length));
    if (where.col > kScreenCols) feed("x", 1);  // sets the pending wrap, writes nothing
    muted_ = false;
  }

  void feed(const char* bytes, std::size_t length) { vterm_input_write(vterm_, bytes, length); }

  // The child's output, through the filter.
  void feed_child(const char* bytes, std::size_t length) {
    std::string filtered;
    filter_.add(std::string_view(bytes, length), filtered);
    feed_filtered(filtered);
  }

  Position final_position() {
    std::string rest;
    filter_.finish(rest);
    feed_filtered(rest);
    VTermPos pos{};
    vterm_state_get_cursorpos(state_, &pos);
    muted_ = true;
    probe_.reset();
    feed("\x18x", 2);  // CAN ends any unfinished sequence; the glyph shows where the next goes
    muted_ = false;
    const bool pending_wrap = probe_ && (probe_->row != pos.row || probe_->col != pos.col);
    return {pos.row + 1, pending_wrap ? kScreenCols + 1 : pos.col + 1};
  }

 private:
  static Emulator& self(void* user) { return *static_cast<Emulator*>(user); }

  // libvterm leaves ASCII that follows a character beyond ASCII in the same
  // write as it is, outside the character set in use (the line-drawing
  // set's 'x' stays 'x'), so such ASCII begins a write of its own.
  void feed_filtered(std::string_view filtered) {
    std::size_t start = 0;
    for (std::size_t i = 1; i < filtered.size(); ++i) {
      if (static_cast<unsigned char>(filtered[i - 1]) >= 0x80 &&
          static_cast<unsigned char>(filtered[i]) < 0x80) {
        feed(filtered.data() + start, i - start);
        start = i;
      }
    }
    feed(filtered.data() + start, filtered.size() - start);
  }

  static void on_output(const char* bytes, std::size_t length, void* user) {
    self(user).reply_(bytes, length);
  }

  static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    Emulator& b = self(user);
    if (b.muted_) {
      b.probe_ = pos;
      return 1;
    }
    const std::uint32_t unicode = info->chars[0] == 0 ? U' ' : info->chars[0];
    const std::uint8_t attr = glyph_attribute(b.pen_);
    b.screen_.put_cell(pos.row + 1, pos.col + 1,
                       Cell{unicode_to_cp437(unicode).value_or('?'), attr});
    // A double-width glyph covers the next cell, which shows a blank.
    for (int extra = 1; extra < info->width && pos.col + extra < kScreenCols; ++extra) {
      b.screen_.put_cell(pos.row + 1, pos.col + 1 + extra, Cell{' ', attr});
    }
    return 1;
  }

  static int on_movecursor(VTermPos pos, VTermPos, int, void* user) {
    Emulator& b = self(user);
    if (!b.muted_) b.screen_.place_cursor({pos.row + 1, pos.col + 1});
    return 1;
  }

  static int on_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    Emulator& b = self(user);
    if (b.muted_) return 1;
    const int height = rect.end_row - rect.start_row;
    // Sideways scrolls and scrolls past the whole rectangle are left to
    // libvterm, which turns them into moverect and erase.
    if (rightward != 0 || downward == 0 || std::abs(downward) >= height) return 0;
    b.screen_.scroll_rect(rect.start_row + 1, rect.end_row, rect.start_col + 1, rect.end_col,
                          downward, blank_attribute(b.pen_));
    return 1;
  }

  static int on_moverect(VTermRect dest, VTermRect src, void* user) {
    Emulator& b = self(user);
    if (b.muted_) return 1;
    const int rows = src.end_row - src.start_row;
    const int cols = src.end_col - src.start_col;
    std::vector<Cell> copy;
    copy.reserve(static_cast<std::size_t>(rows * cols));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        copy.push_back(b.screen_.cell(src.start_row + r + 1, src.start_col + c + 1));
      }
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        b.screen_.put_cell(dest.start_row + r + 1, dest.start_col + c + 1,
                           copy[static_cast<std::size_t>(r * cols + c)]);
      }
    }
    return 1;
  }

  static int on_erase(VTermRect rect, int, void* user) {
    Emulator& b = self(user);
    if (b.muted_) return 1;
    b.fill(rect, blank_attribute(b.pen_));
    return 1;
  }

  static int on_initpen(void* user) {
    self(user).pen_ = EmulatorPen{};
    return 1;
  }

  static int on_setpenattr(VTermAttr attr, VTermValue* value, void* user) {
    EmulatorPen& pen = self(user).pen_;
    switch (attr) {
      case VTERM_ATTR_BOLD:
        pen.bold = value->boolean != 0;
        break;
      case VTERM_ATTR_BLINK:
        pen.blink = value->boolean != 0;
        break;
      case VTERM_ATTR_REVERSE:
        pen.reverse = value->boolean != 0;
        break;
      case VTERM_ATTR_FOREGROUND:
        pen.foreground = pc_colour(value->color);
        break;
      case VTERM_ATTR_BACKGROUND:
        pen.background = pc_colour(value->color);
        break;
      default:
        break;  // underline, italic, strike and fonts have no PC form
    }
    return 1;
  }

  static int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    Emulator& b = self(user);
    if (b.muted_) return 1;
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        if (value->boolean) {
          b.screen_.ShowCursor(CursorShape::Normal);
        } else {
          b.screen_.HideCursor();
        }
        break;
      case VTERM_PROP_ALTSCREEN:
        b.switch_screen(value->boolean != 0);
        break;
      default:
        break;
    }
    return 1;
  }

  static int on_bell(void* user) {
    Emulator& b = self(user);
    if (!b.muted_) b.screen_.Beep();
    return 1;
  }

  void fill(VTermRect rect, std::uint8_t attr) {
    for (int r = rect.start_row; r < rect.end_row; ++r) {
      for (int c = rect.start_col; c < rect.end_col; ++c) {
        screen_.put_cell(r + 1, c + 1, Cell{' ', attr});
      }
    }
  }

  // A full-screen child (an editor, a pager) draws on the alternate screen
  // and expects the rows it found to come back when it leaves it.
  void switch_screen(bool alternate) {
    if (alternate == saved_main_.has_value()) return;
    if (alternate) {
      std::array<Cell, kScreenRows * kScreenCols> cells{};
      for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenCols; ++c) {
          cells[static_cast<std::size_t>((r - 1) * kScreenCols + (c - 1))] = screen_.cell(r, c);
        }
      }
      saved_main_ = cells;
      fill({0, kScreenRows, 0, kScreenCols}, 0x07);
    } else {
      for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenCols; ++c) {
          screen_.put_cell(
              r, c, (*saved_main_)[static_cast<std::size_t>((r - 1) * kScreenCols + (c - 1))]);
        }
      }
      saved_main_.reset();
    }
  }

  TextScreen& screen_;
  std::function<void(const char*, std::size_t)> reply_;
  VTerm* vterm_ = nullptr;
  VTermState* state_ = nullptr;
  EmulatorPen pen_{};
  bool muted_ = false;             // set while the bridge feeds its own bytes
  std::optional<VTermPos> probe_;  // where a muted glyph would have gone
  ChildOutputFilter filter_;
  std::optional<std::array<Cell, kScreenRows * kScreenCols>> saved_main_;
};

ScreenBridge::ScreenBridge(TextScreen& screen, std::function<void(const char*, std::size_t)> reply)
    : emulator_(std::make_unique<Emulator>(screen, std::move(reply))) {}

ScreenBridge::~ScreenBridge() = default;

void ScreenBridge::start_at(Position where) { emulator_->start_at(where); }

void ScreenBridge::feed(const char* bytes, std::size_t length) {
  emulator_->feed_child(bytes, length);
}

Position ScreenBridge::final_position() { return emulator_->final_position(); }

}  // namespace picktune
