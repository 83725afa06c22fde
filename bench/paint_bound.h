// SPDX-License-Identifier: MIT
// The practical lower bound of the bytes that take a terminal from one
// screen to the next: the cells that change written as text, the cheapest
// cursor move between runs of them where it is shorter than rewriting the
// unchanged gap, one attribute change where the colours or attributes
// change, all in the terminal type's own capabilities (terminfo). Blanks
// may be erased (the whole screen, its end, either end of a line, or with
// ech) where an
// erased cell looks the same (the default background, or any background
// with bce); a run of
// one ASCII character may be repeated with rep. The cursor then goes where
// the next screen has it, shown or hidden.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "bench/pty_program.h"

namespace picktune::bench {

class PaintBound {
 public:
  // Reads the capabilities of terminal type `term`; throws
  // std::runtime_error when terminfo has no such type.
  explicit PaintBound(const std::string& term);

  // Bytes of the first paint of `screen`: the program's set-up of the
  // terminal (the alternate screen and keypad mode where it has them), a
  // clear, and the screen drawn on the cleared terminal.
  std::size_t first(const ShownScreen& screen) const;
  // Bytes from `before` (what the terminal shows) to `after`: the cells
  // that differ, or a clear and the screen drawn, whichever is less.
  std::size_t change(const ShownScreen& before, const ShownScreen& after) const;

  struct Caps;

 private:
  // A clear (in the colours that save most) and `screen` drawn on it.
  std::size_t cleared_and_drawn(const ShownScreen& screen, bool cursor_shown) const;
  // The cells of `after` that differ from `before` drawn, starting with the
  // colours and attributes of `pen_cell`; with `erase_below`, the blanks at
  // the screen's end erased in one.
  std::size_t difference(const ShownScreen& before, const ShownScreen& after,
                         const ShownCell& pen_cell, bool erase_below) const;

  std::shared_ptr<const Caps> caps_;
};

}  // namespace picktune::bench
