// SPDX-License-Identifier: MIT
// DOS wildcard patterns ("*.MID", "SONG?.*") matched against short names,
// as DIR selects the files it lists.
#pragma once

#include <string>
#include <string_view>

namespace picktune {

// True when `short_name` matches the DOS wildcard `pattern`, ignoring the
// case of A-Z. As in DOS, the pattern is cut into a base (up to 8 characters)
// and an extension (up to 3) at its first dot; in each part '*' matches the
// rest of the part and '?' any one character or none at the end; a pattern
// without a dot matches only names without an extension ("*.*" matches all).
// `*.MID` matches the short names of .mid and of .midi files alike.
bool matches_dos_pattern(std::string_view pattern, std::string_view short_name);

// A DOS wildcard pattern read once, for matching many short names as
// matches_dos_pattern does.
class DosPattern {
 public:
  explicit DosPattern(std::string_view pattern);
  bool matches(std::string_view short_name) const;

 private:
  std::string base_;       // 8 characters: upper-case letters, '?' or blank
  std::string extension_;  // 3 characters, the same
};

}  // namespace picktune
