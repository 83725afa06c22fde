// SPDX-License-Identifier: MIT
#include "dos/cp437_text.h"

#include "dos/cp437.h"

namespace picktune {

std::optional<std::uint8_t> cp437_code_for(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<std::uint8_t>(code_point);
  // Only the upper half: the glyphs of the control codes are not DOS text.
  const std::optional<std::uint8_t> code = unicode_to_cp437(code_point);
  if (code && *code >= 0x80) return code;
  return std::nullopt;
}

std::string utf8_to_cp437_display(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::optional<char32_t> cp = read_utf8_char(utf8, pos);
    const std::optional<std::uint8_t> code = cp ? cp437_code_for(*cp) : std::nullopt;
    out.push_back(code && *code != ',' ? static_cast<char>(*code) : '_');
  }
  return out;
}

std::optional<char32_t> read_utf8_char(std::string_view text, std::size_t& pos) {
  const Utf8Step step = decode_utf8(text.substr(pos));
  // A sequence cut off at the end, or a malformed one (U+FFFD from a single
  // byte), is no character.
  if (step.length == 0 || (step.code_point == 0xFFFD && step.length == 1)) {
    ++pos;
    return std::nullopt;
  }
  pos += static_cast<std::size_t>(step.length);
  return step.code_point;
}

}  // namespace picktune
