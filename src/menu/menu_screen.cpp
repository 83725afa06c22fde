// SPDX-License-Identifier: MIT
#include "menu/menu_screen.h"

namespace picktune {

namespace {

// Box characters of code page 437.
constexpr char kTopLeft = '\xD5';
constexpr char kDoubleEdge = '\xCD';
constexpr char kTopRight = '\xB8';
constexpr char kSide = '\xB3';
constexpr char kBottomLeft = '\xD4';
constexpr char kBottomRight = '\xBE';
constexpr int kBoxInside = 31;

constexpr std::string_view kSideText{&kSide, 1};
constexpr std::string_view kRowSixFiller = "        ";
constexpr std::string_view kRequestBody = "        .MID";
constexpr std::uint8_t kKeyboardStateInsertOn = 0x80;

std::string box_edge(char left, char right) {
  return left + std::string(kBoxInside, kDoubleEdge) + right;
}

// The last `width` decimal digits of `value` (not negative), with leading zeros.
std::string digits(int value, int width) {
  std::string text(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return text;
}

}  // namespace

MenuScreen::MenuScreen(TextScreen& screen, Clock& clock, ProgramLines& lines)
    : screen_(screen), clock_(clock), lines_(lines) {}

std::string MenuScreen::DateText() {
  const ClockReading now = clock_.now();
  return digits(now.month, 2) + "-" + digits(now.day, 2) + "-" + digits(now.year, 4);
}

// Rounds to the nearest second; the carry runs through minutes and hours and
// wraps from 23 to 00 without touching any date.
std::string MenuScreen::TimeText() {
  const ClockReading now = clock_.now();
  int second = now.second + (now.hundredths >= 50 ? 1 : 0);
  int minute = now.minute;
  int hour = now.hour;
  if (second == 60) {
    second = 0;
    ++minute;
  }
  if (minute == 60) {
    minute = 0;
    ++hour;
  }
  if (hour == 24) hour = 0;
  return digits(hour, 2) + ":" + digits(minute, 2) + ":" + digits(second, 2);
}

// The hours of a fresh time text, read as a number.
int MenuScreen::hour_value() {
  const std::string time = TimeText();
  return (time[0] - '0') * 10 + (time[1] - '0');
}

void MenuScreen::PaintMenuTop() {
  TextScreen& s = screen_;
  lines_.at(10);
  lines_.at(20);

  lines_.at(30);
  s.SetScreenMode(0, 0, 0);
  s.SetWidth(80);
  s.SetColours(2, 0, 0);

  lines_.at(40);
  s.SetKeyboardState(kKeyboardStateInsertOn);

  lines_.at(50);
  s.ClearScreen();
  s.MoveCursor(1, 25);
  s.PrintText(box_edge(kTopLeft, kTopRight), Ending::LineEnd);

  lines_.at(60);
  s.TabTo(25);
  s.PrintText(kSideText);
  s.SetColours(6, 0);
  s.PrintText(kTitleText1);
  s.SetColours(2, 0);
  s.PrintText(kSideText, Ending::LineEnd);

  lines_.at(70);
  s.TabTo(25);
  s.PrintText(kSideText);
  s.SetColours(6, 0);
  s.PrintText(kTitleText2);
  s.SetColours(2, 0);
  s.PrintText(kSideText);
  s.TabTo(62);
  s.PrintText("DATE: ");
  s.PrintText(DateText(), Ending::LineEnd);

  // The time is joined from two readings: hours and minutes from one, the
  // seconds from the next.
  lines_.at(80);
  s.TabTo(25);
  s.PrintText(box_edge(kBottomLeft, kBottomRight));
  s.TabTo(62);
  s.PrintText("TIME: ");
  s.PrintText(TimeText().substr(0, 5));
  s.PrintText(TimeText().substr(5, 3), Ending::LineEnd);

  // Eight headings fill row 5 to column 80; the filler then starts row 6.
  lines_.at(90);
  for (int i = 0; i < 8; ++i) s.PrintText(kColumnHeader);
  s.PrintText(kRowSixFiller);
}

void MenuScreen::PaintMenuBottom() {
  TextScreen& s = screen_;

  // Three independent tests, each on a fresh hour: when the hour changes
  // between them, two greetings or none are painted.
  lines_.at(110);
  if (hour_value() < 12) {
    s.MoveCursor(2, 5);
    s.PrintText("Good Morning", Ending::LineEnd);
  }
  lines_.at(120);
  const bool after_morning = hour_value() > 11;
  const bool before_evening = hour_value() < 18;
  if (after_morning && before_evening) {
    s.MoveCursor(2, 5);
    s.PrintText("Good Afternoon", Ending::LineEnd);
  }
  lines_.at(130);
  if (hour_value() > 17) {
    s.MoveCursor(2, 5);
    s.PrintText("Good Evening", Ending::LineEnd);
  }

  lines_.at(140);
  s.MoveCursor(25, 72);
  s.SetColours(0, 7);
  s.PrintText(" Q ");
  s.SetColours(5, 0);
  s.PrintText(" QUIT ");

  lines_.at(150);
  s.MoveCursor(25, 1);
  s.SetColours(0, 7);
  s.PrintText("Play");
  s.PrintText(kQuoteChar);
  s.PrintText(kRequestBody);
  s.PrintText(kQuoteChar);
  s.MoveCursor(25, 6);
  s.SetColours(0, 7);
}

}  // namespace picktune
