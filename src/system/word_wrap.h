// SPDX-License-Identifier: MIT
// Text broken at blanks into rows, for the one-line messages the programs
// show on a terminal that may be narrower than the line: no word is cut at
// the terminal's edge.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace picktune {

// The words of `text`, cut at each blank (two blanks in a row leave an empty
// word between them).
std::vector<std::string> words_of(std::string_view text);

// `words` laid out in rows of at most `width` bytes, one blank between two
// words of a row; a word longer than a row stands alone on its row. An empty
// word adds its blank, so blanks in a row are kept within a row.
std::vector<std::string> wrap_words(std::span<const std::string> words, std::size_t width);

}  // namespace picktune
