// SPDX-License-Identifier: MIT
#include "console/line_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "console/errors.h"
#include "console/text_screen.h"
#include "support/recording_display.h"
#include "support/screen_picture.h"
#include "support/scripted_keys.h"

namespace picktune {
namespace {

using test::RecordingDisplay;
using test::row_text_trimmed;
using test::ScriptedKeys;

// These are 50 characters; with the "? " that the entry adds, 52. Asked from column 1, the typed
// line starts in column 53 and has 28 cells left on its row. The column numbers in the tests below
// rest on this.
constexpr std::string_view kPageQuestion = "WHICH PAGE TO VIEW??? 1, 2, or (Return to quit)...";
const Key kEnter = Key(13);

// Carries nothing; a test only needs to see that the break handler ran and that its exception left
// the entry.
struct BreakEnded {};

// Keys written as a mix of typed text and named keys.
struct Typed {
  // The three implicit constructors let a table row mix string literals, key codes and key names
  // in one braced list. A literal ends at its first NUL, so key 0 has to be written as Key(0).
  std::vector<Key> keys;
  Typed(const char* text) {  // NOLINT: implicit on purpose
    for (const char* c = text; *c != '\0'; ++c) keys.push_back(Key(static_cast<unsigned char>(*c)));
  }
  Typed(Key key) : keys{key} {}             // NOLINT
  Typed(KeyName name) : keys{Key(name)} {}  // NOLINT
};

std::vector<Key> flatten(const std::vector<Typed>& typed) {
  std::vector<Key> keys;
  for (const Typed& t : typed) keys.insert(keys.end(), t.keys.begin(), t.keys.end());
  return keys;
}

std::string trimmed(std::string text) {
  // For a text of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so everything
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Labels a failed table case by the keys that were typed, since the rows have no names.
std::string describe(const std::vector<Key>& keys) {
  std::string text;
  for (const Key key : keys) text += key_label(key) + " ";
  return text;
}

// A screen, a keyboard and an entry wired as the program wires them; Ctrl-C
// ends with BreakEnded the way BreakEnding ends the program.
struct Entry {
  TextScreen screen;
  ScriptedKeys keys;
  RecordingDisplay display;
  int step_checks = 0;
  // Declared last because its initialiser uses the members above it. Both callbacks are told apart
  // by their effect: the first only counts, the second throws.
  LineEntry entry{screen, keys, display, [this] { ++step_checks; }, [] { throw BreakEnded{}; }};

  Entry() { screen.SetScreenMode(0, 0, 0); }
  // The page question's place: row 6, column 1, in 7 on 0.
  void at_page_question() {
    screen.SetColours(7, 0);
    screen.MoveCursor(6, 1);
  }
  // The request field's place: row 25, column 6, in 0 on 7, after the
  // status line's opening text.
  void at_request_field() {
    // 0 on 7 is the attribute 0x70 that the tests of this field look for. The five characters
    // printed from column 1 leave the cursor in column 6.
    screen.SetColours(0, 7);
    screen.MoveCursor(25, 1);
    screen.PrintText("SONG\"");
  }
  std::int16_t page_answer() { return entry.ReadInteger(kPageQuestion, true, true); }
  std::string request() { return entry.ReadText("", false, true); }
  // Beeps are gathered from both the display and the screen, so a test need not know which of them
  // carried one.
  int beeps() { return display.beeps + screen.take_beeps(); }
  Position cursor() const { return screen.CursorPosition(); }
};

// ---------------------------------------------------------------------------
// The key table
// ---------------------------------------------------------------------------

struct EditCase {
  // What a row expects once all its keys are in. `position` counts from 0, so 3 after "abc" is the
  // place behind the last character. Insert mode off and no beeps are the defaults, and a row
  // names them only where it differs.
  std::vector<Typed> typed;
  std::string line;
  std::size_t position;
  bool insert = false;
  int beeps = 0;
};

// Two tests run every row: one on a bare LineEditor, one through a whole LineEntry that starts in
// column 5 of row 10 and compares that row alone. A new row must therefore keep its line and its
// cursor short of column 80.
const EditCase kEditCases[] = {
    // typing: overwrite until Ins is pressed
    {{"abc"}, "abc", 3},
    {{"abc", KeyName::Home, "x"}, "xbc", 1},
    {{"abc", KeyName::Home, KeyName::Insert, "x"}, "xabc", 1, true},
    {{"abc", KeyName::Home, Key(18), "xy"}, "xyabc", 2, true},
    {{"abc", KeyName::Insert, KeyName::Insert, KeyName::Home, "x"}, "xbc", 1},
    {{"ab", Key(1), Key(4), Key(15), Key(26), Key(130), Key(255)}, "ab\x01\x04\x0f\x1a\x82\xff", 8},
    {{"a", Key(224), Key(240), "b"}, "ab", 2},
    // Backspace; at position 0 it deletes the character at the position
    {{"abc", Key(8)}, "ab", 2},
    {{"abc", KeyName::Left, Key(8)}, "ac", 1},
    {{"abc", KeyName::Home, Key(8)}, "bc", 0},
    {{Key(8)}, "", 0},
    {{"abc", KeyName::Home, KeyName::Insert, Key(8)}, "bc", 0, true},
    // Del
    {{"abc", KeyName::Home, KeyName::Delete}, "bc", 0},
    {{"abc", KeyName::Delete}, "abc", 3},
    // Left and Right, and their control keys; both end insert mode
    {{"abc", KeyName::Left, KeyName::Left}, "abc", 1},
    {{"abc", Key(29)}, "abc", 2},
    {{"abc", KeyName::Home, KeyName::Left}, "abc", 0},
    {{"abc", KeyName::Home, KeyName::Right}, "abc", 1},
    {{"abc", KeyName::Home, Key(28)}, "abc", 1},
    {{"ab", KeyName::Right}, "ab ", 3},
    {{"abc", KeyName::Home, KeyName::Insert, KeyName::Right, "x"}, "axc", 2},
    // words: runs of 0-9, A-Z, a-z
    {{"one two  three", KeyName::CtrlLeft}, "one two  three", 9},
    {{"one two  three", KeyName::CtrlLeft, Key(2)}, "one two  three", 4},
    {{"one two", KeyName::Left, KeyName::Left, KeyName::CtrlLeft}, "one two", 4},
    {{"a.b", KeyName::CtrlLeft, KeyName::CtrlLeft, KeyName::CtrlLeft}, "a.b", 0},
    {{"one two", KeyName::Home, KeyName::CtrlRight}, "one two", 4},
    {{"one two", KeyName::Home, Key(6), Key(6)}, "one two", 7},
    {{"one  ", KeyName::Home, KeyName::CtrlRight}, "one  ", 5},
    // Home, End, Ctrl-End, Esc and their control keys
    {{"abc", Key(11)}, "abc", 0},
    {{"abc", KeyName::Home, Key(14)}, "abc", 3},
    {{"abc", KeyName::Home, KeyName::End}, "abc", 3},
    {{"abcdef", KeyName::Left, KeyName::Left, KeyName::Left, KeyName::CtrlEnd}, "abc", 3},
    {{"abcdef", KeyName::Home, KeyName::Right, Key(5)}, "a", 1},
    {{"abc", Key(27)}, "", 0},
    {{"abc", KeyName::Left, Key(21), "x"}, "x", 1},
    {{"abc", KeyName::Home, KeyName::Insert, Key(27), "x", "y"}, "xy", 2},
    // Tab: blanks to the next multiple of 8 line positions, typed
    {{"abc", Key(9)}, "abc     ", 8},
    {{Key(9), "x"}, "        x", 9},
    {{"abcdefgh", Key(9), "x"}, "abcdefgh        x", 17},
    {{"abcdefghij", KeyName::Home, Key(9)}, "        ij", 8},
    {{"ab", KeyName::Home, KeyName::Insert, Key(9)}, "        ab", 8, true},
    // Ctrl-J and Ctrl-Enter do nothing but end insert mode
    {{"abc", KeyName::Home, KeyName::Insert, Key(10), "x"}, "xbc", 1},
    {{"abc", KeyName::Home, KeyName::Insert, KeyName::CtrlEnter}, "abc", 0},
    // refused with the beep
    {{"ab", KeyName::Up, KeyName::Down, Key(30), Key(31)}, "ab", 2, false, 4},
    {{"ab", Key(7), Key(12), Key(20), Key(0)}, "ab", 2, false, 4},
    {{"ab", KeyName::CtrlHome, KeyName::CtrlPageDown, KeyName::Ctrl2}, "ab", 2, false, 3},
    {{"ab", KeyName::AltLetter, modified_function_key(0), modified_function_key(11)},
     "ab",
     2,
     false,
     3},
    {{"ab", KeyName::Unmappable}, "ab", 2, false, 1},
    // ignored without a beep, insert mode unchanged
    {{"ab", KeyName::Home, KeyName::Insert, KeyName::PageUp, KeyName::PageDown, function_key(0),
      function_key(11), KeyName::Pause, KeyName::PrintEcho, KeyName::CtrlPageUp,
      KeyName::CtrlInsert, KeyName::CtrlDelete, KeyName::Other},
     "ab",
     0,
     true},
};

TEST(LineEditor, KeyTable) {
  for (const EditCase& c : kEditCases) {
    LineEditor editor;
    int beeps = 0;
    const std::vector<Key> keys = flatten(c.typed);
    for (const Key key : keys) {
      // The editor makes no sound itself; it reports a refused key as an outcome, and the entry
      // turns that into the beep counted in the next test.
      if (editor.apply(key).outcome == Edit::Outcome::Refused) ++beeps;
    }
    EXPECT_EQ(editor.line(), c.line) << describe(keys);
    EXPECT_EQ(editor.position(), c.position) << describe(keys);
    EXPECT_EQ(editor.insert_mode(), c.insert) << describe(keys);
    EXPECT_EQ(beeps, c.beeps) << describe(keys);
  }
}

// The same keys typed into an entry at row 10, column 5: the screen shows
// the line (leftovers of a shortened line blanked) and the cursor stands on
// the editing position while the entry waits.
TEST(LineEntry, ShowsTheEditedLineAndItsPosition) {
  for (const EditCase& c : kEditCases) {
    Entry e;
    e.screen.MoveCursor(10, 5);
    const std::vector<Key> keys = flatten(c.typed);
    // The entry waits before each typed key, so the display records a cursor for every stage of
    // the line.
    for (const Key key : keys) e.keys.type({key});
    e.keys.type({kEnter});
    e.entry.ReadText("", false, false);
    // The four blanks are columns 1 to 4. Both sides lose their trailing blanks, as a case like
    // "ab " ends in one that the row's text does not show.
    EXPECT_EQ(row_text_trimmed(e.screen, 10), trimmed("    " + c.line)) << describe(keys);
    // The last recorded wait is the one before Enter, when every key of the case has taken effect.
    const CursorView waiting = e.display.cursors.back();
    EXPECT_TRUE(waiting.visible);
    EXPECT_EQ(waiting.shape, c.insert ? CursorShape::Insert : CursorShape::Normal)
        << describe(keys);
    EXPECT_EQ(waiting.row, 10) << describe(keys);
    // Position 0 is column 5, where the entry began.
    EXPECT_EQ(waiting.col, 5 + static_cast<int>(c.position)) << describe(keys);
    EXPECT_EQ(e.beeps(), c.beeps) << describe(keys);
    EXPECT_FALSE(e.screen.cursor_view().visible) << "hidden again after the entry";
  }
}

TEST(LineEditor, CtrlCAndEnterEndTheReading) {
  LineEditor editor;
  editor.apply(Key('a'));
  EXPECT_EQ(editor.apply(Key(kCtrlC)).outcome, Edit::Outcome::Break);
  // The same editor goes on after the break. Insert mode is switched on here so that the last
  // check can show Enter ending it.
  editor.apply(KeyName::Insert);
  EXPECT_EQ(editor.apply(kEnter).outcome, Edit::Outcome::Enter);
  EXPECT_FALSE(editor.insert_mode());
}

// ---------------------------------------------------------------------------
// The page question
// ---------------------------------------------------------------------------

TEST(LineEntry, PageQuestionAnswers) {
  struct Answer {
    std::string typed;
    std::int16_t value;
  };
  // Fractions are rounded, with halves going to the even number: both 1.5 and 2.5 give 2. An empty
  // line counts as 0, &H marks hexadecimal digits, and blanks inside a number are skipped, so " 1
  // 2 " is 12.
  const Answer answers[] = {{"2", 2},   {"", 0},    {"1.5", 2}, {"2.5", 2},
                            {"0.4", 0}, {"&H1", 1}, {"-1", -1}, {" 1 2 ", 12}};
  for (const Answer& a : answers) {
    Entry e;
    e.at_page_question();
    e.keys.type(a.typed).type({kEnter});
    EXPECT_EQ(e.page_answer(), a.value) << "typed=\"" << a.typed << '"';
    EXPECT_EQ(row_text_trimmed(e.screen, 6), trimmed(std::string(kPageQuestion) + "? " + a.typed));
    EXPECT_EQ(e.cursor(), (Position{7, 1}));
  }
}

TEST(LineEntry, RefusedPageAnswerIsAskedAgainBelowRedoFromStart) {
  struct Refusal {
    std::string typed;
    std::vector<std::string> rows;  // rows 7 on, up to the new prompt
  };
  const std::string prompt = std::string(kPageQuestion) + "? ";
  // Each row isolates one cause: no number at all, text after a number, one item too many, a value
  // beyond 16 bits (99999 is over 32767), and a fraction marked with '%'. The last two print a
  // line of their own before the common message.
  const Refusal refusals[] = {
      {"x", {"", "Redo from start", prompt + "2"}},
      {"12abc", {"", "Redo from start", prompt + "2"}},
      {"1,2", {"", "Redo from start", prompt + "2"}},
      {"99999", {"", "Overflow", "Redo from start", prompt + "2"}},
      {"1.5%", {"", "Type mismatch", "Redo from start", prompt + "2"}},
  };
  for (const Refusal& r : refusals) {
    Entry e;
    e.at_page_question();
    // The second answer is always there, so a refusal ends in a value instead of an endless
    // question.
    e.keys.type(r.typed).type({kEnter}).type("2").type({kEnter});
    EXPECT_EQ(e.page_answer(), 2) << r.typed;
    EXPECT_EQ(row_text_trimmed(e.screen, 6), prompt + r.typed);
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      EXPECT_EQ(row_text_trimmed(e.screen, 7 + static_cast<int>(i)), r.rows[i])
          << "typed=" << r.typed << " row " << 7 + i;
    }
    // The cursor stands below the last listed row: for "x" the rows 7 to 9 are used and it is at
    // row 10.
    EXPECT_EQ(e.cursor(), (Position{7 + static_cast<int>(r.rows.size()), 1}));
    // 0x07 is 7 on 0, so the message has the colours set for the question.
    EXPECT_EQ(e.screen.cell(8, 1).attr, 0x07);
  }
}

TEST(LineEntry, TwentyEighthCharacterAtThePageQuestionMovesTheCursorToRowSeven) {
  Entry e;
  e.at_page_question();
  e.screen.MoveCursor(7, 1);
  e.screen.PrintText("X");  // something the blank at row 7 shows over
  e.screen.MoveCursor(6, 1);
  // Starting in column 53, these fill the row up to column 79 and leave the cursor in column 80.
  e.keys.type(std::string(27, '0'));
  e.keys.type("0");  // the 28th: column 80
  // Backspace takes the 28th character away, "0" puts it back, and "5" becomes the 29th, the first
  // on row 7. All the digits before it are zeros, so the answer is 5.
  e.keys.type({Key(8)}).type("0").type("5").type({kEnter});
  EXPECT_EQ(e.page_answer(), 5);

  // cursors[0] is the wait before the first key; cursors[n] the wait after n keys.
  const std::vector<CursorView>& waits = e.display.cursors;
  // 31 keys come before Enter, each followed by a wait, and one wait comes before the first key:
  // indices 0 to 31.
  ASSERT_GE(waits.size(), 32u);
  EXPECT_EQ(waits[27].row, 6);
  EXPECT_EQ(waits[27].col, 80);
  EXPECT_EQ(waits[28].row, 7) << "after the 28th character";
  EXPECT_EQ(waits[28].col, 1);
  EXPECT_EQ(waits[29].row, 6) << "Backspace steps back onto column 80";
  EXPECT_EQ(waits[29].col, 80);
  EXPECT_EQ(waits[30].row, 7);
  EXPECT_EQ(waits[30].col, 1);
  EXPECT_EQ(waits[31].row, 7);
  EXPECT_EQ(waits[31].col, 2);
  EXPECT_EQ(e.screen.cell(6, 80).code, '0');
  // The 5 has replaced the "X" printed there earlier.
  EXPECT_EQ(row_text_trimmed(e.screen, 7), "5");
  // The line ended on row 7, so Enter moves below that row and not below the one where the
  // question began.
  EXPECT_EQ(e.cursor(), (Position{8, 1}));
}

TEST(LineEntry, PromptEndingInColumn80StartsTheLineOnTheNextRow) {
  Entry e;
  e.at_page_question();
  // 28 columns to the left plus the 52 characters of the prompt make 80.
  e.screen.MoveCursor(6, 29);  // the prompt and "? " end in column 80
  e.keys.type("7").type({kEnter});
  EXPECT_EQ(e.page_answer(), 7);
  ASSERT_FALSE(e.display.cursors.empty());
  EXPECT_EQ(e.display.cursors[0].row, 7) << "the first wait stands at the line's first cell";
  EXPECT_EQ(e.display.cursors[0].col, 1);
  EXPECT_EQ(e.screen.cell(6, 80).code, ' ');  // the blank after "?"
  EXPECT_EQ(row_text_trimmed(e.screen, 7), "7");
}

// ---------------------------------------------------------------------------
// The request field
// ---------------------------------------------------------------------------

TEST(LineEntry, EmptyRequestScrollsTheWindowAndLeavesAWhiteRow24) {
  Entry e;
  e.screen.MoveCursor(2, 1);
  e.screen.PrintText("ROW TWO");
  e.at_request_field();
  e.keys.type({kEnter});
  EXPECT_EQ(e.request(), "");
  // Enter on row 25 moves rows 1 to 24 up by one, which brings the text of row 2 to row 1, while
  // row 25 stays where it is.
  EXPECT_EQ(row_text_trimmed(e.screen, 1), "ROW TWO");
  EXPECT_EQ(e.cursor(), (Position{24, 1}));
  // The row that scrolled in takes the colours of the field, 0 on 7, not those of the window
  // above.
  EXPECT_EQ(e.screen.cell(24, 1).attr, 0x70);
  EXPECT_EQ(row_text_trimmed(e.screen, 25), "SONG\"");
}

TEST(LineEntry, RefusedRequestIsAskedAgainOnRow24WithoutPrompt) {
  Entry e;
  e.at_request_field();
  e.keys.type("a,b").type({kEnter}).type("song").type({kEnter});
  EXPECT_EQ(e.request(), "song");
  // The message was printed on row 23 and the new answer typed on row 24; the Enter after "song"
  // scrolled both up by one.
  EXPECT_EQ(row_text_trimmed(e.screen, 22), "Redo from start");
  EXPECT_EQ(row_text_trimmed(e.screen, 23), "song");
  EXPECT_EQ(row_text_trimmed(e.screen, 24), "");
  // Row 25 lies outside the scrolling, so the refused text stays visible beside the status line.
  EXPECT_EQ(row_text_trimmed(e.screen, 25), "SONG\"a,b");
  // Column 40 is to the right of all the text, so this sees the fill of the rows and not the
  // printed characters.
  for (int row = 22; row <= 24; ++row) EXPECT_EQ(e.screen.cell(row, 40).attr, 0x70) << row;
  EXPECT_EQ(e.cursor(), (Position{24, 1}));
}

TEST(LineEntry, TextItemRules) {
  struct Item {
    std::string typed;
    std::string value;  // what the answer gives; "ok" when it is refused
  };
  // Unquoted text loses the blanks at its ends, quoted text keeps blanks and commas, and a missing
  // closing quote is accepted. A quote inside unquoted text is an ordinary character. Refused are
  // a second item and anything but blanks after a closing quote.
  const Item items[] = {
      {"  name  ", "name"}, {"\" a b \"", " a b "}, {"\"a,b\"", "a,b"}, {"\"\"", ""},
      {"   ", ""},          {"\"abc", "abc"},       {"\"ab\"  ", "ab"}, {"a\"b", "a\"b"},
      {"a\x01 ", "a\x01"},  {"a,b", "ok"},          {"\"ab\" x", "ok"}, {"\"ab\",", "ok"},
  };
  for (const Item& item : items) {
    Entry e;
    e.at_request_field();
    e.keys.type(item.typed).type({kEnter}).type("ok").type({kEnter});
    EXPECT_EQ(e.request(), item.value) << "typed=" << item.typed;
    // An accepted first line leaves 'o', 'k' and Enter untouched, three keys. This also tells a
    // real refusal from an item that happened to read "ok".
    EXPECT_EQ(e.keys.keys_left(), item.value == "ok" ? 0u : 3u) << "typed=" << item.typed;
  }
}

TEST(LineEntry, SeveralItemsFromOneLine) {
  Entry e;
  // The comma inside the quotes does not separate items, and the blanks around the first and
  // second items are dropped, so three items remain.
  e.keys.type("\"x, y\" , 12,z").type({kEnter});
  const ItemType types[] = {ItemType::Text, ItemType::Integer, ItemType::Text};
  const std::vector<ItemValue> values = e.entry.ReadItems("", true, false, types);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(std::get<std::string>(values[0]), "x, y");
  EXPECT_EQ(std::get<std::int16_t>(values[1]), 12);
  EXPECT_EQ(std::get<std::string>(values[2]), "z");
}

TEST(LineEntry, FewerItemsThanAskedForIsRefused) {
  Entry e;
  // The first line holds one of two items and is refused as a whole; nothing of it is kept, and
  // the second line has to supply both.
  e.keys.type("1").type({kEnter}).type("1,2").type({kEnter});
  const ItemType types[] = {ItemType::Integer, ItemType::Integer};
  const std::vector<ItemValue> values = e.entry.ReadItems("N", true, true, types);
  EXPECT_EQ(std::get<std::int16_t>(values[1]), 2);
  EXPECT_EQ(row_text_trimmed(e.screen, 1), "N? 1");
  // Row 2 is the empty line that comes before the message, as at the page question.
  EXPECT_EQ(row_text_trimmed(e.screen, 3), "Redo from start");
  EXPECT_EQ(row_text_trimmed(e.screen, 4), "N? 1,2");
}

// ---------------------------------------------------------------------------
// Length, typeahead, insert mode, waiting, Ctrl-C
// ---------------------------------------------------------------------------

TEST(LineEntry, TheTwoHundredFiftySixthCharacterIsRefused) {
  Entry e;
  // At 255 characters three keys would each lengthen the line: the letter, Right at the end, which
  // appends a blank, and Tab. Each is refused with its own beep.
  e.keys.type(std::string(255, 'a')).type("b").type({KeyName::Right, Key(9)}).type({kEnter});
  EXPECT_EQ(e.entry.ReadText("", false, false), std::string(255, 'a'));
  EXPECT_EQ(e.beeps(), 3);
}

TEST(LineEntry, TypeaheadGroupThatWouldPassTheLimitIsRefusedWhole) {
  Entry e;
  // 240 characters go in as 15 groups of 16; the next group of 16 would make
  // 256 and is refused with one beep; the last 4 fit.
  e.keys.typeahead(std::string(240, 'a') + std::string(16, 'b') + "cdef").type({kEnter});
  // Fifteen of the sixteen b's would still have fitted, yet none is taken, which shows that a
  // group is judged as one.
  EXPECT_EQ(e.entry.ReadText("", false, false), std::string(240, 'a') + "cdef");
  EXPECT_EQ(e.beeps(), 1);
}

TEST(LineEntry, KeysTypedBeforeTheEntryAreTakenInOrder) {
  Entry e;
  e.at_page_question();
  // Left steps back onto the 2 and the 3 overwrites it, which gives 13.
  e.keys.waiting({Key('1'), Key('2'), KeyName::Left, Key('3'), kEnter});
  EXPECT_EQ(e.page_answer(), 13);
  EXPECT_EQ(e.display.presents, 0) << "no wait while keys are waiting";
}

TEST(LineEntry, InsertModeIsOffAtEveryEntryAndTheCursorShowsIt) {
  Entry e;
  e.keys.type({KeyName::Insert}).type("x").type({kEnter});  // refused: asked again
  // With insert mode off, the 3 replaces the 1 and gives 32; had the mode survived the refused
  // line, the answer would be 312.
  e.keys.type("12").type({KeyName::Home}).type("3").type({kEnter});
  EXPECT_EQ(e.entry.ReadInteger("", false, true), 32);
  const std::vector<CursorView>& waits = e.display.cursors;
  // Eight keys in all, with one wait before each. Waits 1 and 2 follow Insert and "x"; wait 3 is
  // the first of the repeated entry.
  ASSERT_EQ(waits.size(), 8u);
  EXPECT_EQ(waits[0].shape, CursorShape::Normal);
  EXPECT_EQ(waits[1].shape, CursorShape::Insert);
  EXPECT_EQ(waits[2].shape, CursorShape::Insert);
  for (std::size_t i = 3; i < waits.size(); ++i) {
    EXPECT_EQ(waits[i].shape, CursorShape::Normal) << i;
    EXPECT_TRUE(waits[i].visible);
  }
  EXPECT_FALSE(e.screen.cursor_view().visible);
}

TEST(LineEntry, StepCheckRunsWhileTheEntryWaits) {
  Entry e;
  e.keys.type("7").silence(3).type({kEnter});
  EXPECT_EQ(e.entry.ReadInteger("", false, false), 7);
  // One look before "7", three during the silence and one before Enter.
  EXPECT_EQ(e.step_checks, 5);  // before each look that found no key
}

TEST(LineEntry, BreakNoticedByTheStepCheckEndsTheWait) {
  TextScreen screen;
  ScriptedKeys keys;
  RecordingDisplay display;
  // Only the step check throws here; the handler for Ctrl-C does nothing, so the exception can
  // come from nowhere else.
  LineEntry entry(
      screen, keys, display, [] { throw BreakEnded{}; }, [] {});
  keys.waiting("12");
  EXPECT_THROW(entry.ReadInteger("", false, false), BreakEnded);
  // Both waiting keys were taken before the check ended the wait, so keys already there go first.
  EXPECT_EQ(keys.keys_left(), 0u);
}

TEST(LineEntry, CtrlCMovesTheCursorToTheEndOfTheLineThenEnds) {
  Entry e;
  e.screen.MoveCursor(3, 10);
  // Home takes the cursor back to column 10, so that the move to the end can be seen; "hello"
  // fills columns 10 to 14, and the end is column 15.
  e.keys.type("hello").type({KeyName::Home, Key(kCtrlC)});
  EXPECT_THROW(e.entry.ReadText("", false, true), BreakEnded);
  EXPECT_EQ(e.cursor(), (Position{3, 15}));
  EXPECT_EQ(row_text_trimmed(e.screen, 3), "         hello");
}

TEST(LineEntry, CtrlCAtTheEndOfAFullRowLeavesTheCursorOnTheNextRow) {
  Entry e;
  e.screen.MoveCursor(3, 78);
  // The three letters fill columns 78 to 80, so the place behind the line is the first cell of row
  // 4.
  e.keys.type("abc").type({KeyName::Home, Key(kCtrlC)});
  EXPECT_THROW(e.entry.ReadText("", false, true), BreakEnded);
  EXPECT_EQ(e.cursor(), (Position{4, 1}));
}

TEST(LineEntry, EndedKeyboardInputIsAnErrorNotAWaitForEver) {
  struct EndedKeys : ScriptedKeys {
    // There is a "1" but no Enter: once that key is taken no other can come, and without this
    // signal the entry would wait without end.
    bool input_ended() override { return true; }
  } keys;
  TextScreen screen;
  RecordingDisplay display;
  LineEntry entry(
      screen, keys, display, [] {}, [] {});
  keys.waiting("1");
  // Written out instead of EXPECT_THROW because the error's number is checked too, not only its
  // type.
  try {
    entry.ReadInteger("", false, false);
    FAIL() << "returned";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, static_cast<int>(ErrorNumber::InputPastEndOfFile));
  }
}

}  // namespace
}  // namespace picktune
