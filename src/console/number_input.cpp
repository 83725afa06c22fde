// SPDX-License-Identifier: MIT
#include "console/number_input.h"

#include <charconv>
#include <cmath>
#include <string>

#include "console/keys.h"
#include "dos/ascii_case.h"

namespace picktune {

namespace {

constexpr int kEnd = -1;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_type_mark(int c) { return c == '%' || c == '&' || c == '!' || c == '#'; }
// A character as upper_ascii makes it; kEnd stays.
int upper(int c) {
  return c == kEnd ? c : static_cast<unsigned char>(upper_ascii(static_cast<char>(c)));
}

// Reads the parts of a decimal number, passing over blanks anywhere in it.
class DecimalScanner {
 public:
  DecimalScanner(std::string_view line, std::size_t& pos) : line_(line), pos_(pos) {}
  // The next character that is not a blank, or kEnd.
  int peek() const {
    // Works on a copy of the position, so blanks after the number stay unread for the caller.
    std::size_t p = pos_;
    while (p < line_.size() && line_[p] == kBlank) ++p;
    return p < line_.size() ? static_cast<unsigned char>(line_[p]) : kEnd;
  }
  // Passes over the blanks and the character peek() showed.
  int take() {
    // Call only after peek() gave something other than kEnd: the index below is not checked
    // against the end.
    skip_blanks(line_, pos_);
    return static_cast<unsigned char>(line_[pos_++]);
  }
  std::string digits() {
    std::string text;
    while (is_digit(peek())) text += static_cast<char>(take());
    return text;
  }

 private:
  std::string_view line_;
  std::size_t& pos_;
};

// A number as read, before it becomes a 16-bit item.
struct ReadNumber {
  double value = 0;
  bool whole = true;                    // written without point or exponent
  std::optional<std::int16_t> pattern;  // hexadecimal or octal up to FFFF
  int mark = 0;                         // the type mark, or 0
};

ReadNumber read_decimal(std::string_view line, std::size_t& pos) {
  DecimalScanner scan(line, pos);
  ReadNumber number;
  bool negative = false;
  if (scan.peek() == '+' || scan.peek() == '-') negative = scan.take() == '-';
  const std::string whole_digits = scan.digits();
  std::string fraction_digits;
  if (scan.peek() == '.') {
    scan.take();
    number.whole = false;
    fraction_digits = scan.digits();
  }
  const bool any_digit = !whole_digits.empty() || !fraction_digits.empty();
  bool exponent_negative = false;
  std::string exponent_digits;
  // With no digit before it, an E or D stays unread. from_chars knows only e, so 1D3 is rebuilt
  // below as 1.e3.
  if (any_digit && (upper(scan.peek()) == 'E' || upper(scan.peek()) == 'D')) {
    scan.take();
    number.whole = false;
    if (scan.peek() == '+' || scan.peek() == '-') exponent_negative = scan.take() == '-';
    exponent_digits = scan.digits();
  }
  if (is_type_mark(scan.peek())) number.mark = scan.take();
  if (!any_digit) return number;

  // from_chars reads the same text the same way whatever the locale says.
  const std::string text = (whole_digits.empty() ? "0" : whole_digits) + "." + fraction_digits +
                           "e" + (exponent_negative ? "-" : "") +
                           (exponent_digits.empty() ? "0" : exponent_digits);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars leaves value unchanged here and reports too large and too small alike: 1E400
  // becomes HUGE_VAL, which to_item refuses, and 1E-400 becomes 0.
  if (result.ec == std::errc::result_out_of_range) {
    const bool all_zero =
        (whole_digits + fraction_digits).find_first_not_of('0') == std::string::npos;
    value = all_zero || exponent_negative ? 0.0 : HUGE_VAL;
  }
  number.value = negative ? -value : value;
  return number;
}

// &H (hexadecimal), &O or & alone (octal); blanks end the number.
ReadNumber read_based(std::string_view line, std::size_t& pos) {
  ++pos;  // the &
  int base = 8;
  if (pos < line.size() && upper(line[pos]) == 'H') {
    base = 16;
    ++pos;
  } else if (pos < line.size() && upper(line[pos]) == 'O') {
    ++pos;
  }
  std::uint64_t value = 0;
  for (; pos < line.size(); ++pos) {
    const int c = upper(static_cast<unsigned char>(line[pos]));
    int digit = 0;
    if (is_digit(c)) {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    // An 8 or 9 ends an octal number: &19 gives 1 and leaves the 9 for the caller.
    if (digit >= base) break;
    // The cap keeps a long run of digits from wrapping round 64 bits; a capped value stays far
    // above FFFF.
    value = std::min<std::uint64_t>(value * base + digit, std::uint64_t{1} << 40);
  }
  ReadNumber number;
  if (pos < line.size() && is_type_mark(line[pos])) number.mark = line[pos++];
  number.value = static_cast<double>(value);
  // &HFFFF becomes -1 and &H8000 becomes -32768; &H10000 gets no pattern and ends as Overflow.
  if (value <= 0xFFFF) {
    number.pattern = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  }
  return number;
}

bool in_range(double value) { return value >= -32768.0 && value <= 32767.0; }

// Nearest whole number; exactly halfway goes to the even neighbour.
double round_half_even(double value) {
  // floor goes down for negative values too: -2.5 gives below -3 and rest 0.5, and as -3 is odd
  // the result is -2.
  const double below = std::floor(value);
  const double rest = value - below;
  if (rest > 0.5) return below + 1;
  if (rest < 0.5) return below;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

IntegerItem to_item(const ReadNumber& number) {
  // Comes before the mark checks, so a mark after &HFF changes nothing.
  if (number.pattern) return IntegerItem{*number.pattern, std::nullopt};
  // 40000% is a Type mismatch here, while 40000 without a mark reaches the Overflow below.
  if (number.mark == '%' && (!number.whole || !in_range(number.value))) {
    return IntegerItem{0, ErrorNumber::TypeMismatch};
  }
  if (number.mark == '&' && !number.whole) return IntegerItem{0, ErrorNumber::TypeMismatch};
  const double rounded = round_half_even(number.value);
  // Tested after rounding and before the cast, which is undefined outside the range: 32767.4 fits
  // as 32767, but 32767.5 rounds to 32768 and overflows.
  if (!in_range(rounded)) return IntegerItem{0, ErrorNumber::Overflow};
  return IntegerItem{static_cast<std::int16_t>(rounded), std::nullopt};
}

}  // namespace

IntegerItem CutIntegerItem(std::string_view line, std::size_t& pos) {
  skip_blanks(line, pos);
  const bool based = pos < line.size() && line[pos] == '&';
  return to_item(based ? read_based(line, pos) : read_decimal(line, pos));
}

void skip_blanks(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && line[pos] == kBlank) ++pos;
}

}  // namespace picktune
