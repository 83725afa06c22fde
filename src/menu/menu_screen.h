// SPDX-License-Identifier: MIT
// The fixed parts of the menu: the title box with the date and time, the
// column headings above the song grid, the greeting of the hour and the
// status line on row 25 with the request field and the quit hint. Every pass
// repaints them from a cleared screen; the clock is read afresh at every use,
// exactly as often as the painting steps ask for it.
#pragma once

#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/text_screen.h"
#include "menu/program_lines.h"

namespace picktune {

// Fixed texts of the menu, code page 437.
inline constexpr std::string_view kTitleText1 = "     M I D I   P L A Y E R     ";
inline constexpr std::string_view kTitleText2 = "           M E N U !           ";
inline constexpr std::string_view kColumnHeader = "  Song   |";
inline constexpr std::string_view kQuoteChar = "\"";

class MenuScreen {
 public:
  MenuScreen(TextScreen& screen, Clock& clock, ProgramLines& lines);

  // Sets up screen and keyboard state, clears the screen and paints rows 1
  // to 5; leaves the cursor at row 6, column 9 in colours 2 on 0.
  void PaintMenuTop();
  // Paints the greeting on row 2 and the status line on row 25; leaves the
  // cursor in the request field at row 25, column 6 in colours 0 on 7.
  void PaintMenuBottom();
  // A fresh reading of the date as mm-dd-yyyy.
  std::string DateText();
  // A fresh reading of the time as hh:mm:ss, to the nearest second.
  std::string TimeText();

 private:
  int hour_value();

  TextScreen& screen_;
  Clock& clock_;
  ProgramLines& lines_;
};

}  // namespace picktune
