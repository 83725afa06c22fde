// SPDX-License-Identifier: MIT
#include "menu/menu_cycle.h"

#include "console/command_runner.h"
#include "console/line_entry.h"
#include "console/text_screen.h"
#include "menu/menu_screen.h"
#include "menu/program_lines.h"
#include "menu/song_catalogue.h"

namespace picktune {

namespace {
constexpr std::string_view kQuitRequest = "Q";
constexpr std::string_view kWaitText = "WAIT - Loading and Playing - ";
constexpr std::string_view kPlayCommand = "PLAY ";
constexpr std::string_view kSongExtension = ".mid";
// UppercaseRequest stops after this position, so a longer request keeps its 31st and later
// characters as typed.
constexpr std::size_t kUppercaseLimit = 30;
}  // namespace

void MenuCycle::Run() {
  for (;;) Pass();
}

void MenuCycle::Pass() {
  TextScreen& screen = services_.screen;
  ProgramLines& lines = services_.lines;

  services_.menu_screen.PaintMenuTop();  // ends inside line 90
  // PaintMenuTop leaves colours 2 on 0; they are set anew here, before the catalogue prints its
  // question and song names.
  screen.SetColours(7, 0);
  lines.at(100);
  catalogue_.Run();
  services_.menu_screen.PaintMenuBottom();  // ends inside line 150
  request_ = services_.line_entry.ReadText("", false, true);
  // Ends the 0 on 7 that PaintMenuBottom set for the request field.
  screen.SetColours(7, 0);
  lines.at(160);
  // With nothing typed, Run starts the next pass, which lists the folder again.
  if (request_.empty()) return;
  lines.at(170);
  work_copy_ = request_;
  UppercaseRequest();
  // Taken back before the test below, so q quits like Q, and canon is sent as PLAY CANON.mid.
  request_ = work_copy_;
  lines.at(180);
  if (request_ == kQuitRequest) {
    screen.SetColours(7, 0);
    screen.ClearScreen();
    lines.at(230);
    screen.MoveCursor(1, 1);
    // This does not return, so the play steps below need no else.
    services_.end_program();
  }
  lines.at(190);
  screen.ClearScreen();
  screen.MoveCursor(1, 1);
  screen.PrintText(kWaitText);
  screen.PrintText(kQuoteChar);
  screen.PrintText(request_);
  screen.PrintText(kQuoteChar);
  screen.EndLine();
  lines.at(200);
  std::string command{kPlayCommand};
  command += request_;
  command += kSongExtension;
  services_.commands.RunCommand(command);
  lines.at(210);
}

void MenuCycle::UppercaseRequest() {
  ProgramLines& lines = services_.lines;
  lines.at(250);
  std::size_t position = 1;
  for (;;) {
    if (position > work_copy_.size()) return;  // past the end: the piece there is empty
    lines.at(260);
    // Positions count from 1, the string from 0. Codes 97 to 122 are a to z: 97 becomes 65, and
    // bytes above 127 stay unchanged.
    const auto code = static_cast<unsigned char>(work_copy_[position - 1]);
    if (code > 96 && code < 123) {
      lines.at(270);
      work_copy_[position - 1] = static_cast<char>(code - 32);
    }
    lines.at(280);
    ++position;
    if (position > kUppercaseLimit) return;
    lines.at(250);
  }
}

}  // namespace picktune
