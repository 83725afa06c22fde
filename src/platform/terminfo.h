// SPDX-License-Identifier: MIT
// The terminal's capabilities as terminfo gives them: the strings and flags
// the renderer and the terminal use, read once from the terminfo database,
// and the interpreter of terminfo's % language that fills in their
// parameters. Kept apart from the painter, which only sees the Caps as plain
// data.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  std::string el1 = "\x1b[1K";        // erase from the row's start to the cursor
  std::string ed = "\x1b[J";          // erase from the cursor to the end of the screen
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
// language: %p %i %d %c %{} %'' arithmetic, comparisons and %? %t %e %;),
// giving the bytes the terminfo library's tiparm gives for these forms.
// Any bytes are safe: what it cannot read it skips.
std::string expand_cap(std::string_view cap, int p1, int p2 = 0);

// Reads the capabilities of terminal type `term` from terminfo. Without a
// terminfo entry (or without TERM) the result is a plain ANSI terminal of 8
// colours; a terminal that cannot place the cursor gives nothing and a
// one-line reason in `error`. `utf8` says whether glyphs go out as UTF-8.
std::optional<Caps> caps_from_terminfo(const char* term, bool utf8, std::string& error);

// Whether the locale in the environment (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool locale_is_utf8();

}  // namespace picktune
