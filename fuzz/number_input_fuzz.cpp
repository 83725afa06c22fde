// SPDX-License-Identifier: MIT
// Feeds arbitrary text to the integer conversion of line entry, cutting item
// after item the way a typed line is cut. Besides never crashing, a cut must
// never move backwards or past the line, whole numbers written plainly must
// give their own value (or Overflow outside -32768 to 32767), and blanks
// inside a decimal number must not change what it reads as.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/errors.h"
#include "console/number_input.h"

namespace {

using picktune::CutIntegerItem;
using picktune::ErrorNumber;
using picktune::IntegerItem;

bool same(const IntegerItem& a, const IntegerItem& b) {
  return a.error == b.error && (a.error || a.value == b.value);
}

// [+-]digits and nothing else.
bool plain_whole_number(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void check_plain_value(std::string_view line) {
  if (!plain_whole_number(line)) return;
  std::size_t pos = 0;
  const IntegerItem item = CutIntegerItem(line, pos);
  if (pos != line.size()) std::abort();
  std::string_view digits = line;
  const bool negative = digits[0] == '-';
  if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  long long magnitude = 0;
  const bool small = digits.size() <= 6;
  if (small) std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const long long value = negative ? -magnitude : magnitude;
  if (small && value >= -32768 && value <= 32767) {
    if (item.error || item.value != value) std::abort();
  } else if (item.error != ErrorNumber::Overflow) {
    std::abort();
  }
}

void check_blanks_ignored(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos || line[first] == '&') return;
  std::string packed;
  for (const char c : line) {
    if (c != ' ') packed += c;
  }
  std::size_t pos = 0;
  std::size_t packed_pos = 0;
  if (!same(CutIntegerItem(line, pos), CutIntegerItem(packed, packed_pos))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A typed line holds at most 255 characters, but the conversion must cope
  // with any text.
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t before = pos;
    CutIntegerItem(line, pos);
    if (pos < before || pos > line.size()) std::abort();
    // Step over what stopped the number, as a comma between items is.
    if (pos == before) ++pos;
  }
  check_plain_value(line);
  check_blanks_ignored(line);
  return 0;
}
