// SPDX-License-Identifier: MIT
// Upper case as DOS makes it: the ASCII letters a-z become A-Z and every
// other byte stays (code page 437's accented letters among them). Command
// words, switches, short names, patterns and typed number prefixes all
// compare by it.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace picktune {

constexpr char upper_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string upper_ascii_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_ascii(c);
  return out;
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upper_ascii(x) == upper_ascii(y);
         });
}

}  // namespace picktune
