// SPDX-License-Identifier: MIT
// What moving the terminal's cursor costs, for the renderer's painter: the
// cheapest bytes from where the shadow says the cursor is to a cell. The
// forms weighed are the absolute ones (cup, home), those along a row (hpa,
// cuf, cub, cr), down (cud1, cud) and up (cuu1, cuu), and re-writing the
// cells in between where they already show what is wanted; a cursor that
// waits to wrap after a row's last column may also get onto the next row
// by writing.
#pragma once

#include <string>

#include "platform/renderer.h"
#include "platform/terminfo.h"

namespace picktune {

// `s` `n` times over (a capability sent more than once).
std::string repeated(const std::string& s, int n);

// What the painter knows of the cells a move may re-write.
class CellRewrites {
 public:
  // The bytes that re-write the cells from..to-1 of `row`, when they show
  // what is wanted and the current colours draw them; "" with `ok` false
  // otherwise.
  virtual std::string overwrite(int row, int from, int to, bool& ok) const = 0;
  // Whether the current colours, known, draw `look` as wanted.
  virtual bool pen_draws(const Shadow::Shown& look) const = 0;

 protected:
  ~CellRewrites() = default;
};

class CursorMotion {
 public:
  CursorMotion(const Caps& caps, const Shadow& shown, const CellRewrites& cells)
      : caps_(caps), sh_(shown), cells_(cells) {}

  // The cheapest bytes that take the cursor to (row, col). `glyph` is the
  // cell to be written there next, if one is: a cursor waiting to wrap
  // after the last column of the row above gets onto this row by writing
  // it or the cells before it.
  std::string moving(int row, int col, const Shadow::Shown* glyph = nullptr) const;

 private:
  // The cheapest way along `row` from column `from` (0: unknown) to `to`.
  std::string along_row(int row, int from, int to) const;
  // Whether the next character written lands at the start of `row` by
  // wrapping: the cursor waits after the last column of the row above, on
  // a terminal that wraps only when the next character comes.
  bool wraps_onto(int row) const;

  const Caps& caps_;
  const Shadow& sh_;
  const CellRewrites& cells_;
};

}  // namespace picktune
