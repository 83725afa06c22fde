// SPDX-License-Identifier: MIT
// A ChildConsole that starts no process: every run is recorded, may act on
// the folder (as a command would), and prints a given text at the screen's
// cursor the way a child's output lands there (glyphs from the cursor on, CR
// to column 1, LF to the next row), leaving the cursor hidden where the text
// ended.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/child_console.h"
#include "console/text_screen.h"

namespace picktune::test {

class PrintingChild : public ChildConsole {
 public:
  struct Run {
    std::string path;
    std::vector<std::string> args;  // args[0] included
  };

  // What every run prints.
  std::string output;
  // Called for every run before it prints; its outcome is the run's (a run
  // that did not start prints nothing).
  std::function<StartOutcome(const Run&)> on_run;
  std::vector<Run> runs;

  StartOutcome run(const std::string& path, const std::vector<std::string>& args,
                   TextScreen& screen) override {
    runs.push_back({path, args});
    const StartOutcome outcome = on_run ? on_run(runs.back()) : StartOutcome::Ran;
    if (outcome == StartOutcome::Ran) print(screen);
    screen.HideCursor();
    return outcome;
  }

 private:
  void print(TextScreen& screen) const {
    Position at = screen.CursorPosition();
    for (const char c : output) {
      if (c == '\r') {
        at.col = 1;
      } else if (c == '\n') {
        at.row = std::min(at.row + 1, kScreenRows);
      } else {
        if (at.col > kScreenCols) at = {std::min(at.row + 1, kScreenRows), 1};
        screen.put_cell(at.row, at.col, Cell{static_cast<std::uint8_t>(c), 0x07});
        ++at.col;
      }
    }
    screen.place_cursor(at);
  }
};

}  // namespace picktune::test
