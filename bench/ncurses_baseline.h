// SPDX-License-Identifier: MIT
// The baseline of the paint benchmark: ncursesw painting the same screens as
// a competent ncurses program would.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/pty_program.h"

namespace picktune::bench {

struct NcursesBytes {
  std::vector<std::size_t> updates;  // bytes of each screen's update, in order
  std::string error;                 // non-empty when ncurses could not start
};

// Has ncursesw (terminal type `term`, 80 x 25, UTF-8, default colours,
// keypad on) show each of `screens` in turn: every cell put into the
// standard screen, then wnoutrefresh and doupdate. The first update counts
// everything ncurses wrote from its start.
NcursesBytes ncurses_bytes(const std::vector<ShownScreen>& screens, const char* term);

}  // namespace picktune::bench
