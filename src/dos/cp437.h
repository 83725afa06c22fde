// SPDX-License-Identifier: MIT
// Code page 437 at the edges of the program.
//
// Inside the program every text is a code page 437 byte string, as on the PC.
// These conversions run only where a text meets Linux: screen cells going to
// the terminal (every code, 0 to 255, as its PC glyph), typed characters and a
// command's output coming back (Unicode -> CP437), and command lines and file
// names handed to the system (CP437 text -> UTF-8, control codes unchanged).
// A terminal without UTF-8 gets the nearest ASCII character instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace picktune {

// The Unicode code point of the glyph the PC shows for `code`; codes 1-31 and
// 127 give their pictures (U+263A, ..., U+2302), code 0 a blank.
char32_t cp437_to_unicode(std::uint8_t code);

// The UTF-8 bytes of the glyph of `code` (static storage).
std::string_view cp437_glyph_utf8(std::uint8_t code);

// The printable ASCII character nearest to the glyph of `code`: box lines
// become + - | =, accented letters their base letter, anything else '?'.
char cp437_ascii_fallback(std::uint8_t code);

// The CP437 code whose glyph is `code_point`, or nothing when code page 437
// has no such character. U+0000-U+007F map to themselves (so control
// characters stay controls); the glyph pictures of codes 1-31 and 127 map to
// those codes; a few look-alikes (Greek beta for sharp s, micro sign, ohm)
// map to the code showing the same shape.
std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point);

// Appends the UTF-8 form of `code_point` to `out`; a code point above
// U+10FFFF or a surrogate is written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// One step of UTF-8 decoding at the front of `bytes`.
struct Utf8Step {
  char32_t code_point = 0;  // U+FFFD for a malformed sequence
  int length = 0;           // bytes used; 0 when `bytes` ends inside a sequence
};

// Decodes the sequence at the front of `bytes` (which must not be empty). A
// malformed sequence (stray continuation byte, overlong form, surrogate, above
// U+10FFFF) gives U+FFFD with length 1, so decoding always moves on.
Utf8Step decode_utf8(std::string_view bytes);

// Converts a CP437 text (a command line, a file name) to UTF-8. Codes 0-31
// and 127 stay the control characters they are in a text.
std::string cp437_text_to_utf8(std::string_view text);

// Converts UTF-8 (a file name from the system) to a CP437 text; a character
// code page 437 lacks, or a malformed byte, becomes `replacement`.
std::string utf8_to_cp437_text(std::string_view utf8, char replacement = '?');

}  // namespace picktune
