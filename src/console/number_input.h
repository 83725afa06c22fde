// SPDX-License-Identifier: MIT
// Typed numbers: cutting a 16-bit integer item out of an entered line.
//
// A typed number may be decimal (sign, digits with blanks anywhere among
// them, a fraction, an E or D exponent), hexadecimal (&H) or octal (&O, or &
// alone), with one type mark after it (% & ! #). Whole numbers in range are
// taken as they are; hexadecimal and octal numbers up to FFFF are taken as the
// 16-bit pattern; anything else is rounded to the nearest whole number, a
// value exactly halfway going to the even neighbour. The failures are the
// program's numbered errors: Overflow when the result lies outside -32768 to
// 32767, Type mismatch when the type mark does not suit the number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/errors.h"

namespace picktune {

// One integer item: its value, or the error that converting it raised.
struct IntegerItem {
  std::int16_t value = 0;
  std::optional<ErrorNumber> error;
};

// Cuts the integer item that starts at `pos` of `line` (blanks before it are
// passed over) and leaves `pos` just after the number and its type mark, so
// the caller can see what follows. No digit at all gives the value 0.
IntegerItem CutIntegerItem(std::string_view line, std::size_t& pos);

// Moves `pos` past the blanks that stand at it in `line`.
void skip_blanks(std::string_view line, std::size_t& pos);

}  // namespace picktune
