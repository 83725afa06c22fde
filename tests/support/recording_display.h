// SPDX-License-Identifier: MIT
// A display that only records what it was asked to show: each frame's
// cursor and the beeps, and, for a test that reacts to a frame (typing into
// a child once it shows something), a call at every frame.
#pragma once

#include <functional>
#include <vector>

#include "console/display.h"
#include "console/text_screen.h"

namespace picktune::test {

class RecordingDisplay : public Display {
 public:
  void present(TextScreen& screen) override {
    ++presents;
    cursors.push_back(screen.cursor_view());
    beeps += screen.take_beeps();
    if (on_present) on_present(screen);
  }
  int presents = 0;
  std::vector<CursorView> cursors;
  int beeps = 0;
  std::function<void(TextScreen&)> on_present;
};

}  // namespace picktune::test
