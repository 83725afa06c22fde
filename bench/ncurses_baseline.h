// The baseline of the render benchmark: ncursesw painting the same cells.
#pragma once

#include <cstddef>
#include <string>

#include "platform/renderer.h"

namespace picktune::bench {

struct NcursesBytes {
  std::size_t first_paint = 0;  // bytes of the first refresh, less its mode set-up
  std::size_t repaint = 0;      // bytes of the refresh after painting `second`
  std::string error;            // non-empty when ncurses could not start
};

// Has ncursesw (terminal type `term`, 80 x 25, UTF-8) paint `first` and
// then `second` into its standard screen, counting what each refresh writes.
NcursesBytes ncurses_bytes(const Frame& first, const Frame& second,
                           const char* term = "xterm-256color");

}  // namespace picktune::bench
