// SPDX-License-Identifier: MIT
#include "console/number_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace picktune {
namespace {

constexpr auto kOverflow = ErrorNumber::Overflow;
constexpr auto kMismatch = ErrorNumber::TypeMismatch;

struct Case {
  std::string typed;
  int value;
  std::optional<ErrorNumber> error;
  std::size_t rest;  // where the item ends: what the entry looks at next
};

TEST(CutIntegerItem, ConvertsTypedNumbersToSixteenBitItems) {
  const Case cases[] = {
      // whole decimal numbers
      {"2", 2, {}, 1},
      {"-1", -1, {}, 2},
      {"+7", 7, {}, 2},
      {"32767", 32767, {}, 5},
      {"-32768", -32768, {}, 6},
      {"99999", 0, kOverflow, 5},
      {"32768", 0, kOverflow, 5},
      // nothing typed, or no digit at all: 0
      {"", 0, {}, 0},
      {"   ", 0, {}, 3},
      {"-", 0, {}, 1},
      {".", 0, {}, 1},
      // blanks anywhere inside a decimal number are passed over
      {"1 2", 12, {}, 3},
      {" 1 2 ", 12, {}, 4},
      {"- 5", -5, {}, 3},
      {"1 . 5", 2, {}, 5},
      // fractions round to the nearest, halfway to the even neighbour
      {"1.5", 2, {}, 3},
      {"2.5", 2, {}, 3},
      {"3.5", 4, {}, 3},
      {"0.4", 0, {}, 3},
      {"0.5", 0, {}, 3},
      {"-0.5", 0, {}, 4},
      {"1.6", 2, {}, 3},
      {"-1.5", -2, {}, 4},
      {"-2.5", -2, {}, 4},
      {"32767.4", 32767, {}, 7},
      {"-32768.5", -32768, {}, 8},
      {"32767.5", 0, kOverflow, 7},
      // exponents, E or D in either case
      {"1E3", 1000, {}, 3},
      {"1D2", 100, {}, 3},
      {"1e3", 1000, {}, 3},
      {"1.5E1", 15, {}, 5},
      {"25E-1", 2, {}, 5},
      {"1E", 1, {}, 2},
      {"1E5", 0, kOverflow, 3},
      {"1E400", 0, kOverflow, 5},
      {"1E-400", 0, {}, 6},
      {"0E400", 0, {}, 5},
      // hexadecimal and octal: the 16-bit pattern up to FFFF
      {"&H1", 1, {}, 3},
      {"&h1f", 31, {}, 4},
      {"&HFFFF", -1, {}, 6},
      {"&H8000", -32768, {}, 6},
      {"&H10000", 0, kOverflow, 7},
      {"&O17", 15, {}, 4},
      {"&17", 15, {}, 3},
      {"&o777", 511, {}, 5},
      {"&", 0, {}, 1},
      {"&8", 0, {}, 1},
      {"&H1 2", 1, {}, 3},  // a blank ends these numbers
      // type marks
      {"12%", 12, {}, 3},
      {"12&", 12, {}, 3},
      {"7!", 7, {}, 2},
      {"1.5!", 2, {}, 4},
      {"2.5#", 2, {}, 4},
      {"&HFFFF%", -1, {}, 7},
      {"32768%", 0, kMismatch, 6},
      {"1.5%", 0, kMismatch, 4},
      {"1E3%", 0, kMismatch, 4},
      {"1.5&", 0, kMismatch, 4},
      {"&H10000%", 0, kMismatch, 8},
      {"40000&", 0, kOverflow, 6},
      // the number ends where its characters end
      {"abc", 0, {}, 0},
      {"12abc", 12, {}, 2},
      {"1,2", 1, {}, 1},
      {"E5", 0, {}, 0},
      {"1.5.", 2, {}, 3},
      {"12%%", 12, {}, 3},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    const IntegerItem item = CutIntegerItem(c.typed, pos);
    EXPECT_EQ(item.error, c.error) << "typed=\"" << c.typed << '"';
    if (!c.error) {
      EXPECT_EQ(item.value, c.value) << "typed=\"" << c.typed << '"';
    }
    EXPECT_EQ(pos, c.rest) << "typed=\"" << c.typed << '"';
  }
}

TEST(CutIntegerItem, StartsWhereTheCallerStands) {
  const std::string line = "3, &H10 ,-4";
  std::size_t pos = 0;
  EXPECT_EQ(CutIntegerItem(line, pos).value, 3);
  EXPECT_EQ(line[pos], ',');
  ++pos;
  EXPECT_EQ(CutIntegerItem(line, pos).value, 16);
  EXPECT_EQ(pos, 7u);
  pos = 9;
  EXPECT_EQ(CutIntegerItem(line, pos).value, -4);
  EXPECT_EQ(pos, line.size());
}

}  // namespace
}  // namespace picktune
