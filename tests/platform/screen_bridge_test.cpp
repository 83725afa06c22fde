// SPDX-License-Identifier: MIT
// The emulator between a child's output and the TextScreen on its own: bytes
// in, cells and cursor out, no process and no pseudo-terminal.
#include "platform/screen_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/text_screen.h"
#include "support/screen_picture.h"

namespace picktune {
namespace {

using test::row_text_trimmed;

// Each test builds a fresh Bridged, places the cursor with start_at, feeds raw bytes, then checks
// the final position, the cells, or the replies gathered by the callback.
struct Bridged {
  TextScreen screen;
  std::string replies;
  // Declared after screen and replies because its initializer uses both, and members are built in
  // declaration order.
  ScreenBridge bridge{
      screen, [this](const char* bytes, std::size_t length) { replies.append(bytes, length); }};

  void feed(std::string_view bytes) { bridge.feed(bytes.data(), bytes.size()); }
};

TEST(ScreenBridge, OutputStartsAtTheProgramsCursorAndEndsWhereTheChildLeftIt) {
  struct Case {
    const char* name;
    Position start;
    std::string_view output;
    // Column 81 means row 80 is full with the wrap still pending: six characters from column 75
    // give 81, and the next one lands at {3, 1}, leaving {3, 2}.
    Position left;  // the final position
  } cases[] = {
      {"plain text", {3, 5}, "abc", {3, 8}},
      {"a line end", {3, 5}, "abc\r\n", {4, 1}},
      {"a full row keeps its wrap", {2, 75}, "123456", {2, 81}},
      {"the program's full row wraps first", {2, 81}, "x", {3, 2}},
      {"an unfinished sequence is ended", {1, 1}, "ok\x1b[3", {1, 3}},
  };
  for (const Case& c : cases) {
    Bridged b;
    b.bridge.start_at(c.start);
    b.feed(c.output);
    EXPECT_EQ(b.bridge.final_position(), c.left) << c.name;
  }
}

TEST(ScreenBridge, ALineFeedOnRow25ScrollsAllRowsInThePensBackground) {
  Bridged b;
  b.screen.put_cell(1, 1, Cell{'t', 0x07});
  b.screen.put_cell(2, 1, Cell{'s', 0x07});
  b.bridge.start_at({25, 1});
  b.feed("\x1b[44mlast\n");

  EXPECT_EQ(row_text_trimmed(b.screen, 1), "s");
  EXPECT_EQ(row_text_trimmed(b.screen, 24), "last");
  // SGR 44 sets blue, attribute background 1, over foreground 7: 0x17.
  EXPECT_EQ(b.screen.cell(24, 1).attr, 0x17);
  EXPECT_EQ(b.screen.cell(25, 1).attr, 0x17);  // blanks in the pen's colours
  // A bare line feed keeps the column, so the cursor stays at 5, after "last".
  EXPECT_EQ(b.screen.CursorPosition(), (Position{25, 5}));
}

TEST(ScreenBridge, QueriesAreAnsweredAndTheBellRings) {
  Bridged b;
  b.bridge.start_at({7, 10});
  b.feed("\x1b[6n\a");
  // The cursor report gives row, then column, both counted from 1.
  EXPECT_EQ(b.replies, "\x1b[7;10R");
  EXPECT_EQ(b.screen.take_beeps(), 1);
}

// A child's output reaches the bridge in reads cut anywhere: a character of
// UTF-8 and a status request cut in two show and are answered as if whole;
// a malformed piece of UTF-8 shows as one '?'.
TEST(ScreenBridge, OutputCutBetweenReadsShowsAsInOneRead) {
  struct Case {
    const char* name;
    std::string_view first;
    std::string_view second;
    std::string_view row;
    std::string_view replies;
  } cases[] = {
      {"a character of two bytes", "a\xc3", "\xa9z", "a\x82z", ""},
      {"a character of three bytes", "a\xe2", "\x94\x80-", "a\xc4-", ""},
      {"a malformed character", "(\xe2\x82", "\x1b[mA\xff", "(?A?", ""},
      {"line drawing after a letter beyond ASCII", "\x1b(0\xc3\xa9x", "x", "\x82\xb3\xb3", ""},
      {"a combining mark after the last column", "\x1b[3;80Ha", "\xcc\x81\r\x1b[K-", "-", ""},
      {"a status request", "x\x1bP$", "qm\x1b\\y", "xy", "\x1bP1$rm\x1b\\"},
      {"a request cut before its end", "\x1bP$qm", "\x1b\\", "", "\x1bP1$rm\x1b\\"},
  };
  for (const Case& c : cases) {
    Bridged b;
    b.bridge.start_at({3, 1});
    b.feed(c.first);
    b.feed(c.second);
    (void)b.bridge.final_position();
    EXPECT_EQ(row_text_trimmed(b.screen, 3), c.row) << c.name;
    EXPECT_EQ(b.replies, c.replies) << c.name;
  }
}

// libvterm has room for 16 parameters and crashed on a 17th; the rest of
// a longer sequence is dropped.
TEST(ScreenBridge, AControlSequenceKeepsItsFirst16Parameters) {
  Bridged b;
  b.bridge.start_at({1, 1});
  b.feed("\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;31;44;1;2;3;4;5;6;7mx\x1b[32;32");
  std::string more;
  for (int i = 0; i < 30; ++i) more += ";32";
  b.feed(more + ";44my");
  EXPECT_EQ(row_text_trimmed(b.screen, 1), "xy");
  EXPECT_EQ(b.screen.cell(1, 1).attr, 0x04);  // red, without the blue background
  EXPECT_EQ(b.screen.cell(1, 2).attr, 0x02);  // green: the 44 came 33rd
}

// libvterm hung on a repeat of the last character before there was one.
TEST(ScreenBridge, ARepeatBeforeAnyCharacterDoesNothing) {
  Bridged b;
  b.bridge.start_at({1, 1});
  b.feed("\x1b]0;title\a\x1b(0\x1b[3b");
  b.feed("x\x1b[2b");
  EXPECT_EQ(row_text_trimmed(b.screen, 1), "\xb3\xb3\xb3");
}

// libvterm moved the cursor back for a C1 control written as a character,
// to column 0 at the start of a row.
TEST(ScreenBridge, AC1ControlWrittenAsACharacterIsLeftOut) {
  Bridged b;
  b.bridge.start_at({2, 1});
  b.feed(
      "\xc2\x80"
      "ab\xc2\x9b"
      "c");
  EXPECT_EQ(row_text_trimmed(b.screen, 2), "abc");
  EXPECT_EQ(b.bridge.final_position(), (Position{2, 4}));
}

}  // namespace
}  // namespace picktune
