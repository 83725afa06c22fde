// SPDX-License-Identifier: MIT
// Code page 437 at the edge between DOS text and Linux text.
//
// The command interpreter writes its listing as DOS text (code page 437) and
// shows the same lines on the terminal as UTF-8; short names need an ASCII
// spelling of the accented letters. These are the rules of DOS text on top of
// the code page table (dos/cp437.h, which also turns DOS text into
// UTF-8): the upper half (codes 128-255) and the printable ASCII range. The
// glyphs of the control codes 0-31 and 127 are deliberately left out: in DOS
// text those bytes are line ends, end-of-file marks and the like, so a
// character that would need one of them is treated as having no code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace picktune {

// The code page 437 byte for a Unicode code point, for codes 32-126 and
// 128-255 only; nullopt when the character has none of those codes.
std::optional<std::uint8_t> cp437_code_for(char32_t code_point);

// Converts a UTF-8 Linux name to DOS text that is safe inside one item of a
// listing line: every character with a code of 32-126 or 128-255 keeps it,
// except the comma; commas, control characters, characters without a code
// page 437 code and bytes that are not valid UTF-8 each become '_'.
std::string utf8_to_cp437_display(std::string_view utf8);

// Decodes one UTF-8 character at `pos` and moves `pos` past it. A byte that
// does not start a valid, shortest-form sequence gives nullopt and moves
// `pos` by one byte.
std::optional<char32_t> read_utf8_char(std::string_view text, std::size_t& pos);

}  // namespace picktune
