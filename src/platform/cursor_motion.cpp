// SPDX-License-Identifier: MIT
#include "platform/cursor_motion.h"

namespace picktune {
namespace {

using Shown = Shadow::Shown;

// On equal lengths `a` stays, so the preferred form is passed first.
const std::string& shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

}  // namespace

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Starts from an absolute form, which needs no known position, and lets another replace it only
// when strictly shorter. An empty result means that the cursor is there already or that writing
// `glyph` wraps it there, so `glyph` may be passed only when it really is written next.
std::string CursorMotion::moving(int row, int col, const Shown* glyph) const {
  if (sh_.row == row && sh_.col == col) return "";
  std::string best = row == 1 && col == 1 && !caps_.home.empty()
                         ? caps_.home
                         : expand_cap(caps_.cup, row - 1, col - 1);
  auto consider = [&](const std::string& candidate) {
    if (candidate.size() < best.size()) best = candidate;
  };
  if (sh_.row >= 1) {
    const int down = row - sh_.row;
    if (down == 0) {
      consider(along_row(row, sh_.col, col));
    } else if (down > 0) {
      // Line feeds keep the column; the screen's rows never reach past the
      // terminal's, so they never scroll.
      if (!caps_.cud1.empty() && down <= 4) {
        const std::string feeds = repeated(caps_.cud1, down);
        consider(feeds + along_row(row, sh_.col, col));
        // The cr makes the column known even when it was not. From (3,40) to (5,1), one-byte cr
        // and cud1 need 3 bytes, where a cup of the form ESC [ 5;1 H takes 6.
        if (!caps_.cr.empty()) consider(caps_.cr + feeds + along_row(row, 1, col));
      }
      if (!caps_.cud.empty()) consider(expand_cap(caps_.cud, down) + along_row(row, sh_.col, col));
    } else {
      const int up = -down;
      if (!caps_.cuu1.empty() && up <= 2) {
        consider(repeated(caps_.cuu1, up) + along_row(row, sh_.col, col));
      }
      if (!caps_.cuu.empty()) consider(expand_cap(caps_.cuu, up) + along_row(row, sh_.col, col));
    }
  }
  if (glyph != nullptr && wraps_onto(row)) {
    // Wrapping onto the row, then re-writing the cells before `col`.
    bool ok = false;
    const std::string over = cells_.overwrite(row, 1, col, ok);
    // With `col` 1 there are no cells to re-write before it: the glyph itself does the wrapping,
    // so the current colours must already draw it.
    if (col == 1) ok = cells_.pen_draws(*glyph);
    if (ok && over.size() < best.size()) best = over;
  }
  return best;
}

std::string CursorMotion::along_row(int row, int from, int to) const {
  if (from == to) return "";
  std::string best;
  bool have = false;
  auto consider = [&](const std::string& candidate) {
    if (!have || candidate.size() < best.size()) best = candidate;
    have = true;
  };
  if (!caps_.hpa.empty()) consider(expand_cap(caps_.hpa, to - 1));
  auto from_known = [&](int start) -> std::string {
    std::string right;
    bool ok = false;
    const std::string over = cells_.overwrite(row, start, to, ok);
    if (to > start) {
      right =
          to - start == 1 && !caps_.cuf1.empty() ? caps_.cuf1 : expand_cap(caps_.cuf, to - start);
      if (ok) right = shorter(right, over);
    } else {
      const int n = start - to;
      right = expand_cap(caps_.cub, n);
      // Three one-byte backspaces beat the 4 bytes of ESC [ 3 D; at four the lengths tie and cub
      // stays.
      if (!caps_.cub1.empty() && n <= 4) right = shorter(right, repeated(caps_.cub1, n));
    }
    return right;
  };
  if (from >= 1) consider(from_known(from));
  if (!caps_.cr.empty()) consider(caps_.cr + (to == 1 ? std::string() : from_known(1)));
  return best;
}

bool CursorMotion::wraps_onto(int row) const {
  // On a terminal wider than the screen the next character would land further right on the same
  // row, so the widths have to match.
  return sh_.col == 0 && sh_.row >= 1 && row == sh_.row + 1 && caps_.am && caps_.xenl &&
         sh_.terminal_cols == kScreenCols;
}

}  // namespace picktune
