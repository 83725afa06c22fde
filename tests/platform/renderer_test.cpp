// SPDX-License-Identifier: MIT
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <span>
#include <string>

#include "dos/cp437.h"
#include "virtual_terminal.h"

namespace picktune {
namespace {

using test::ShownCell;
using test::VirtualTerminal;

// The ANSI palette index showing each PC colour 0-7 (blue and red, cyan and
// brown trade places).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

Caps ascii_xterm() {
  Caps caps = Caps::xterm_256color();
  caps.utf8 = false;
  return caps;
}

Caps monochrome() {
  Caps caps;
  caps.colors = 0;
  return caps;
}

struct NamedCaps {
  const char* name;
  Caps caps;
};

const NamedCaps kAllCaps[] = {
    {"xterm-256color", Caps::xterm_256color()},
    {"linux console", Caps::linux_console()},
    {"xterm without UTF-8", ascii_xterm()},
    {"monochrome", monochrome()},
};

bool is_blank(std::uint8_t code) { return code == 0 || code == ' ' || code == 0xFF; }

// Describes the first cell where the terminal does not show what `frame`
// wants under `caps`; "" when every cell is right. Blanks are checked only
// for their background, which is all a blank shows.
std::string first_wrong_cell(const Caps& caps, const Frame& frame, const VirtualTerminal& vt) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell want = frame.at(row, col);
      const ShownCell got = vt.cell(row, col);
      const int fg = want.attr & 0x0F;
      const int bg = (want.attr >> 4) & 0x07;
      bool ok = false;
      if (caps.colors < 8) {
        ok = got.reverse == (bg != 0) && got.fg == -1 && got.bg == -1;
        if (!is_blank(want.code)) {
          ok = ok && got.bold == ((fg & 8) != 0) && got.blink == ((want.attr & 0x80) != 0);
        }
      } else if (is_blank(want.code)) {
        ok = got.bg == kAnsiOf[bg] && !got.reverse;
      } else {
        const bool bright_by_colour = caps.colors >= 16;
        const int want_fg = kAnsiOf[fg & 7] + (bright_by_colour && (fg & 8) ? 8 : 0);
        const bool want_bold = !bright_by_colour && (fg & 8);
        ok = got.fg == want_fg && got.bg == kAnsiOf[bg] && got.bold == want_bold &&
             got.blink == ((want.attr & 0x80) != 0) && !got.reverse;
      }
      const char32_t want_ch = is_blank(want.code) ? U' '
                               : caps.utf8
                                   ? cp437_to_unicode(want.code)
                                   : static_cast<unsigned char>(cp437_ascii_fallback(want.code));
      const char32_t got_ch = got.ch == 0 ? U' ' : got.ch;
      if (!ok || got_ch != want_ch) {
        return "row " + std::to_string(row) + " col " + std::to_string(col) + ": wanted code " +
               std::to_string(want.code) + " attr " + std::to_string(want.attr) + ", shown U+" +
               std::to_string(static_cast<unsigned>(got.ch)) + " fg " + std::to_string(got.fg) +
               " bg " + std::to_string(got.bg) + " bold " + std::to_string(got.bold) + " blink " +
               std::to_string(got.blink) + " reverse " + std::to_string(got.reverse);
      }
    }
  }
  return "";
}

// Every code and every attribute somewhere on the screen, and runs of blanks
// and of equal characters in several colours.
Frame every_code_and_colour() {
  Frame frame;
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
    Cell& cell = frame.cells[static_cast<std::size_t>(i)];
    cell.code = static_cast<std::uint8_t>(i % 256);
    cell.attr = static_cast<std::uint8_t>((i * 7 + i / 256) % 256);
  }
  for (int col = 1; col <= 80; ++col) {
    frame.at(10, col) = Cell{' ', 0x70};
    frame.at(11, col) = Cell{205, 0x02};
    frame.at(12, col) = Cell{static_cast<std::uint8_t>(col < 40 ? ' ' : 'x'), 0x17};
  }
  return frame;
}

// Rows 1-5 of the menu, the status line and grey blanks elsewhere.
Frame menu_like() {
  Frame frame;
  for (Cell& cell : frame.cells) cell = Cell{' ', 0x02};
  auto print = [&](int row, int col, std::string_view text, std::uint8_t attr) {
    for (char ch : text) frame.at(row, col++) = Cell{static_cast<std::uint8_t>(ch), attr};
  };
  print(1, 25, "\xd5" + std::string(31, '\xcd') + "\xb8", 0x02);
  print(2, 25, "\xb3", 0x02);
  print(2, 26, "     M I D I   P L A Y E R     ", 0x06);
  print(2, 57, "\xb3", 0x02);
  print(2, 5, "Good Morning", 0x07);
  print(3, 62, "DATE: 01-05-1999", 0x02);
  print(4, 25, "\xd4" + std::string(31, '\xcd') + "\xbe", 0x02);
  print(4, 62, "TIME: 10:15:07", 0x02);
  for (int i = 0; i < 8; ++i) print(5, 1 + 10 * i, "  Song   |", 0x02);
  print(6, 1, "  AIR       BLUES     CANON", 0x07);
  print(25, 1, "Play\"        .MID\"", 0x70);
  print(25, 72, " Q ", 0x70);
  print(25, 75, " QUIT ", 0x05);
  return frame;
}

// A junk-filled terminal, as the renderer may find one.
void fill_with_junk(VirtualTerminal& vt) {
  vt.feed("\x1b[41;33mjunk everywhere\x1b[5;5Hmore junk\x1b[2;70H\x1b[7mreversed\x1b[25;79Hzz");
}

TEST(Renderer, FirstPaintShowsEveryCodeAndColourOnEveryKindOfTerminal) {
  for (const auto& [name, caps] : kAllCaps) {
    for (const Frame& frame : {every_code_and_colour(), menu_like()}) {
      VirtualTerminal vt(kScreenRows, kScreenCols);
      fill_with_junk(vt);
      Shadow shadow;
      vt.feed(render(caps, frame, shadow));
      EXPECT_EQ(first_wrong_cell(caps, frame, vt), "") << name;
    }
  }
}

TEST(Renderer, AnUnchangedScreenNeedsNoBytes) {
  for (const auto& [name, caps] : kAllCaps) {
    Frame frame = menu_like();
    Shadow shadow;
    render(caps, frame, shadow);
    EXPECT_EQ(render(caps, frame, shadow), "") << name;
    // Blanks that differ only in code (0, 32, 255) or foreground look the same.
    frame.at(7, 1) = Cell{0, 0x0F};
    frame.at(7, 2) = Cell{0xFF, 0x85};
    EXPECT_EQ(render(caps, frame, shadow), "") << name;
  }
}

TEST(Renderer, OneChangedCellIsASmallDiff) {
  for (const auto& [name, caps] : kAllCaps) {
    VirtualTerminal vt(kScreenRows, kScreenCols);
    Frame frame = menu_like();
    Shadow shadow;
    vt.feed(render(caps, frame, shadow));
    frame.at(4, 75) = Cell{'8', 0x02};  // the clock's last seconds digit
    const std::string diff = render(caps, frame, shadow);
    vt.feed(diff);
    EXPECT_EQ(first_wrong_cell(caps, frame, vt), "") << name;
    EXPECT_LE(diff.size(), 16u) << name;  // a cursor move, a colour change, a digit
  }
}

// A small deterministic generator, so a failure repeats.
struct Lcg {
  std::uint32_t state = 12345;
  int next(int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
  }
};

// One frame's random edits: up to six runs of one cell, most one cell long,
// one in `long_one_in` up to the row's end; the last cell of the screen left
// as it is when `keep_last_cell`.
void apply_random_edits(Lcg& lcg, Frame& frame, std::span<const std::uint8_t> codes,
                        int long_one_in, bool keep_last_cell) {
  const int edits = 1 + lcg.next(6);
  for (int e = 0; e < edits; ++e) {
    const int row = 1 + lcg.next(kScreenRows);
    const int col = 1 + lcg.next(kScreenCols);
    const int length = lcg.next(long_one_in) == 0 ? 1 + lcg.next(81 - col) : 1;
    const Cell cell{codes[static_cast<std::size_t>(lcg.next(static_cast<int>(codes.size())))],
                    static_cast<std::uint8_t>(lcg.next(256))};
    for (int c = col; c < col + length; ++c) {
      if (!keep_last_cell || row != kScreenRows || c != kScreenCols) frame.at(row, c) = cell;
    }
  }
}

// Random edits of every kind, frame after frame: the terminal must follow
// each frame exactly, whatever cursor moves and colour changes the renderer
// chose and wherever the previous frame left the terminal's cursor.
TEST(Renderer, TerminalFollowsEveryFrameOfRandomEdits) {
  const std::uint8_t codes[] = {' ', 0, 0xFF, 'A', 'z', '7', 179, 205,
                                213, 1, 9,    13,  27,  127, 0xB0};
  for (const auto& [name, caps] : kAllCaps) {
    for (const bool wider : {false, true}) {
      const int rows = wider ? 30 : kScreenRows;
      const int cols = wider ? 100 : kScreenCols;
      VirtualTerminal vt(rows, cols);
      Shadow shadow;
      shadow.terminal_rows = rows;
      shadow.terminal_cols = cols;
      Lcg lcg;
      Frame frame = menu_like();
      vt.feed(render(caps, frame, shadow));
      for (int step = 0; step < 200; ++step) {
        apply_random_edits(lcg, frame, codes, 4, false);
        if (lcg.next(3) == 0) {
          frame.cursor.visible = lcg.next(2) == 0;
          frame.cursor.row = 1 + lcg.next(kScreenRows);
          frame.cursor.col = 1 + lcg.next(kScreenCols);
          frame.cursor.shape = lcg.next(2) == 0 ? CursorShape::Normal : CursorShape::Insert;
        }
        vt.feed(render(caps, frame, shadow));
        ASSERT_EQ(first_wrong_cell(caps, frame, vt), "")
            << name << " wider " << wider << " step " << step;
        ASSERT_EQ(vt.cursor_visible(), frame.cursor.visible) << name << " step " << step;
        if (frame.cursor.visible) {
          ASSERT_EQ(vt.cursor_row(), frame.cursor.row) << name << " step " << step;
          ASSERT_EQ(vt.cursor_col(), frame.cursor.col) << name << " step " << step;
        }
      }
    }
  }
}

TEST(Renderer, OnALargerTerminalEverythingRightAndBelowStaysBlankInDefaultColours) {
  for (const auto& [name, caps] : kAllCaps) {
    VirtualTerminal vt(30, 100);
    fill_with_junk(vt);
    vt.feed("\x1b[44m\x1b[28;90Hjunk");
    Shadow shadow;
    shadow.terminal_rows = 30;
    shadow.terminal_cols = 100;
    const Frame frame = menu_like();
    vt.feed(render(caps, frame, shadow));
    EXPECT_EQ(first_wrong_cell(caps, frame, vt), "") << name;
    for (int row = 1; row <= 30; ++row) {
      for (int col = row > kScreenRows ? 1 : kScreenCols + 1; col <= 100; ++col) {
        const ShownCell cell = vt.cell(row, col);
        ASSERT_TRUE((cell.ch == 0 || cell.ch == ' ') && cell.bg == -1 && !cell.reverse)
            << name << " row " << row << " col " << col;
      }
    }
  }
}

TEST(Renderer, WithoutBceBlanksAreWrittenNeverErasedInColour) {
  Frame frame;
  for (Cell& cell : frame.cells) cell = Cell{' ', 0x70};
  for (int col = 1; col <= 80; ++col) frame.at(3, col) = Cell{' ', 0x10};
  Shadow shadow;
  const std::string bytes = render(Caps::linux_console(), frame, shadow);
  // The one erase is the clear in default colours, right after the reset.
  EXPECT_EQ(bytes.rfind("\x1b[m\x0f\x1b[H\x1b[J", 0), 0u);
  EXPECT_FALSE(std::regex_search(bytes.substr(10), std::regex("\x1b\\[[0-9;]*[XKJb]")));
  VirtualTerminal vt(kScreenRows, kScreenCols);
  vt.feed(bytes);
  EXPECT_EQ(first_wrong_cell(Caps::linux_console(), frame, vt), "");
}

// A monochrome terminal without bce (vt100, vt220): an erased cell is a
// blank in default colours, so such blanks are erased; reverse-video ones
// are written.
TEST(Renderer, WithoutBceBlanksInDefaultColoursAreErasedOnAMonochromeTerminal) {
  const Caps caps = monochrome();
  ASSERT_FALSE(caps.bce);
  Frame frame;
  for (int col = 1; col <= 80; ++col) frame.at(2, col) = Cell{'x', 0x07};
  for (int col = 1; col <= 80; ++col) frame.at(4, col) = Cell{' ', 0x70};
  frame.at(4, 1) = Cell{'y', 0x70};
  Shadow shadow;
  render(caps, frame, shadow);
  // The next pass blanks row 2 but for its first cell.
  Frame next = frame;
  for (int col = 1; col <= 80; ++col) next.at(2, col) = Cell{' ', 0x07};
  next.at(2, 1) = Cell{'z', 0x07};
  const std::string bytes = render(caps, next, shadow);
  EXPECT_NE(bytes.find(caps.el), std::string::npos) << bytes;
  EXPECT_LT(bytes.size(), 20u) << bytes;
  VirtualTerminal vt(kScreenRows, kScreenCols);
  Shadow fresh;
  vt.feed(render(caps, frame, fresh));
  vt.feed(render(caps, next, fresh));
  EXPECT_EQ(first_wrong_cell(caps, next, vt), "");
  EXPECT_TRUE(vt.cell(4, 40).reverse);
}

// A vt100: no colours, no column moves, no cell erase, no cursor hiding;
// erasing to a row's end or from its start.
Caps vt100_like() {
  Caps caps = monochrome();
  caps.hpa = "";
  caps.ech = "";
  caps.civis = "";
  caps.cnorm = "";
  caps.clear = "\x1b[H\x1b[J";
  return caps;
}

// Blanking the start of a row (what the next pass does to the greeting and
// the count lines) is one erase from the row's start where every cell up to
// the text is that blank and the erase shows it; a cell before the text
// that shows something else stops it.
TEST(Renderer, BlankingTheStartOfARowErasesFromTheRowsStart) {
  struct Case {
    const char* name;
    Caps caps;
    bool kept_before;  // a character before the text stays
    bool erased_from_start;
  } cases[] = {
      {"vt100", vt100_like(), false, true},
      {"vt100, a character before", vt100_like(), true, false},
      {"monochrome, erasing cells", monochrome(), false, false},  // ech is as short
  };
  for (const Case& c : cases) {
    Frame frame = menu_like();
    for (int col = 1; col <= 24; ++col) frame.at(3, col) = Cell{' ', 0x07};
    for (int i = 0; i < 21; ++i)
      frame.at(3, 1 + i) = Cell{static_cast<std::uint8_t>("# of Songs on Disk 13"[i]), 0x07};
    if (c.kept_before) frame.at(3, 1) = Cell{'>', 0x07};
    Frame next = frame;
    for (int col = c.kept_before ? 2 : 1; col <= 21; ++col) next.at(3, col) = Cell{' ', 0x07};
    VirtualTerminal vt(kScreenRows, kScreenCols);
    Shadow shadow;
    vt.feed(render(c.caps, frame, shadow));
    const std::string bytes = render(c.caps, next, shadow);
    vt.feed(bytes);
    EXPECT_EQ(first_wrong_cell(c.caps, next, vt), "") << c.name;
    EXPECT_EQ(bytes.find(c.caps.el1) != std::string::npos, c.erased_from_start)
        << c.name << ": " << bytes;
    if (!c.kept_before) {
      EXPECT_LT(bytes.size(), 15u) << c.name << ": " << bytes;
    }
  }
}

// The kinds of terminal the presets leave out: no column moves or cell
// erase (vt100), no wrap waiting for the next character (am without xenl),
// no wrapping at all, eight colours without bce, cell erase or column moves.
// Random edits as above, each frame read back through the emulator.
TEST(Renderer, TerminalFollowsEveryFrameOnTerminalsWithFewerCapabilities) {
  Caps no_xenl = Caps::xterm_256color();
  no_xenl.xenl = false;
  no_xenl.rep = false;
  Caps no_am = Caps::xterm_256color();
  no_am.am = false;
  no_am.xenl = false;
  Caps plain_8 = Caps::linux_console();
  plain_8.ech = "";
  plain_8.hpa = "";
  plain_8.el1 = "";
  const NamedCaps kinds[] = {
      {"vt100", vt100_like()},
      {"am without xenl", no_xenl},
      {"no am", no_am},
      {"8 colours without bce, ech, hpa or el1", plain_8},
  };
  const std::uint8_t codes[] = {' ', 0, 'A', 'z', 179, 205, 0xB0};
  for (const auto& [name, caps] : kinds) {
    VirtualTerminal vt(kScreenRows, kScreenCols);
    fill_with_junk(vt);
    Shadow shadow;
    Lcg lcg;
    Frame frame = menu_like();
    // The last cell stays as it is: where writing it would scroll, it is
    // left to the clear.
    vt.feed(render(caps, frame, shadow));
    for (int step = 0; step < 200; ++step) {
      apply_random_edits(lcg, frame, codes, 3, true);
      if (lcg.next(3) == 0) {
        frame.cursor.visible = caps.civis.empty() || lcg.next(2) == 0;
        frame.cursor.row = 1 + lcg.next(kScreenRows);
        frame.cursor.col = 1 + lcg.next(kScreenCols);
      }
      vt.feed(render(caps, frame, shadow));
      ASSERT_EQ(first_wrong_cell(caps, frame, vt), "") << name << " step " << step;
      if (frame.cursor.visible) {
        ASSERT_EQ(vt.cursor_row(), frame.cursor.row) << name << " step " << step;
        ASSERT_EQ(vt.cursor_col(), frame.cursor.col) << name << " step " << step;
      }
    }
  }
}

// Between the status line's " Q " and "QUIT" one blank already shows right;
// the colours change for "QUIT" anyway, so the blank is re-written in them
// instead of being skipped by a cursor move.
TEST(Renderer, AShortGapBeforeAColourChangeIsWrittenInTheNewColours) {
  for (const auto& [name, caps] : {kAllCaps[0], kAllCaps[3], NamedCaps{"vt100", vt100_like()}}) {
    const Frame frame = menu_like();
    VirtualTerminal vt(kScreenRows, kScreenCols);
    Shadow shadow;
    const std::string bytes = render(caps, frame, shadow);
    vt.feed(bytes);
    EXPECT_EQ(first_wrong_cell(caps, frame, vt), "") << name;
    EXPECT_NE(bytes.find("m QUIT"), std::string::npos) << name << ": " << bytes;
  }
}

TEST(Renderer, CursorIsShownInTheShapeOfTheEntryModeAndHiddenOtherwise) {
  const Caps xterm = Caps::xterm_256color();
  VirtualTerminal vt(kScreenRows, kScreenCols);
  Shadow shadow;
  Frame frame = menu_like();
  vt.feed(render(xterm, frame, shadow));
  EXPECT_FALSE(vt.cursor_visible());

  struct Case {
    CursorShape shape;
    int vterm_shape;
  } cases[] = {{CursorShape::Normal, VTERM_PROP_CURSORSHAPE_UNDERLINE},
               {CursorShape::Insert, VTERM_PROP_CURSORSHAPE_BLOCK},
               {CursorShape::Normal, VTERM_PROP_CURSORSHAPE_UNDERLINE}};
  for (const Case& c : cases) {
    frame.cursor = CursorView{true, c.shape, 25, 6};
    vt.feed(render(xterm, frame, shadow));
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.cursor_shape(), c.vterm_shape);
    EXPECT_EQ(vt.cursor_row(), 25);
    EXPECT_EQ(vt.cursor_col(), 6);
  }
  frame.cursor.visible = false;
  vt.feed(render(xterm, frame, shadow));
  EXPECT_FALSE(vt.cursor_visible());

  // The Linux console has its own shape sequences, after the show, which
  // resets the shape there.
  const Caps console = Caps::linux_console();
  Shadow console_shadow;
  frame.cursor = CursorView{true, CursorShape::Normal, 25, 6};
  std::string bytes = render(console, frame, console_shadow);
  EXPECT_NE(bytes.find("\x1b[?25h\x1b[?0c\x1b[?2c"), std::string::npos);
  frame.cursor.shape = CursorShape::Insert;
  EXPECT_EQ(render(console, frame, console_shadow), "\x1b[?4c");
}

TEST(Renderer, EveryBeepRingsTheBell) {
  VirtualTerminal vt(kScreenRows, kScreenCols);
  Shadow shadow;
  Frame frame = menu_like();
  vt.feed(render(Caps::xterm_256color(), frame, shadow));
  frame.beeps = 2;
  const std::string bytes = render(Caps::xterm_256color(), frame, shadow);
  EXPECT_EQ(bytes, "\a\a");
  vt.feed(bytes);
  EXPECT_EQ(vt.bells(), 2);
}

// Blanking everything from the middle of a row down (what clearing the menu
// below its title does) is one erase to the end of the screen where the
// erase shows the blank wanted: with bce, or in default colours.
TEST(Renderer, BlankingTheRestOfTheScreenIsOneEraseWhereTheEraseShowsTheBlank) {
  for (const auto& [name, caps] : kAllCaps) {
    const Frame frame = menu_like();
    Frame next = frame;
    for (int i = (3 - 1) * kScreenCols + 40; i < kScreenRows * kScreenCols; ++i) {
      next.cells[static_cast<std::size_t>(i)] = Cell{' ', 0x02};
    }
    VirtualTerminal vt(kScreenRows, kScreenCols);
    Shadow shadow;
    vt.feed(render(caps, frame, shadow));
    const std::string bytes = render(caps, next, shadow);
    vt.feed(bytes);
    EXPECT_EQ(first_wrong_cell(caps, next, vt), "") << name;
    const bool erase_shows = caps.bce || caps.colors < 8;
    EXPECT_EQ(bytes.find(caps.ed) != std::string::npos, erase_shows) << name << ": " << bytes;
    if (erase_shows) {
      EXPECT_LT(bytes.size(), 20u) << name << ": " << bytes;
    }
  }
}

// After the last column the cursor waits to wrap; the next row is reached by
// writing on, the cells before the change re-written, where the colours
// already fit. A row in other colours is reached by a move.
TEST(Renderer, WritingOnPastTheLastColumnWrapsOntoTheNextRow) {
  for (const auto& [name, caps] : kAllCaps) {
    const Frame frame = menu_like();
    Frame next = frame;
    for (int col = 1; col <= kScreenCols; ++col) {
      next.at(10, col) = Cell{'a', 0x07};
      next.at(11, col) = Cell{static_cast<std::uint8_t>(col <= 2 ? ' ' : 'b'), 0x07};
      next.at(12, col) = Cell{'c', 0x70};
    }
    VirtualTerminal vt(kScreenRows, kScreenCols);
    Shadow shadow;
    vt.feed(render(caps, frame, shadow));
    const std::string bytes = render(caps, next, shadow);
    vt.feed(bytes);
    EXPECT_EQ(first_wrong_cell(caps, next, vt), "") << name;
    const std::string row11 = "  " + std::string(caps.rep ? 1 : 78, 'b');
    EXPECT_NE(bytes.find(std::string(caps.rep ? 1 : 80, 'a')), std::string::npos) << name;
    EXPECT_NE(bytes.find((caps.rep ? "\x1b[79b" : "") + row11), std::string::npos)
        << name << ": " << bytes;
  }
}

// Every repeat (ESC [ n b) in `bytes` follows one printable ASCII byte, the
// only character tmux repeats; "" when so, else where one does not.
std::string repeat_after_other_than_ascii(const std::string& bytes) {
  static const std::regex repeat("\x1b\\[[0-9]+b");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), repeat);
       it != std::sregex_iterator(); ++it) {
    const auto at = static_cast<std::size_t>(it->position());
    const auto before = at == 0 ? 0u : static_cast<unsigned char>(bytes[at - 1]);
    if (before < 0x20 || before >= 0x7F) {
      return "a repeat after byte " + std::to_string(before) + " at " + std::to_string(at);
    }
  }
  return "";
}

// A run of equal cells is written as one character and a repeat only where
// the character is plain ASCII: letters, blanks the erase cannot show, and
// box characters in the ASCII fallback; box, shade and block characters in
// UTF-8 (three bytes each) and a one-byte character of another set are
// written cell by cell.
TEST(Renderer, ARunIsRepeatedOnlyAfterAPlainAsciiCharacter) {
  Caps no_bce = Caps::xterm_256color();
  no_bce.bce = false;  // as tmux's own entries
  Caps latin1 = ascii_xterm();
  auto latin1_glyphs = std::make_shared<std::array<std::string, 256>>();
  for (int code = 0; code < 256; ++code) {
    (*latin1_glyphs)[code] = std::string(1, cp437_ascii_fallback(static_cast<std::uint8_t>(code)));
  }
  (*latin1_glyphs)[130] = "\xe9";  // é in ISO 8859-1
  latin1.glyphs = latin1_glyphs;
  struct Case {
    const char* name;
    Caps caps;
    std::uint8_t code;
    std::uint8_t attr;
    bool repeated;
    bool read_back;  // libvterm reads UTF-8 only
  } cases[] = {
      {"ASCII letters", Caps::xterm_256color(), 'a', 0x07, true, true},
      {"blanks on blue without bce", no_bce, ' ', 0x17, true, true},
      {"double lines", Caps::xterm_256color(), 205, 0x02, false, true},
      {"double lines without bce", no_bce, 205, 0x02, false, true},
      {"single lines", Caps::xterm_256color(), 196, 0x07, false, true},
      {"light shade", Caps::xterm_256color(), 176, 0x07, false, true},
      {"full blocks", Caps::xterm_256color(), 219, 0x70, false, true},
      {"the house (code 127)", Caps::xterm_256color(), 127, 0x07, false, true},
      {"double lines in the ASCII fallback", ascii_xterm(), 205, 0x02, true, true},
      {"e acute in ISO 8859-1", latin1, 130, 0x07, false, false},
  };
  for (const Case& c : cases) {
    Frame frame = menu_like();
    for (int col = 5; col <= 64; ++col) frame.at(10, col) = Cell{c.code, c.attr};
    Shadow shadow;
    const std::string bytes = render(c.caps, frame, shadow);
    EXPECT_EQ(bytes.find("\x1b[59b") != std::string::npos, c.repeated) << c.name;
    EXPECT_EQ(repeat_after_other_than_ascii(bytes), "") << c.name;
    if (c.read_back) {
      VirtualTerminal vt(kScreenRows, kScreenCols);
      vt.feed(bytes);
      EXPECT_EQ(first_wrong_cell(c.caps, frame, vt), "") << c.name;
    }
  }
  // The title box of the menu and every code in every colour: the same.
  for (const auto& [name, caps] : kAllCaps) {
    for (const Frame& frame : {every_code_and_colour(), menu_like()}) {
      Shadow shadow;
      EXPECT_EQ(repeat_after_other_than_ascii(render(caps, frame, shadow)), "") << name;
    }
  }
}

TEST(Renderer, InvalidatedShadowRepaintsEverything) {
  const Caps caps = Caps::xterm_256color();
  VirtualTerminal vt(kScreenRows, kScreenCols);
  Shadow shadow;
  const Frame frame = menu_like();
  vt.feed(render(caps, frame, shadow));
  fill_with_junk(vt);  // something else wrote to the terminal
  shadow.invalidate();
  vt.feed(render(caps, frame, shadow));
  EXPECT_EQ(first_wrong_cell(caps, frame, vt), "");
}

TEST(Renderer, FrameOfTakesCellsCursorAndPendingBeeps) {
  TextScreen screen;
  screen.SetScreenMode(0, 0, 0);
  screen.SetColours(0, 7);
  screen.MoveCursor(25, 1);
  screen.PrintText("Play");
  screen.ShowCursor(CursorShape::Insert);
  screen.Beep();
  Frame frame = frame_of(screen);
  EXPECT_EQ(frame.at(25, 1), (Cell{'P', 0x70}));
  EXPECT_EQ(frame.at(24, 1), (Cell{' ', 0x07}));
  EXPECT_TRUE(frame.cursor.visible);
  EXPECT_EQ(frame.cursor.shape, CursorShape::Insert);
  EXPECT_EQ(frame.cursor.col, 5);
  EXPECT_EQ(frame.beeps, 1);
  EXPECT_EQ(frame_of(screen).beeps, 0);
}

}  // namespace
}  // namespace picktune
