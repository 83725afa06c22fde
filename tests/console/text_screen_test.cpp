// SPDX-License-Identifier: MIT
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/errors.h"
#include "support/screen_picture.h"

namespace picktune {
namespace {

using test::row_text;
using test::row_text_trimmed;

// A screen as a program pass finds it after its set-up: mode selected,
// colours 7 on 0, cleared.
TextScreen ready_screen() {
  TextScreen screen;
  // Selecting the same mode and colour switch again changes nothing, so a test can repeat this
  // call without losing what it has printed.
  screen.SetScreenMode(0, 0, 0);
  return screen;
}

// Everything an operation could change, to show that a refused call changed
// nothing.
struct Snapshot {
  // One entry for each of the 25 x 80 positions, row by row, so 2000 cells with both character and
  // attribute.
  std::vector<Cell> cells;
  Position cursor;
  std::uint8_t text_attr;
  std::uint8_t fill_attr;
  int mode;
  int colour_switch;
  int border;
  // With the counter included, a refused or empty call must not even announce a change, let alone
  // make one.
  std::uint64_t generation;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const TextScreen& screen) {
  // The initialisers follow the order of the fields in Snapshot; cells starts empty and is filled
  // by the loops below.
  Snapshot s{{},
             screen.CursorPosition(),
             screen.text_attribute(),
             screen.fill_attribute(),
             screen.mode(),
             screen.colour_switch(),
             screen.border_colour(),
             screen.generation()};
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) s.cells.push_back(screen.cell(row, col));
  }
  return s;
}

// n must not be negative, since the cast would turn it into a huge length.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST(TextScreen, StartTakesOverTheDisplayWithoutClearing) {
  // The start state gives mode, colour switch, columns, rows and cursor. The constructor adopts
  // them as they are, so the cursor stays at row 12, column 40 instead of going home.
  TextScreen screen(ScreenStartState{0, 1, 80, 25, {12, 40}});
  EXPECT_EQ(screen.CursorPosition(), (Position{12, 40}));
  EXPECT_EQ(screen.colour_switch(), 1);
  EXPECT_EQ(screen.cell(1, 1), (Cell{' ', 0x07}));
  EXPECT_FALSE(screen.cursor_view().visible);
}

TEST(TextScreen, FirstModeSelectBlanksInWhiteOnBlackAndLaterOnesChangeNothing) {
  TextScreen screen(ScreenStartState{0, 1, 80, 25, {12, 40}});
  screen.SetColours(2, 0);
  screen.PrintText("before");
  // The start state has colour switch 1, so asking for 0 is a real change: it clears the screen,
  // sends the cursor home and puts the colours back to 7 on 0, dropping the 2 set above.
  screen.SetScreenMode(0, 0, 0);
  EXPECT_EQ(screen.colour_switch(), 0);
  EXPECT_EQ(screen.CursorPosition(), (Position{1, 1}));
  EXPECT_EQ(screen.text_attribute(), 0x07);
  EXPECT_EQ(screen.fill_attribute(), 0x07);
  EXPECT_EQ(row_text_trimmed(screen, 12), "");

  screen.SetColours(2, 0);
  screen.PrintText("kept");
  // Taken with colours 2 on 0 and text on row 1, so a repeated select that cleared or reset the
  // colours would show. The width calls name the current size or omit it, and count as no change.
  const Snapshot before = snapshot(screen);
  screen.SetScreenMode(0, 0, 0);
  screen.SetWidth(80);
  screen.SetWidth(80, 25);
  screen.SetWidth(std::nullopt);
  EXPECT_EQ(snapshot(screen), before);
}

// The switch goes from 0 to 1, back to 0 and finally to 1 again through the value 200. Each real
// change clears the screen, so the surviving text shows which calls were taken as repeats.
TEST(TextScreen, ModeSelectDefaultsColourSwitchToOneAndCountsAnyNonZeroAsOne) {
  TextScreen screen = ready_screen();
  screen.SetScreenMode(0);  // omitted colour switch is 1: a change, so it clears
  EXPECT_EQ(screen.colour_switch(), 1);
  screen.SetScreenMode(0, 0);
  screen.PrintText("kept");
  screen.SetScreenMode(std::nullopt, 0);  // omitted mode keeps mode 0
  screen.SetScreenMode(0, 0, std::nullopt, 0);
  EXPECT_EQ(row_text_trimmed(screen, 1), "kept");
  screen.SetScreenMode(0, 200);
  EXPECT_EQ(screen.colour_switch(), 1);
  EXPECT_EQ(row_text_trimmed(screen, 1), "");
}

TEST(TextScreen, WidthChangeFromAnotherSizeReselectsTheMode) {
  TextScreen screen(ScreenStartState{0, 0, 40, 25, {3, 3}});
  // The select compares mode, switch and pages but not the width, so a 40-column start passes
  // through it untouched. Only SetWidth(80) sees the difference, selects the mode anew and sends
  // the cursor home.
  screen.SetScreenMode(0, 0, 0);  // same mode and pages: nothing happens
  EXPECT_EQ(screen.CursorPosition(), (Position{3, 3}));
  screen.SetWidth(80);
  EXPECT_EQ(screen.width_cols(), 80);
  EXPECT_EQ(screen.CursorPosition(), (Position{1, 1}));
}

TEST(TextScreen, ArgumentsOutOfRangeRaiseIllegalFunctionCallAndChangeNothing) {
  struct Case {
    const char* call;
    std::function<void(TextScreen&)> run;
  };
  // 256, 257, 258 and 336 would become the valid 0, 1, 2 and 80 if cut to a byte, so ranges must
  // be checked on the full value. Omitting all arguments is refused for SetScreenMode and
  // SetColours, though SetWidth accepts an omitted width.
  const std::vector<Case> cases = {
      {"SetScreenMode()", [](TextScreen& s) { s.SetScreenMode(std::nullopt); }},
      {"SetScreenMode(1)", [](TextScreen& s) { s.SetScreenMode(1, 0, 0); }},
      {"SetScreenMode(256)", [](TextScreen& s) { s.SetScreenMode(256); }},
      {"SetScreenMode(0,-1)", [](TextScreen& s) { s.SetScreenMode(0, -1); }},
      {"SetScreenMode(0,256)", [](TextScreen& s) { s.SetScreenMode(0, 256); }},
      {"SetScreenMode(0,0,1)", [](TextScreen& s) { s.SetScreenMode(0, 0, 1); }},
      {"SetScreenMode(0,0,0,1)", [](TextScreen& s) { s.SetScreenMode(0, 0, 0, 1); }},
      {"SetWidth(40)", [](TextScreen& s) { s.SetWidth(40); }},
      {"SetWidth(80,50)", [](TextScreen& s) { s.SetWidth(80, 50); }},
      {"SetWidth(336)", [](TextScreen& s) { s.SetWidth(336); }},
      {"SetWidth(-80)", [](TextScreen& s) { s.SetWidth(-80); }},
      {"SetColours()", [](TextScreen& s) { s.SetColours(std::nullopt); }},
      {"SetColours(32)", [](TextScreen& s) { s.SetColours(32, 0); }},
      {"SetColours(-1)", [](TextScreen& s) { s.SetColours(-1, 0); }},
      {"SetColours(2,16)", [](TextScreen& s) { s.SetColours(2, 16); }},
      {"SetColours(2,0,16)", [](TextScreen& s) { s.SetColours(2, 0, 16); }},
      {"SetColours(258,0)", [](TextScreen& s) { s.SetColours(258, 0); }},
      {"MoveCursor(26,1)", [](TextScreen& s) { s.MoveCursor(26, 1); }},
      {"MoveCursor(0,1)", [](TextScreen& s) { s.MoveCursor(0, 1); }},
      {"MoveCursor(1,0)", [](TextScreen& s) { s.MoveCursor(1, 0); }},
      {"MoveCursor(1,81)", [](TextScreen& s) { s.MoveCursor(1, 81); }},
      {"MoveCursor(257,1)", [](TextScreen& s) { s.MoveCursor(257, 1); }},
      {"MoveCursor(-,0)", [](TextScreen& s) { s.MoveCursor(std::nullopt, 0); }},
  };
  for (const Case& c : cases) {
    // A new screen for each call, with unusual colours, a border and a pending wrap, so that a
    // partial change is visible. SetColours(2,16), for example, must not store the valid 2 before
    // it refuses the 16.
    TextScreen screen = ready_screen();
    screen.SetColours(6, 1, 2);
    screen.MoveCursor(3, 80);
    screen.PrintText("x");  // pending wrap at column 81
    const Snapshot before = snapshot(screen);
    // The error is caught by hand because its number matters as well; a call that returns normally
    // is reported by ADD_FAILURE.
    try {
      c.run(screen);
      ADD_FAILURE() << c.call << " was accepted";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, 5) << c.call;
    }
    EXPECT_EQ(snapshot(screen), before) << c.call;
  }
}

// The limits themselves are valid: row 25, column 80, foreground 31, background and border 15, and
// 0 for all three colours. The last call also shows that 0 really replaces the border 15.
TEST(TextScreen, ArgumentsAtTheEdgesOfTheirRangesAreAccepted) {
  TextScreen screen = ready_screen();
  screen.MoveCursor(25, 72);
  EXPECT_EQ(screen.CursorPosition(), (Position{25, 72}));
  screen.MoveCursor(1, 80);
  screen.SetColours(31, 15, 15);
  screen.SetColours(0, 0, 0);
  EXPECT_EQ(screen.border_colour(), 0);
}

TEST(TextScreen, ColoursGiveTheAttributeAndOmittedOnesKeepTheirValue) {
  struct Case {
    std::optional<int> fg;
    std::optional<int> bg;
    std::uint8_t attr;
  };
  // The low four bits hold the foreground, the next three the background and the top bit the
  // blink. For 31 on 15, 31 is 16 + 15 and gives 0x80 and 0x0F, while 15 loses its top bit and
  // gives 0x70, together 0xFF.
  const Case cases[] = {
      {2, 0, 0x02},
      {0, 7, 0x70},
      {5, 0, 0x05},
      {6, 0, 0x06},
      {15, 1, 0x1F},
      {7, 15, 0x77},  // background 15 shows as 7: three background bits
      {16, 0, 0x80},  // foreground 16 or more blinks
      {18, 0, 0x82},
      {31, 15, 0xFF},
      {std::nullopt, 4, 0x42},  // after 2 on 0 from the set-up below
      {14, std::nullopt, 0x0E},
  };
  for (const Case& c : cases) {
    TextScreen screen = ready_screen();
    screen.SetColours(2, 0);
    screen.SetColours(c.fg, c.bg);
    // An omitted colour appears as -1 in the failure text.
    EXPECT_EQ(screen.text_attribute(), c.attr) << c.fg.value_or(-1) << " on " << c.bg.value_or(-1);
    EXPECT_EQ(screen.fill_attribute(), c.attr);
  }
}

TEST(TextScreen, BorderAloneKeepsTheColoursAndPaintedCellsKeepTheirs) {
  TextScreen screen = ready_screen();
  screen.SetColours(2, 0);
  screen.PrintText("A");
  screen.SetColours(std::nullopt, std::nullopt, 9);
  EXPECT_EQ(screen.text_attribute(), 0x02);
  EXPECT_EQ(screen.border_colour(), 9);
  screen.SetColours(0, 7);
  // The attribute is stored with the cell when it is printed, so later SetColours calls leave the
  // A at 2 on 0.
  EXPECT_EQ(screen.cell(1, 1), (Cell{'A', 0x02}));
}

// Row 25 is cleared as well, in contrast to the form feed code, which spares it. The blanks take
// the current colours: 0 on 7 is 0x70, drawn as W by row_colours.
TEST(TextScreen, ClearScreenBlanksAll25RowsInTheFillColours) {
  TextScreen screen = ready_screen();
  screen.MoveCursor(25, 1);
  screen.PrintText("row 25");
  screen.SetColours(0, 7);
  screen.ClearScreen();
  EXPECT_EQ(screen.CursorPosition(), (Position{1, 1}));
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(row_text(screen, row), repeat(' ', 80)) << "row " << row;
    EXPECT_EQ(test::row_colours(screen, row, {{0x70, 'W'}}), repeat('W', 80)) << "row " << row;
  }
}

TEST(TextScreen, MoveCursorKeepsOmittedValuesAndDropsThePendingWrap) {
  TextScreen screen = ready_screen();
  screen.MoveCursor(25, 75);
  // Six characters from column 75 fill columns 75 to 80. The cursor then rests at column 81, a
  // pending wrap, and nothing scrolls until another glyph needs the next row.
  screen.PrintText(" QUIT ");
  EXPECT_EQ(screen.CursorPosition(), (Position{25, 81}));
  EXPECT_EQ(row_text(screen, 24), repeat(' ', 80)) << "nothing scrolled";
  screen.MoveCursor(std::nullopt, 10);
  EXPECT_EQ(screen.CursorPosition(), (Position{25, 10}));
  screen.MoveCursor(7);
  EXPECT_EQ(screen.CursorPosition(), (Position{7, 10}));

  screen.MoveCursor(3, 80);
  screen.PrintText("x");
  screen.MoveCursor(4);  // the row moves; the column is the 80 the cursor shows
  EXPECT_EQ(screen.CursorPosition(), (Position{4, 80}));
  // If the wrap were still pending, y would land on row 5 instead of row 4, column 80.
  screen.PrintText("y");
  EXPECT_EQ(screen.cell(4, 80).code, 'y');
}

TEST(TextScreen, TextsFollowTheFitRule) {
  struct Case {
    const char* name;
    Position start;
    int length;
    Position first;  // where the first character lands
    Position after;  // the cursor afterwards
  };
  // A text that does not fit into the rest of its row starts on the next one, unless it already
  // starts in column 1. Three characters at column 79 would need column 81, so they move down.
  // From column 2, 100 characters first go to row 4, fill it with 80 and put 20 on row 5, which
  // leaves the cursor at column 21.
  const Case cases[] = {
      {"2 at column 79 fit", {3, 79}, 2, {3, 79}, {3, 81}},
      {"3 at column 79 go to the next row", {3, 79}, 3, {4, 1}, {4, 4}},
      {"8 at column 81 of row 5", {5, 81}, 8, {6, 1}, {6, 9}},
      {"80 from column 1", {3, 1}, 80, {3, 1}, {3, 81}},
      {"100 from column 1 wrap without an empty row", {3, 1}, 100, {3, 1}, {4, 21}},
      {"100 from column 2 start a row first", {3, 2}, 100, {4, 1}, {5, 21}},
      {"81 from column 1 on row 24 scroll once", {24, 1}, 81, {23, 1}, {24, 2}},
  };
  for (const Case& c : cases) {
    TextScreen screen = ready_screen();
    // MoveCursor accepts columns only up to 80, so column 81 is reached by printing one glyph at
    // column 80.
    screen.MoveCursor(c.start.row, std::min(c.start.col, 80));
    if (c.start.col == 81) screen.PrintText("-");
    screen.PrintText(repeat('a', c.length - 1) + "z");
    EXPECT_EQ(screen.cell(c.first.row, c.first.col).code, c.length == 1 ? 'z' : 'a') << c.name;
    EXPECT_EQ(screen.CursorPosition(), c.after) << c.name;
    // The cell left of the landing place must still be blank, which shows that the text did not
    // start too early.
    if (c.first.col > 1) {
      EXPECT_EQ(screen.cell(c.first.row, c.first.col - 1).code, ' ') << c.name;
    }
  }
}

TEST(TextScreen, EmptyTextAtColumn81ChangesNothing) {
  TextScreen screen = ready_screen();
  screen.MoveCursor(5, 80);
  screen.PrintText("x");
  const Snapshot before = snapshot(screen);
  // Nothing needs room, so the fit rule must not start a new row here, and the generation counter
  // must stay as it was.
  screen.PrintText("");
  EXPECT_EQ(snapshot(screen), before);
}

TEST(TextScreen, LineEndAfterAFullRowMovesDownOnce) {
  TextScreen screen = ready_screen();
  // The row is full and the cursor waits at column 81. The line end uses up that pending wrap, so
  // the cursor goes to row 2 and not to row 3; a separate EndLine behaves the same way.
  screen.PrintText(repeat('a', 80), Ending::LineEnd);
  EXPECT_EQ(screen.CursorPosition(), (Position{2, 1}));
  screen.PrintText(repeat('b', 80));
  screen.EndLine();
  EXPECT_EQ(screen.CursorPosition(), (Position{3, 1}));
}

TEST(TextScreen, LineEndOnRows1To23OnlyMovesTheCursor) {
  TextScreen screen = ready_screen();
  screen.PrintText("top");
  // Row 23 is the last row from which a line end only steps down; from row 24 on it scrolls, and
  // the text on row 1 would be lost.
  screen.MoveCursor(23, 40);
  screen.EndLine();
  EXPECT_EQ(screen.CursorPosition(), (Position{24, 1}));
  EXPECT_EQ(row_text_trimmed(screen, 1), "top");
}

TEST(TextScreen, LineEndOnRow24Or25ScrollsRows1To24AndKeepsRow25) {
  // Both rows end at row 24, column 1 after one scroll of rows 1 to 24. Row 25 stands outside the
  // scrolling window, so it keeps its text and its colours even when the line end came from there.
  for (int row : {24, 25}) {
    TextScreen screen = ready_screen();
    for (int r = 1; r <= kScreenRows; ++r) {
      screen.MoveCursor(r, 1);
      screen.PrintText("row " + std::to_string(r));
    }
    // Changed after the rows are printed, so the blank row brought in by the scroll (0x70) can be
    // told from the old cells (0x07).
    screen.SetColours(0, 7);
    screen.MoveCursor(row, 10);
    screen.EndLine();
    EXPECT_EQ(screen.CursorPosition(), (Position{24, 1})) << "from row " << row;
    EXPECT_EQ(row_text_trimmed(screen, 1), "row 2") << "from row " << row;
    EXPECT_EQ(row_text_trimmed(screen, 23), "row 24") << "from row " << row;
    EXPECT_EQ(row_text(screen, 24), repeat(' ', 80)) << "from row " << row;
    EXPECT_EQ(test::row_colours(screen, 24, {{0x70, 'W'}}), repeat('W', 80)) << "new row is white";
    EXPECT_EQ(row_text_trimmed(screen, 25), "row 25") << "from row " << row;
    EXPECT_EQ(screen.cell(25, 1).attr, 0x07) << "from row " << row;
  }
}

TEST(TextScreen, GlyphAfterAFullRow25WrapsByScrollingTheWindow) {
  TextScreen screen = ready_screen();
  screen.MoveCursor(25, 1);
  // The text starts in column 1, so its 81 characters begin where they are. The 80 q's fill row
  // 25; the r then needs a new row, which scrolls rows 1 to 24 and puts it on row 24, with row 25
  // left alone.
  screen.PrintText(repeat('q', 80) + "r");
  EXPECT_EQ(screen.cell(24, 1).code, 'r');
  EXPECT_EQ(screen.CursorPosition(), (Position{24, 2}));
  EXPECT_EQ(row_text(screen, 25), repeat('q', 80));
}

TEST(TextScreen, ControlCodesActInsteadOfShowing) {
  struct Case {
    std::uint8_t code;
    Position start;
    Position after;
  };
  // Tab stops lie 8 columns apart, at 1, 9, 17 and so on. From a pending wrap, 9 first goes to the
  // next row and then prints 8 blanks, ending at column 9. Codes 28 to 31 move the cursor right,
  // left, up and down; they never scroll, and at the edges of rows 24 and 25 shown here they stay
  // put.
  const Case cases[] = {
      {9, {3, 1}, {3, 9}},    {9, {3, 8}, {3, 9}},      {9, {3, 9}, {3, 17}},
      {9, {3, 80}, {3, 81}},  {9, {3, 81}, {4, 9}},     {10, {3, 40}, {4, 1}},
      {13, {3, 81}, {4, 1}},  {11, {9, 40}, {1, 1}},    {28, {3, 5}, {3, 6}},
      {28, {3, 80}, {4, 1}},  {28, {24, 80}, {24, 80}}, {28, {25, 80}, {25, 80}},
      {29, {3, 5}, {3, 4}},   {29, {3, 1}, {2, 80}},    {29, {1, 1}, {1, 1}},
      {29, {25, 1}, {25, 1}}, {29, {3, 81}, {3, 80}},   {30, {3, 5}, {2, 5}},
      {30, {1, 5}, {1, 5}},   {30, {25, 5}, {25, 5}},   {31, {3, 5}, {4, 5}},
      {31, {24, 5}, {24, 5}}, {31, {25, 5}, {25, 5}},   {7, {3, 5}, {3, 5}},
  };
  for (const Case& c : cases) {
    TextScreen screen = ready_screen();
    screen.MoveCursor(c.start.row, std::min(c.start.col, 80));
    if (c.start.col == 81) screen.PrintText("-");
    const std::string before = row_text(screen, c.start.row);
    screen.PrintChar(c.code);
    EXPECT_EQ(screen.CursorPosition(), c.after)
        << "code " << int{c.code} << " from " << c.start.row << "," << c.start.col;
    // Tab is left out because it prints blanks over the cells it passes; the other codes here must
    // leave the row as it was.
    if (c.code != 9) {
      EXPECT_EQ(row_text(screen, c.start.row), before) << "code " << int{c.code};
    }
    EXPECT_EQ(screen.take_beeps(), c.code == 7 ? 1 : 0) << "code " << int{c.code};
  }
}

TEST(TextScreen, TabPrintsBlanksAsGlyphs) {
  TextScreen screen = ready_screen();
  screen.PrintText(repeat('x', 20));
  screen.MoveCursor(1, 3);
  screen.SetColours(0, 7);
  screen.PrintText("\t|");
  // From column 3 the tab overwrites columns 3 to 8 with six blanks, the bar lands in column 9,
  // and the last 11 of the 20 x's remain.
  EXPECT_EQ(row_text_trimmed(screen, 1), "xx      |" + repeat('x', 11));
  EXPECT_EQ(screen.cell(1, 3).attr, 0x70);
}

TEST(TextScreen, FormFeedBlanksRows1To24ButNotRow25) {
  TextScreen screen = ready_screen();
  screen.PrintText("top");
  screen.MoveCursor(25, 1);
  screen.PrintText("bottom");
  screen.SetColours(0, 7);
  // The cursor goes home from row 25, and the blanked rows take the current 0 on 7, but the row it
  // came from is spared.
  screen.PrintChar(12);
  EXPECT_EQ(screen.CursorPosition(), (Position{1, 1}));
  EXPECT_EQ(row_text(screen, 1), repeat(' ', 80));
  EXPECT_EQ(screen.cell(24, 80).attr, 0x70);
  EXPECT_EQ(row_text_trimmed(screen, 25), "bottom");
}

TEST(TextScreen, LiteralCharactersShowEveryCodeAsItsGlyph) {
  TextScreen screen = ready_screen();
  // The literal flag switches off the actions of the control codes: no beep, no line end, no
  // clearing. Nine codes therefore fill nine cells and leave the cursor in column 10.
  for (std::uint8_t code : {7, 9, 10, 12, 13, 28, 31, 0, 255}) screen.PrintChar(code, true);
  // The explicit length is needed because the string contains a zero character, at which it would
  // otherwise end.
  EXPECT_EQ(row_text_trimmed(screen, 1), std::string("\a\t\n\f\r\x1c\x1f\0\xff", 9));
  EXPECT_EQ(screen.take_beeps(), 0);
  EXPECT_EQ(screen.CursorPosition(), (Position{1, 10}));
}

TEST(TextScreen, IntegersPrintWithSignOrBlankAndATrailingBlank) {
  struct Case {
    std::int16_t value;
    const char* text;
  };
  // The first position holds a minus sign or, from zero upwards, a blank. -32768 is the edge case,
  // since its positive counterpart does not fit into 16 bits.
  const Case cases[] = {
      {145, " 145 "}, {-3, "-3 "}, {0, " 0 "}, {-32768, "-32768 "}, {32767, " 32767 "},
  };
  for (const Case& c : cases) {
    TextScreen screen = ready_screen();
    screen.PrintText("#");
    screen.PrintInteger(c.value, Ending::LineEnd);
    const std::string expected = std::string("#") + c.text;
    // One cell more than the text is compared, so a stray character after the trailing blank would
    // show.
    EXPECT_EQ(row_text(screen, 1).substr(0, expected.size() + 1), expected + " ") << c.value;
    EXPECT_EQ(screen.CursorPosition(), (Position{2, 1})) << c.value;
  }
}

TEST(TextScreen, IntegerTextObeysTheFitRuleWithItsTrailingBlank) {
  TextScreen screen = ready_screen();
  screen.MoveCursor(1, 78);
  screen.PrintInteger(0);  // 3 characters fit into columns 78 to 80
  EXPECT_EQ(screen.CursorPosition(), (Position{1, 81}));
  screen.MoveCursor(2, 79);
  // Blank, 0 and blank need three columns, but only 79 and 80 are left, so the number starts on
  // row 3 with its digit in column 2. Without counting the trailing blank it would have stayed on
  // row 2.
  screen.PrintInteger(0);
  EXPECT_EQ(screen.cell(3, 2).code, '0');
  EXPECT_EQ(screen.CursorPosition(), (Position{3, 4}));
}

TEST(TextScreen, TabToFillsWithBlanksUpToItsTargetColumn) {
  struct Case {
    int start_col;
    std::int16_t column;
    Position after;
    int blanks;
  };
  // Targets above 80 wrap in steps of 80: 100 becomes 20, and 32767 - 409 x 80 = 47, while 80
  // itself stays 80. Zero and negative targets count as column 1. A cursor already past its target
  // goes to the next row first, so from column 30 to 25 takes 24 blanks on row 6.
  const Case cases[] = {
      {1, 25, {5, 25}, 24},   {25, 25, {5, 25}, 0},    {30, 25, {6, 25}, 24}, {58, 62, {5, 62}, 4},
      {5, 0, {6, 1}, 0},      {1, 100, {5, 20}, 19},   {5, -7, {6, 1}, 0},    {81, 80, {6, 80}, 79},
      {1, -32768, {5, 1}, 0}, {1, 32767, {5, 47}, 46},
  };
  for (const Case& c : cases) {
    TextScreen screen = ready_screen();
    screen.MoveCursor(5, std::min(c.start_col, 80));
    if (c.start_col == 81) screen.PrintText("-");
    screen.SetColours(0, 7);
    int printed = 0;
    // Only blanks are counted, so the line end that may come first, reported as 13, does not
    // disturb the sum.
    screen.set_print_observer([&printed](std::uint8_t code) { printed += code == ' '; });
    screen.TabTo(c.column);
    EXPECT_EQ(screen.CursorPosition(), c.after) << "TabTo(" << c.column << ") from " << c.start_col;
    EXPECT_EQ(printed, c.blanks) << "TabTo(" << c.column << ") from " << c.start_col;
    if (c.blanks > 0) {
      EXPECT_EQ(screen.cell(c.after.row, c.after.col - 1).attr, 0x70);
    }
  }
}

TEST(TextScreen, StepBackMovesOneCellBackAcrossRows) {
  struct Case {
    Position start;
    Position after;
  };
  // Stepping back from row 25, column 1 does reach row 24, where control code 29 stays put. From a
  // pending wrap it goes to column 80, onto the glyph just printed, and erases nothing.
  const Case cases[] = {
      {{5, 10}, {5, 9}},   {{5, 1}, {4, 80}}, {{5, 81}, {5, 80}},
      {{25, 1}, {24, 80}}, {{1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    TextScreen screen = ready_screen();
    screen.MoveCursor(c.start.row, std::min(c.start.col, 80));
    if (c.start.col == 81) screen.PrintText("-");
    const std::string before = row_text(screen, c.start.row);
    screen.StepBack();
    EXPECT_EQ(screen.CursorPosition(), c.after) << c.start.row << "," << c.start.col;
    EXPECT_EQ(row_text(screen, c.start.row), before);
  }
}

TEST(TextScreen, VisibleCursorStandsAtColumn80DuringAPendingWrap) {
  TextScreen screen = ready_screen();
  EXPECT_FALSE(screen.cursor_view().visible);
  screen.MoveCursor(25, 80);
  screen.PrintText("x");
  screen.ShowCursor(CursorShape::Insert);
  // The logical position is column 81 now, but there is no such cell to draw in, so the view
  // reports column 80.
  const CursorView view = screen.cursor_view();
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.shape, CursorShape::Insert);
  EXPECT_EQ(view.row, 25);
  EXPECT_EQ(view.col, 80);
  screen.HideCursor();
  EXPECT_FALSE(screen.cursor_view().visible);
}

TEST(TextScreen, GenerationCountsChangesAndSkipsNoOps) {
  TextScreen screen = ready_screen();
  std::uint64_t last = screen.generation();
  // Each call compares with the last count and then makes the current one the new base, so every
  // check covers just the steps since the previous check.
  auto changed = [&] {
    const bool moved = screen.generation() != last;
    last = screen.generation();
    return moved;
  };
  screen.SetScreenMode(0, 0, 0);
  screen.SetWidth(80);
  // New colours affect only later printing and alter no cell on display, so they do not count as a
  // change. Neither does hiding a hidden cursor or moving it to where it already stands.
  screen.SetColours(2, 0);
  screen.SetKeyboardState(0x80);
  screen.HideCursor();
  screen.MoveCursor(1, 1);
  EXPECT_FALSE(changed());
  screen.PrintText("A");
  EXPECT_TRUE(changed());
  screen.MoveCursor(9, 9);
  EXPECT_TRUE(changed());
  screen.ShowCursor(CursorShape::Normal);
  EXPECT_TRUE(changed());
  screen.ShowCursor(CursorShape::Insert);
  EXPECT_TRUE(changed());
  screen.Beep();
  EXPECT_TRUE(changed());
  screen.put_cell(2, 2, Cell{'z', 0x07});
  EXPECT_TRUE(changed());
  screen.ClearScreen();
  EXPECT_TRUE(changed());
}

TEST(TextScreen, PrintObserverSeesEveryPrintedCodeAndLineEndsAs13) {
  TextScreen screen = ready_screen();
  std::string seen;
  // The observer gets codes and not positions: MoveCursor leaves no trace, TabTo appears as its
  // blanks, and a line feed arrives as 13.
  screen.set_print_observer([&seen](std::uint8_t code) { seen += static_cast<char>(code); });
  screen.PrintText("AB", Ending::LineEnd);
  screen.TabTo(3);
  screen.PrintInteger(-1);
  screen.PrintChar('\n');
  screen.PrintChar('\r', true);
  screen.EndLine();
  screen.MoveCursor(4, 79);
  screen.PrintText("xyz");  // fit rule: a line end first
  screen.MoveCursor(6, 80);
  screen.PrintText("p");
  screen.PrintChar('q');  // the wrap after column 80 is no line end
  // The four 13s in a row come from the line feed, the literal carriage return glyph, EndLine and
  // the line end that the fit rule puts before xyz.
  EXPECT_EQ(seen, std::string("AB\r  -1 \r\r\r\rxyzpq"));
}

TEST(TextScreen, KeyboardStateAndBeepsAreKeptForThePlatform) {
  TextScreen screen = ready_screen();
  screen.SetKeyboardState(0x80);
  screen.SetKeyboardState(0x80);
  EXPECT_EQ(screen.keyboard_state(), 0x80);
  // Setting the same value twice still counts twice, so the platform can tell a repeated request
  // from none.
  EXPECT_EQ(screen.keyboard_state_sets(), 2u);
  screen.Beep();
  screen.PrintChar(7);
  // Beep and code 7 add to one counter, and taking the beeps resets it, so each beep is handed
  // over once.
  EXPECT_EQ(screen.take_beeps(), 2);
  EXPECT_EQ(screen.take_beeps(), 0);
}

TEST(TextScreen, ChildConsoleWritesCellsAndScrollsRectangles) {
  TextScreen screen = ready_screen();
  for (int r = 1; r <= 5; ++r) {
    screen.MoveCursor(r, 1);
    screen.PrintText(std::string("row") + char('0' + r));
  }
  // The arguments are top and bottom row, left and right column, the distance and the attribute
  // for the freed cells. Moving rows 2 to 4 up by one leaves row 4 blank in 0x70, and rows 1 and 5
  // lie outside.
  screen.scroll_rect(2, 4, 1, 80, 1, 0x70);
  EXPECT_EQ(row_text_trimmed(screen, 1), "row1");
  EXPECT_EQ(row_text_trimmed(screen, 2), "row3");
  EXPECT_EQ(row_text_trimmed(screen, 3), "row4");
  EXPECT_EQ(row_text_trimmed(screen, 4), "");
  EXPECT_EQ(screen.cell(4, 1).attr, 0x70);
  EXPECT_EQ(row_text_trimmed(screen, 5), "row5");

  // Row 3 receives the first two letters of row 1, the same "ro" it had, so it still reads row4,
  // while row 1 loses them.
  screen.scroll_rect(1, 3, 1, 2, -2, 0x07);  // down, columns 1 and 2 only
  EXPECT_EQ(row_text_trimmed(screen, 1), "  w1");
  EXPECT_EQ(row_text_trimmed(screen, 3), "row4");
  // A distance beyond the height of the rectangle simply blanks it.
  screen.scroll_rect(1, 25, 1, 80, 99, 0x07);
  EXPECT_EQ(row_text_trimmed(screen, 5), "");

  // Writing a cell directly in the last corner neither moves the cursor nor scrolls.
  screen.put_cell(25, 80, Cell{'#', 0x1E});
  screen.put_cell(26, 1, Cell{'!', 0x07});  // outside the screen: ignored
  EXPECT_EQ(screen.cell(25, 80), (Cell{'#', 0x1E}));
  // Column 81 is accepted here, unlike in MoveCursor, so a pending wrap can be restored.
  screen.place_cursor({25, 81});
  EXPECT_EQ(screen.CursorPosition(), (Position{25, 81}));
}

}  // namespace
}  // namespace picktune
