// Turns the text screen into terminal output.
//
// The renderer is a pure function: given the screen wanted (cells, cursor,
// beeps), what the terminal shows now (the shadow) and the terminal's
// capabilities, it returns the one byte string that brings the terminal up to
// date, and updates the shadow to match. Only cells that look different are
// written; cursor moves take the cheapest form the terminal offers (absolute,
// relative, line feeds, or re-writing the cells in between); colours change
// only when the next cell needs other ones. The capabilities come from
// terminfo once (Terminal); here they are plain data, so tests give fixed ones.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/text_screen.h"
#include "platform/locale_charset.h"

namespace picktune {

// How the terminal sets the cursor's shape.
enum class CursorStyle {
  None,          // it cannot, or terminfo does not say how
  Decscusr,      // terminfo's Ss (ESC [ n SP q) and Se
  LinuxConsole,  // ESC [ ? n c (the Linux virtual console)
};

// The terminal capabilities the renderer uses. Strings are terminfo strings
// (parameters in terminfo's % notation, padding already removed); an empty
// string means the terminal lacks the capability. `cup` must be present.
struct Caps {
  std::string cup = "\x1b[%i%p1%d;%p2%dH";  // move to row p1, column p2 (from 0)
  std::string home = "\x1b[H";
  std::string clear = "\x1b[H\x1b[2J";  // clear the screen and home the cursor
  std::string sgr0 = "\x1b[m";          // all attributes off
  std::string civis = "\x1b[?25l";      // hide the cursor
  std::string cnorm = "\x1b[?25h";      // show the cursor
  std::string bel = "\a";
  std::string cr = "\r";
  std::string cud1 = "\n";  // down one row (never used on the terminal's last row)
  std::string cud = "\x1b[%p1%dB";
  std::string cuu1 = "\x1b[A";
  std::string cuu = "\x1b[%p1%dA";
  std::string cuf1 = "\x1b[C";
  std::string cuf = "\x1b[%p1%dC";
  std::string cub1 = "\b";
  std::string cub = "\x1b[%p1%dD";
  std::string hpa = "\x1b[%i%p1%dG";  // to column p1 (from 0) of the row
  std::string ech = "\x1b[%p1%dX";    // erase p1 cells from the cursor
  std::string el = "\x1b[K";          // erase to the end of the row
  std::string smcup;                  // enter the alternate screen
  std::string rmcup;                  // leave it
  std::string smkx;                   // keypad transmit mode on
  std::string rmkx;                   // ... and off
  std::string ss;                     // cursor shape p1 (DECSCUSR numbers)
  std::string se;                     // the terminal's own cursor shape back
  int colors = 8;                     // 16 or more: bright colours by SGR 90-97
  bool bce = false;                   // erasing paints the current background
  bool am = true;                     // writing the last column wraps
  bool xenl = true;                   // ... but only when the next character comes
  bool rep = false;                   // ESC [ n b repeats the last character n times
  bool utf8 = true;                   // false: glyphs fall back to ASCII
  // The glyphs in the terminal's character set; null: as `utf8` says.
  std::shared_ptr<const GlyphTable> glyphs;
  CursorStyle cursor_style = CursorStyle::None;

  // What terminfo gives for xterm-256color.
  static Caps xterm_256color();
  // A Linux virtual console behind a multiplexer: 8 colours, no bce, no
  // alternate screen, the console's own cursor shapes.
  static Caps linux_console();
};

// Expands terminfo string `cap` with parameters p1 and p2 (terminfo's %
// language: %p %i %d %c %{} %'' arithmetic, comparisons and %? %t %e %;).
std::string expand_cap(std::string_view cap, int p1, int p2 = 0);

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
