// SPDX-License-Identifier: MIT
#include "menu/program_lines.h"

#include "console/errors.h"

namespace picktune {

namespace {
// The operands widen to int before the arithmetic, so the exact result is tested: 32767 + 1
// arrives as 32768 and raises Overflow.
std::int16_t checked(int result) {
  if (result < -32768 || result > 32767) RaiseError(ErrorNumber::Overflow);
  return static_cast<std::int16_t>(result);
}
}  // namespace

std::int16_t ProgramLines::checked_add(std::int16_t a, std::int16_t b) { return checked(a + b); }
std::int16_t ProgramLines::checked_sub(std::int16_t a, std::int16_t b) { return checked(a - b); }

}  // namespace picktune
