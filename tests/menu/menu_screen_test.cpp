// SPDX-License-Identifier: MIT
#include "menu/menu_screen.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_clock.h"
#include "support/screen_picture.h"
#include "support/scripted_clock.h"

namespace picktune {
namespace {

using test::Legend;
using test::row_text;
using test::ScriptedClock;

// The date is the same for every time built here, which is why the finished screen below shows
// 01-05-1999.
ClockReading at_time(int hour, int minute, int second, int hundredths = 0) {
  return ClockReading{1999, 1, 5, hour, minute, second, hundredths};
}

// Half past the hour keeps each reading well away from rounding, so the hour given is the hour
// that the greeting tests see.
std::vector<ClockReading> times(std::initializer_list<int> hours) {
  std::vector<ClockReading> script;
  for (int hour : hours) script.push_back(at_time(hour, 30, 0));
  return script;
}

// Box characters and colours as the pictures below draw them.
const Legend kBox = {{213, '{'}, {184, '}'}, {212, '['}, {190, ']'}, {205, '='}, {179, '#'}};
// The keys are text attributes, with the background in the high four bits and the foreground in
// the low four: 0x70 is colour 0 on 7, 0x02 is colour 2 on 0.
const Legend kColours = {{0x02, '.'}, {0x06, 'b'}, {0x07, 'w'}, {0x70, 'R'}, {0x05, 'm'}};

// The screen a pass leaves before its catalogue runs: top, colours 7 on 0,
// bottom.
struct Pass {
  TextScreen screen;
  ProgramLines lines;
  ScriptedClock clock;
  // Must stay below the three members it is built on, since members are initialised in the order
  // they are declared.
  MenuScreen menu{screen, clock, lines};

  explicit Pass(std::vector<ClockReading> script) : clock(std::move(script)) {}
  void paint() {
    menu.PaintMenuTop();
    // The top ends in attribute 0x02, and the greeting that the bottom prints is expected in 0x07,
    // so the colours have to change between the two halves.
    screen.SetColours(7, 0);
    menu.PaintMenuBottom();
  }
  // Only the bottom, on a set-up screen in colours 7 on 0.
  void paint_bottom() {
    // The top is skipped, and with it its three clock readings, so a script for this path starts
    // directly with the four readings of the greeting tests.
    screen.SetScreenMode(0, 0, 0);
    menu.PaintMenuBottom();
  }
};

// Readings in the order a whole pass takes them: one for the date, two for the time on row 4, then
// four for the greeting, seven in all. A script in another order would feed a reading to the wrong
// step.
std::vector<ClockReading> full_pass_script(ClockReading date, ClockReading first_time,
                                           ClockReading second_time, int greeting_hour) {
  std::vector<ClockReading> script = {date, first_time, second_time};
  for (ClockReading hour : times({greeting_hour, greeting_hour, greeting_hour, greeting_hour})) {
    script.push_back(hour);
  }
  return script;
}

TEST(MenuScreen, DateTextIsMonthDayAndFourDigitYear) {
  struct Case {
    ClockReading reading;
    const char* text;
  };
  // The second case is 99 hundredths into the last second of the year: the time text would round
  // up to 00:00:00, but the date is not carried along and stays 12-31-2026.
  const Case cases[] = {
      {{1999, 1, 5, 0, 0, 0, 0}, "01-05-1999"},
      {{2026, 12, 31, 23, 59, 59, 99}, "12-31-2026"},
      {{2000, 2, 29, 12, 0, 0, 0}, "02-29-2000"},
  };
  for (const Case& c : cases) {
    ScriptedClock clock({c.reading});
    TextScreen screen;
    ProgramLines lines;
    EXPECT_EQ(MenuScreen(screen, clock, lines).DateText(), c.text);
  }
}

TEST(MenuScreen, TimeTextRoundsToTheNearestSecond) {
  struct Case {
    ClockReading reading;
    const char* text;
  };
  // From 50 hundredths the second goes up, and the carry runs through minutes and hours:
  // 09:09:59.50 gives 09:10:00. Past the last second of the day it wraps, so 23:59:59.60 gives
  // 00:00:00 and not 24:00:00.
  const Case cases[] = {
      {at_time(8, 5, 3, 0), "08:05:03"},     {at_time(10, 59, 59, 49), "10:59:59"},
      {at_time(10, 59, 59, 50), "11:00:00"}, {at_time(9, 9, 59, 50), "09:10:00"},
      {at_time(12, 0, 58, 99), "12:00:59"},  {at_time(23, 59, 59, 60), "00:00:00"},
      {at_time(23, 59, 58, 60), "23:59:59"}, {at_time(0, 0, 0, 0), "00:00:00"},
  };
  for (const Case& c : cases) {
    ScriptedClock clock({c.reading});
    TextScreen screen;
    ProgramLines lines;
    EXPECT_EQ(MenuScreen(screen, clock, lines).TimeText(), c.text) << c.text;
  }
}

TEST(MenuScreen, GreetingFollowsTheHour) {
  struct Case {
    ClockReading reading;
    const char* greeting;
  };
  // Morning lasts until 12, afternoon until 18, evening from then on, judged by the rounded time:
  // 11:59:59.49 is still morning, while 11:59:59.50 counts as 12:00:00 and is afternoon.
  const Case cases[] = {
      {at_time(11, 59, 59, 49), "Good Morning"},   {at_time(12, 0, 0), "Good Afternoon"},
      {at_time(17, 59, 0), "Good Afternoon"},      {at_time(18, 0, 0), "Good Evening"},
      {at_time(0, 0, 0), "Good Morning"},          {at_time(23, 0, 0), "Good Evening"},
      {at_time(23, 59, 59, 60), "Good Morning"},  // rounds to 00:00:00
      {at_time(11, 59, 59, 50), "Good Afternoon"},
  };
  for (const Case& c : cases) {
    Pass pass({c.reading, c.reading, c.reading, c.reading});
    pass.paint_bottom();
    std::string expected = c.greeting;
    // "Good Afternoon" fills all 14 columns; padding the shorter greetings to that width also
    // checks that nothing stands behind them.
    expected.resize(14, ' ');
    EXPECT_EQ(row_text(pass.screen, 2).substr(4, 14), expected)
        << c.reading.hour << ":" << c.reading.minute;
    EXPECT_EQ(pass.clock.taken(), 4u) << "three tests, the middle one reads twice";
  }
}

TEST(MenuScreen, HourChangingBetweenTheTestsPaintsTwoGreetingsOrNone) {
  struct Case {
    const char* name;
    std::vector<ClockReading> hours;  // morning test, afternoon (twice), evening test
    const char* row2;
  };
  // Each test reads the clock afresh, and a later greeting overprints an earlier one. With 17, 17,
  // 17, 18 the evening text covers 12 of the 14 afternoon letters and leaves "on". With 23, 23,
  // 23, 0 no test holds. In the last case 17 passes the lower afternoon bound, but the second
  // reading, 18, fails the upper one.
  const Case cases[] = {
      {"afternoon then evening", times({17, 17, 17, 18}), "Good Eveningon"},
      {"morning then afternoon", times({11, 12, 12, 12}), "Good Afternoon"},
      {"across midnight", times({23, 23, 23, 0}), "              "},
      {"afternoon bound read twice", times({17, 17, 18, 18}), "Good Evening  "},
  };
  for (const Case& c : cases) {
    Pass pass(c.hours);
    pass.paint_bottom();
    EXPECT_EQ(row_text(pass.screen, 2).substr(4, 14), c.row2) << c.name;
  }
}

TEST(MenuScreen, RowFourTimeIsJoinedFromTwoReadings) {
  Pass pass(full_pass_script(at_time(0, 0, 0), at_time(10, 59, 59, 40), at_time(11, 0, 0, 10), 11));
  pass.paint();
  // Hour and minute come from the first reading, 10:59:59, and the seconds from the second,
  // 11:00:00. The result, 10:59:00, is a time that neither reading gave.
  EXPECT_EQ(row_text(pass.screen, 4).substr(61, 14), "TIME: 10:59:00");
  EXPECT_EQ(pass.clock.taken(), 7u);
}

TEST(MenuScreen, FinishedScreenBeforeTheCatalogue) {
  // The second time reading, 08.70 seconds, rounds up to 09, so row 4 shows 14:07:09.
  Pass pass(full_pass_script(at_time(0, 0, 0), at_time(14, 7, 9, 20), at_time(14, 7, 8, 70), 14));
  pass.paint();

  const std::string blank(80, ' ');
  std::vector<std::string> text = {
      "                        {===============================}                       ",
      "    Good Afternoon      #     M I D I   P L A Y E R     #                       ",
      "                        #           M E N U !           #    DATE: 01-05-1999   ",
      "                        [===============================]    TIME: 14:07:09     ",
      "  Song   |  Song   |  Song   |  Song   |  Song   |  Song   |  Song   |  Song   |",
  };
  // Rows 6 to 24 are empty, which with the five rows above and the request line on row 25 makes
  // the full 25.
  text.insert(text.end(), 19, blank);
  text.push_back(
      "Play\"        .MID\"                                                      Q  QUIT ");

  const std::string green(80, '.');
  std::vector<std::string> colours = {
      green,
      "....wwwwwwwwwwwwww.......bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb........................",
      ".........................bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb........................",
      green,
      green,
  };
  colours.insert(colours.end(), 19, green);
  colours.push_back(
      "RRRRRRRRRRRRRRRRRR.....................................................RRRmmmmmm");

  EXPECT_EQ(test::screen_text(pass.screen, kBox), text);
  EXPECT_EQ(test::screen_colours(pass.screen, kColours), colours);
  // The cursor waits just behind the opening quote of Play", at the first of the eight blank
  // columns before .MID, with the attribute of that field still set.
  EXPECT_EQ(pass.screen.CursorPosition(), (Position{25, 6}));
  EXPECT_EQ(pass.screen.text_attribute(), 0x70);
  EXPECT_EQ(pass.screen.keyboard_state(), 0x80);
}

TEST(MenuScreen, TopLeavesTheCursorAfterTheFillerOnRowSixInGreen) {
  Pass pass(full_pass_script(at_time(0, 0, 0), at_time(9, 0, 0), at_time(9, 0, 0), 9));
  // A border other than 0 beforehand, so that the 0 checked below must have been set by the top.
  pass.screen.SetColours(std::nullopt, std::nullopt, 5);
  pass.menu.PaintMenuTop();
  EXPECT_EQ(pass.screen.CursorPosition(), (Position{6, 9}));
  EXPECT_EQ(pass.screen.text_attribute(), 0x02);
  EXPECT_EQ(pass.screen.border_colour(), 0);
  EXPECT_EQ(pass.screen.colour_switch(), 0);
}

TEST(MenuScreen, EveryPassRepaintsFromAClearedScreenAndResetsTheKeyboardState) {
  std::vector<ClockReading> script =
      full_pass_script(at_time(0, 0, 0), at_time(14, 7, 9), at_time(14, 7, 9), 14);
  const std::vector<ClockReading> once = script;
  // The second pass gets the same seven readings again, so any difference between the two pictures
  // comes from what was left on the screen.
  script.insert(script.end(), once.begin(), once.end());
  Pass pass(script);
  pass.paint();
  const std::vector<std::string> first_text = test::screen_text(pass.screen);
  const std::vector<std::string> first_colours = test::screen_colours(pass.screen, kColours);

  // What a request entry and a song leave behind.
  pass.screen.SetKeyboardState(0x60);
  pass.screen.PrintText("MYSONG", Ending::LineEnd);
  pass.screen.SetColours(7, 0);
  // Row 10 is one that the menu leaves blank, so this text disappears only if the screen is really
  // cleared.
  pass.screen.MoveCursor(10, 10);
  pass.screen.PrintText("player output");
  pass.paint();

  EXPECT_EQ(test::screen_text(pass.screen), first_text);
  EXPECT_EQ(test::screen_colours(pass.screen, kColours), first_colours);
  EXPECT_EQ(pass.screen.keyboard_state(), 0x80);
  // One set by each pass and one by the test itself.
  EXPECT_EQ(pass.screen.keyboard_state_sets(), 3u);
}

TEST(MenuScreen, EachStepRunsUnderItsProgramLine) {
  struct Step {
    int line;
    Position cursor;
    std::uint8_t keyboard_state;
    bool operator==(const Step&) const = default;
  };
  Pass pass(full_pass_script(at_time(0, 0, 0), at_time(14, 7, 9), at_time(14, 7, 9), 14));
  TextScreen screen_at_start(ScreenStartState{0, 1, 80, 25, {12, 40}});
  // Assigning replaces the contents of the same object, so the menu goes on painting the screen it
  // was built with.
  pass.screen = screen_at_start;
  std::vector<Step> steps;
  pass.lines.set_step_check([&] {
    steps.push_back(
        {pass.lines.current_line(), pass.screen.CursorPosition(), pass.screen.keyboard_state()});
  });
  pass.paint();

  const std::vector<Step> expected = {
      {10, {12, 40}, 0},   {20, {12, 40}, 0},     {30, {12, 40}, 0},   {40, {1, 1}, 0},
      {50, {1, 1}, 0x80},  {60, {2, 1}, 0x80},    {70, {3, 1}, 0x80},  {80, {4, 1}, 0x80},
      {90, {5, 1}, 0x80},  {110, {6, 9}, 0x80},   {120, {6, 9}, 0x80}, {130, {3, 1}, 0x80},
      {140, {3, 1}, 0x80}, {150, {25, 81}, 0x80},
  };
  ASSERT_EQ(steps.size(), expected.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i], expected[i]) << "step " << i << ": line " << steps[i].line << " at "
                                     << steps[i].cursor.row << "," << steps[i].cursor.col;
  }
}

// The local time from the C library, formatted with `format`.
std::string local_time_text(const char* format) {
  const std::time_t now = std::time(nullptr);
  char text[32] = {};
  std::strftime(text, sizeof text, format, std::localtime(&now));
  return text;
}

// Expects two digits in each fixed position: "14:07:09" gives 50400 + 420 + 9 = 50829.
int seconds_of_day(const std::string& hh_mm_ss) {
  return std::stoi(hh_mm_ss.substr(0, 2)) * 3600 + std::stoi(hh_mm_ss.substr(3, 2)) * 60 +
         std::stoi(hh_mm_ss.substr(6, 2));
}

TEST(MenuScreen, SystemClockGivesTheLocalDateAndTime) {
  SystemClock clock;
  TextScreen screen;
  ProgramLines lines;
  MenuScreen menu(screen, clock, lines);
  // Around a change of day either side may have been read.
  const std::string date_before = local_time_text("%m-%d-%Y");
  const std::string date = menu.DateText();
  const std::string date_after = local_time_text("%m-%d-%Y");
  EXPECT_TRUE(date == date_before || date == date_after) << date;

  // The rounded time lies between the two library readings, or one second
  // after the later one.
  const int before = seconds_of_day(local_time_text("%H:%M:%S"));
  const std::string time = menu.TimeText();
  const int after = seconds_of_day(local_time_text("%H:%M:%S"));
  ASSERT_EQ(time.size(), 8u);
  constexpr int kDay = 24 * 3600;
  // Differences are taken modulo a day so that midnight may fall between the readings: before
  // 23:59:59, after 00:00:00 and a menu time of 00:00:01 give 2 <= 1 + 1. A menu time earlier than
  // the first reading wraps to nearly a whole day and fails, so one comparison covers both ends.
  EXPECT_LE((seconds_of_day(time) - before + kDay) % kDay, (after - before + kDay) % kDay + 1)
      << time;
}

}  // namespace
}  // namespace picktune
