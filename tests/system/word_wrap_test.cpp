// SPDX-License-Identifier: MIT
// Messages broken at blanks into rows of a narrow terminal.
#include "system/word_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace picktune {
namespace {

TEST(WordWrap, RowsBreakAtBlanksAndALongWordStandsAlone) {
  const struct Case {
    std::string text;
    std::size_t width;
    std::vector<std::string> rows;
  } cases[] = {
      {"no such song: moon.mid", 40, {"no such song: moon.mid"}},
      {"no such song: moon.mid", 22, {"no such song: moon.mid"}},
      {"no such song: moon.mid", 21, {"no such song:", "moon.mid"}},
      {"a verylongword b", 4, {"a", "verylongword", "b"}},
      // Blanks in a row are kept, also at the end of a row before a break.
      {"a  b", 10, {"a  b"}},
      {"ab  cd", 3, {"ab ", "cd"}},
      {"", 10, {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrap_words(words_of(c.text), c.width), c.rows)
        << "text=" << c.text << " width=" << c.width;
  }
}

}  // namespace
}  // namespace picktune
