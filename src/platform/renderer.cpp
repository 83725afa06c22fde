// SPDX-License-Identifier: MIT
#include "platform/renderer.h"

#include <algorithm>
#include <array>

#include "dos/cp437.h"
#include "platform/cursor_motion.h"

namespace picktune {

std::string cursor_shape_bytes(const Caps& caps, CursorShape shape) {
  switch (caps.cursor_style) {
    case CursorStyle::Decscusr:  // blinking underline, blinking block
      return expand_cap(caps.ss, shape == CursorShape::Normal ? 3 : 1);
    case CursorStyle::LinuxConsole:  // underline, lower half
      return shape == CursorShape::Normal ? "\x1b[?2c" : "\x1b[?4c";
    case CursorStyle::None:
      break;
  }
  return "";
}

std::string cursor_shape_reset(const Caps& caps) {
  switch (caps.cursor_style) {
    case CursorStyle::Decscusr:
      return caps.se;
    case CursorStyle::LinuxConsole:
      return "\x1b[?0c";
    case CursorStyle::None:
      break;
  }
  return "";
}

Frame frame_of(TextScreen& screen) {
  Frame frame;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) frame.at(row, col) = screen.cell(row, col);
  }
  frame.cursor = screen.cursor_view();
  frame.beeps = screen.take_beeps();
  return frame;
}

namespace {

using Shown = Shadow::Shown;

constexpr std::uint8_t kBlank = ' ';

// PC colour numbers run blue-green-red from bit 0; ANSI ones red-green-blue.
int ansi_colour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

bool is_blank(std::uint8_t code) { return code == 0 || code == ' ' || code == 0xFF; }

// How a cell looks: a blank shows only its background, so two blanks with the
// same background look the same whatever their codes and foregrounds.
Shown look_of(const Caps& caps, Cell cell) {
  const bool mono = caps.colors < 8;
  if (is_blank(cell.code)) {
    std::uint8_t attr = cell.attr & 0x70;
    if (mono && attr != 0) attr = 0x70;
    return {kBlank, attr, true};
  }
  std::uint8_t attr = cell.attr;
  if (mono) attr = static_cast<std::uint8_t>(((attr & 0x70) != 0 ? 0x70 : 0) | (attr & 0x88));
  return {cell.code, attr, true};
}

// The SGR state showing attribute `attr`. Without colours a background
// shows as reverse video.
Pen pen_of(const Caps& caps, std::uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  Pen pen;
  pen.blink = (attr & 0x80) != 0;
  if (caps.colors < 8) {
    pen.reverse = bg != 0;
    pen.bold = (fg & 8) != 0;
    return pen;
  }
  pen.bg = 40 + ansi_colour(bg);
  if (caps.colors >= 16) {
    pen.fg = ((fg & 8) != 0 ? 90 : 30) + ansi_colour(fg & 7);
  } else {
    pen.fg = 30 + ansi_colour(fg & 7);
    pen.bold = (fg & 8) != 0;
  }
  return pen;
}

void add_param(std::string& params, int n) {
  if (!params.empty()) params += ';';
  params += std::to_string(n);
}

std::string sgr_full(const Pen& to) {
  std::string params = "0";
  if (to.bold) add_param(params, 1);
  if (to.blink) add_param(params, 5);
  if (to.reverse) add_param(params, 7);
  if (to.fg >= 0) add_param(params, to.fg);
  if (to.bg >= 0) add_param(params, to.bg);
  return "\x1b[" + params + "m";
}

std::string sgr_delta(const Pen& from, const Pen& to) {
  std::string params;
  if (from.bold != to.bold) add_param(params, to.bold ? 1 : 22);
  if (from.blink != to.blink) add_param(params, to.blink ? 5 : 25);
  if (from.reverse != to.reverse) add_param(params, to.reverse ? 7 : 27);
  if (from.fg != to.fg) add_param(params, to.fg >= 0 ? to.fg : 39);
  if (from.bg != to.bg) add_param(params, to.bg >= 0 ? to.bg : 49);
  return params.empty() ? "" : "\x1b[" + params + "m";
}

// Whether `glyph` is one printable ASCII character, the only kind a repeat
// may follow.
bool is_plain_ascii(std::string_view glyph) {
  return glyph.size() == 1 && glyph[0] >= 0x20 && glyph[0] < 0x7F;
}

// One frame's painting: walks the rows, writes what differs, then places the
// cursor and sounds the beeps.
class Painter final : private CellRewrites {
 public:
  Painter(const Caps& caps, const Frame& frame, Shadow& shadow)
      : caps_(caps), frame_(frame), sh_(shadow) {
    // Every cell's look and every attribute's pen are asked for many times
    // while a frame is painted: each is worked out once.
    for (std::size_t i = 0; i < wanted_.size(); ++i) wanted_[i] = look_of(caps_, frame_.cells[i]);
    for (std::size_t attr = 0; attr < pens_.size(); ++attr) {
      pens_[attr] = pen_of(caps_, static_cast<std::uint8_t>(attr));
    }
  }

  std::string run() {
    if (!sh_.valid) clear_terminal();
    for (int row = 1; row <= kScreenRows && !paint_row(row); ++row) {
    }
    place_cursor();
    out_ += repeated(caps_.bel, frame_.beeps);
    return std::move(out_);
  }

 private:
  const Shown& want(int row, int col) const {
    return wanted_[static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1))];
  }
  const Pen& pen_for(std::uint8_t attr) const { return pens_[attr]; }
  // Whether `pen` draws `look` as wanted; a blank needs only its background.
  bool fits(const Pen& pen, const Shown& look) const {
    const Pen& wanted = pen_for(look.attr);
    if (look.code == kBlank) return pen.bg == wanted.bg && pen.reverse == wanted.reverse;
    return pen == wanted;
  }
  Shown& shown(int row, int col) { return sh_.cells[(row - 1) * kScreenCols + (col - 1)]; }
  const Shown& shown(int row, int col) const {
    return sh_.cells[(row - 1) * kScreenCols + (col - 1)];
  }
  bool needs_paint(int row, int col) const { return shown(row, col) != want(row, col); }
  bool fills_terminal() const {
    return sh_.terminal_rows == kScreenRows && sh_.terminal_cols == kScreenCols;
  }

  std::string glyph(std::uint8_t code) const {
    if (caps_.glyphs) return (*caps_.glyphs)[code];
    if (caps_.utf8) return std::string(cp437_glyph_utf8(code));
    return std::string(1, cp437_ascii_fallback(code));
  }

  // Clears the whole terminal. Where erasing paints the current background
  // and the screen covers the terminal, the clear also paints the commonest
  // background of the blanks wanted.
  void clear_terminal() {
    out_ += caps_.sgr0;
    sh_.pen = Pen{};
    sh_.pen_known = true;
    Shown cleared{kBlank, 0, caps_.colors < 8};  // default colours: known only without colour
    if (caps_.bce && fills_terminal()) {
      int count[8] = {};
      for (const Cell& cell : frame_.cells) {
        if (is_blank(cell.code)) ++count[(cell.attr >> 4) & 7];
      }
      const int bg = static_cast<int>(std::max_element(count, count + 8) - count);
      cleared = Shown{kBlank, static_cast<std::uint8_t>(bg << 4), true};
      set_pen_for(cleared);
    }
    out_ += caps_.clear;
    sh_.cells.fill(cleared);
    sh_.row = 1;
    sh_.col = 1;
    sh_.cursor_visible = -1;
    sh_.cursor_shape = -1;
    sh_.valid = true;
  }

  // Paints what differs in `row`; true when that erased the rest of the
  // screen too, so nothing below is left to paint.
  bool paint_row(int row) {
    int col = 1;
    while (col <= kScreenCols) {
      if (!needs_paint(row, col) || unpaintable(row, col)) {
        ++col;
      } else if (erase_to_end(row, col)) {
        return true;
      } else if (!erase_run(row, col) && !repeat_run(row, col)) {
        write_cell(row, col);
        ++col;
      }
    }
    return false;
  }

  // Erases from (row, col) to the end of the screen in one go when every
  // cell from there is the same blank, the erase shows it, and a later row
  // has something to paint (else erasing along this row is as short). The
  // screen must cover the terminal: the erase reaches the terminal's end.
  bool erase_to_end(int row, int col) {
    if (caps_.ed.empty() || !fills_terminal()) return false;
    const Shown look = want(row, col);
    if (!erase_shows(look)) return false;
    bool later = false;
    for (int r = row; r <= kScreenRows; ++r) {
      for (int c = r == row ? col : 1; c <= kScreenCols; ++c) {
        if (want(r, c) != look) return false;
        if (r > row && !later) later = needs_paint(r, c);
      }
    }
    if (!later) return false;
    move_to(row, col);
    set_pen_for(look);
    out_ += caps_.ed;
    for (int r = row; r <= kScreenRows; ++r) {
      for (int c = r == row ? col : 1; c <= kScreenCols; ++c) shown(r, c) = look;
    }
    return true;
  }

  // The last cell of a terminal that scrolls as soon as it is written.
  bool unpaintable(int row, int col) const {
    return caps_.am && !caps_.xenl && fills_terminal() && row == kScreenRows && col == kScreenCols;
  }

  // The last column of the run of cells looking like (row, col) from there.
  int run_end(int row, int col) const {
    const Shown look = want(row, col);
    int end = col;
    while (end < kScreenCols && want(row, end + 1) == look && !unpaintable(row, end + 1)) ++end;
    return end;
  }

  int last_needing_paint(int row, int from, int to) const {
    int last = from;
    for (int col = from; col <= to; ++col) {
      if (needs_paint(row, col)) last = col;
    }
    return last;
  }

  bool more_to_paint_after(int row, int col) const {
    for (int c = col + 1; c <= kScreenCols; ++c) {
      if (needs_paint(row, c)) return true;
    }
    return false;
  }

  // Whether an erased cell looks like `look`: with bce it takes the current
  // background; without, the terminal's default one, which only a blank in
  // default colours (on a monochrome terminal, one not in reverse) has.
  bool erase_shows(const Shown& look) const {
    if (look.code != kBlank) return false;
    if (caps_.bce) return true;
    const Pen pen = pen_for(look.attr);
    return pen.bg < 0 && !pen.reverse;
  }

  // Blanks a run of blanks by erasing when that is shorter than writing
  // them and the erased cells look as wanted: from the run's start to its
  // end (el, ech), or, when every cell before it on the row is that blank
  // too, from the row's start to the run's last changed cell (el1). Advances
  // `col` past the run.
  bool erase_run(int row, int& col) {
    const Shown look = want(row, col);
    if (!erase_shows(look)) return false;
    const int end = run_end(row, col);
    const int last = last_needing_paint(row, col, end);
    const std::size_t to_start = motion_.moving(row, col).size();
    // Writing the blanks: the cost to beat.
    std::size_t best = to_start + static_cast<std::size_t>(last - col + 1);
    std::string erase;
    if (end == kScreenCols && sh_.terminal_cols == kScreenCols && !caps_.el.empty()) {
      erase = caps_.el;
    } else if (!caps_.ech.empty()) {
      erase = expand_cap(caps_.ech, end - col + 1);
    }
    bool forward = false;
    if (!erase.empty()) {
      // Erasing leaves the cursor at the start of the run.
      std::size_t cost = to_start + erase.size();
      if (more_to_paint_after(row, end)) cost += expand_cap(caps_.cuf, end + 1 - col).size();
      forward = cost < best;
      if (forward) best = cost;
    }
    bool backward = false;
    if (!caps_.el1.empty() && blank_from_row_start(row, col, look)) {
      // The cursor stays on the last cell erased; the blank after it, if
      // anything follows, is re-written to get past it.
      std::size_t cost = motion_.moving(row, last).size() + caps_.el1.size();
      if (more_to_paint_after(row, last)) cost += 1;
      backward = cost < best;
    }
    if (backward) {
      move_to(row, last);
      set_pen_for(look);
      out_ += caps_.el1;
      for (int c = 1; c <= last; ++c) shown(row, c) = look;
      col = last + 1;
      return true;
    }
    if (!forward) return false;
    move_to(row, col);
    set_pen_for(look);
    out_ += erase;
    for (int c = col; c <= end; ++c) shown(row, c) = look;
    col = end + 1;
    return true;
  }

  // Whether every cell of `row` before `col` is wanted as `look`.
  bool blank_from_row_start(int row, int col, const Shown& look) const {
    for (int c = 1; c < col; ++c) {
      if (want(row, c) != look) return false;
    }
    return true;
  }

  // Writes a run of equal cells as one glyph and a repeat count when that is
  // shorter and the glyph is a plain ASCII character: terminals that keep
  // only the last ASCII character for the repeat (tmux) would repeat nothing
  // after a box character, and a repeat is sure only after one cell's byte.
  // Advances `col` past the run.
  bool repeat_run(int row, int& col) {
    if (!caps_.rep) return false;
    const Shown look = want(row, col);
    const int end = run_end(row, col);
    if (end == col) return false;
    const std::string g = glyph(look.code);
    if (!is_plain_ascii(g)) return false;
    const std::size_t written = (last_needing_paint(row, col, end) - col + 1) * g.size();
    const std::string repeat = "\x1b[" + std::to_string(end - col) + "b";
    if (g.size() + repeat.size() >= written) return false;
    write_gap_in_pen_of(row, col, look);
    move_to(row, col, &look);
    set_pen_for(look);
    out_ += g;
    out_ += repeat;
    for (int c = col; c <= end; ++c) shown(row, c) = look;
    moved_past(row, end);
    col = end + 1;
    return true;
  }

  void write_cell(int row, int col) {
    const Shown look = want(row, col);
    write_gap_in_pen_of(row, col, look);
    move_to(row, col, &look);
    set_pen_for(look);
    out_ += glyph(look.code);
    shown(row, col) = look;
    moved_past(row, col);
  }

  // Gets from the cursor to (row, col) on its row by re-writing the blanks
  // between in the colours of `look`, when those show them as they are and
  // that is shorter than moving: the colour change is needed for `look`
  // anyway, and then the blanks are one byte each.
  void write_gap_in_pen_of(int row, int col, const Shown& look) {
    if (sh_.row != row || sh_.col < 1 || sh_.col >= col || col - sh_.col > 4) return;
    const Pen pen = pen_for(look.attr);
    if (sh_.pen_known && fits(sh_.pen, look)) return;  // moving may re-write too
    for (int c = sh_.col; c < col; ++c) {
      const Shown& s = shown(row, c);
      if (!s.known || s.code != kBlank || s != want(row, c) || !fits(pen, s)) return;
    }
    const std::string gap = repeated(glyph(kBlank), col - sh_.col);
    if (gap.size() >= motion_.moving(row, col, &look).size()) return;
    set_pen_for(look);
    out_ += gap;
    sh_.col = col;
  }

  // The terminal's cursor after a character was written at (row, col).
  void moved_past(int row, int col) {
    if (col < kScreenCols || sh_.terminal_cols > kScreenCols) {
      sh_.row = row;
      sh_.col = col + 1;
    } else if (caps_.xenl) {
      sh_.row = row;
      sh_.col = 0;  // wrap pending: only absolute columns and CR are safe
    } else {
      sh_.row = 0;
      sh_.col = 0;
    }
  }

  // Sets the colours for `look`; for a blank, only the background changes.
  void set_pen_for(const Shown& look) {
    if (sh_.pen_known && fits(sh_.pen, look)) return;
    Pen to = pen_for(look.attr);
    if (sh_.pen_known && look.code == kBlank) {
      Pen keep = sh_.pen;
      keep.bg = to.bg;
      keep.reverse = to.reverse;
      to = keep;
    }
    std::string change = sgr_full(to);
    if (sh_.pen_known) {
      const std::string delta = sgr_delta(sh_.pen, to);
      if (delta.size() < change.size()) change = delta;
    }
    out_ += change;
    sh_.pen = to;
    sh_.pen_known = true;
  }

  std::string overwrite(int row, int from, int to, bool& ok) const override {
    std::string bytes;
    ok = sh_.pen_known && from >= 1 && to - from <= 8;
    for (int col = from; ok && col < to; ++col) {
      const Shown& s = shown(row, col);
      ok = s.known && s == want(row, col) && fits(sh_.pen, s);
      if (ok) bytes += glyph(s.code);
    }
    return ok ? bytes : std::string();
  }

  bool pen_draws(const Shown& look) const override { return sh_.pen_known && fits(sh_.pen, look); }

  // Moves the cursor to (row, col). `glyph` is the cell to be written there
  // next, if one is: a cursor waiting to wrap after the last column of the
  // row above gets onto this row by writing it or the cells before it.
  void move_to(int row, int col, const Shown* glyph = nullptr) {
    if (sh_.row == row && sh_.col == col) return;
    out_ += motion_.moving(row, col, glyph);
    sh_.row = row;
    sh_.col = col;
  }

  void place_cursor() {
    const CursorView& view = frame_.cursor;
    if (view.visible) {
      move_to(std::clamp(view.row, 1, kScreenRows), std::clamp(view.col, 1, kScreenCols));
      if (sh_.cursor_visible != 1) {
        out_ += caps_.cnorm;  // on some terminals this also resets the shape
        sh_.cursor_visible = 1;
        sh_.cursor_shape = -1;
      }
      if (sh_.cursor_shape != static_cast<int>(view.shape)) {
        out_ += cursor_shape_bytes(caps_, view.shape);
        sh_.cursor_shape = static_cast<int>(view.shape);
      }
    } else if (sh_.cursor_visible != 0) {
      out_ += caps_.civis;
      sh_.cursor_visible = 0;
      sh_.cursor_shape = -1;
    }
  }

  const Caps& caps_;
  const Frame& frame_;
  Shadow& sh_;
  std::array<Shown, kScreenRows * kScreenCols> wanted_{};
  std::array<Pen, 256> pens_{};
  std::string out_;
  CursorMotion motion_{caps_, sh_, *this};
};

}  // namespace

std::string render(const Caps& caps, const Frame& wanted, Shadow& shown) {
  return Painter(caps, wanted, shown).run();
}

}  // namespace picktune
