// SPDX-License-Identifier: MIT
// The text screen as a picture: rows of text and rows of colour letters, so
// a test compares a painted screen against a small drawing instead of
// asserting cell by cell.
//
//   Legend colours{{0x02, 'g'}, {0x70, 'R'}};
//   EXPECT_EQ(row_colours(screen, 25, colours), "RRRR...");
//   EXPECT_EQ(row_text(screen, 1, {{213, '/'}, {205, '='}}), "...");
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "console/text_screen.h"

namespace picktune {

// How test failures show positions and cells.
inline void PrintTo(const Position& where, std::ostream* out) {
  *out << "row " << where.row << ", column " << where.col;
}
inline void PrintTo(const Cell& cell, std::ostream* out) {
  *out << "code " << int{cell.code} << " attribute 0x" << std::hex << int{cell.attr} << std::dec;
}

}  // namespace picktune

namespace picktune::test {

// Maps a character code or an attribute byte to the letter that stands for
// it in a picture.
using Legend = std::map<std::uint8_t, char>;

// The 80 character codes of `row` (1-25) as code page 437 bytes; codes in
// `glyphs` are replaced by their stand-in letter.
inline std::string row_text(const TextScreen& screen, int row, const Legend& glyphs = {}) {
  std::string text;
  for (int col = 1; col <= kScreenCols; ++col) {
    const std::uint8_t code = screen.cell(row, col).code;
    const auto found = glyphs.find(code);
    text += found != glyphs.end() ? found->second : static_cast<char>(code);
  }
  return text;
}

// `row_text` without the trailing blanks.
inline std::string row_text_trimmed(const TextScreen& screen, int row, const Legend& glyphs = {}) {
  std::string text = row_text(screen, row, glyphs);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The 80 attributes of `row` as letters of `colours`; an attribute missing
// from the legend shows as '?'.
inline std::string row_colours(const TextScreen& screen, int row, const Legend& colours) {
  std::string map;
  for (int col = 1; col <= kScreenCols; ++col) {
    const auto found = colours.find(screen.cell(row, col).attr);
    map += found != colours.end() ? found->second : '?';
  }
  return map;
}

// All 25 rows of text, row 1 first.
inline std::vector<std::string> screen_text(const TextScreen& screen, const Legend& glyphs = {}) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) rows.push_back(row_text(screen, row, glyphs));
  return rows;
}

// All 25 rows of colour letters, row 1 first.
inline std::vector<std::string> screen_colours(const TextScreen& screen, const Legend& colours) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) rows.push_back(row_colours(screen, row, colours));
  return rows;
}

}  // namespace picktune::test
