// SPDX-License-Identifier: MIT
#include "dos/cp437.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "dos/cp437_text.h"

namespace picktune {
namespace {

// Checks code page 437 conversion in both directions, for single codes and for whole texts, along
// with the UTF-8 encoding and decoding of single characters. Codes below 32 have two readings: the
// glyph functions show them as pictures, while the text functions keep them as controls, so the
// same code has different expected results in different tests. The tests share no state, and
// several run through the whole code range instead of a sample.
TEST(Cp437, GlyphsOfTheMenuBoxControlPicturesAndLetters) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
    const char* utf8;
  };
  // clang-format off
  const Case cases[] = {
      {213, U'\u2552', "\u2552"}, {205, U'\u2550', "\u2550"}, {184, U'\u2555', "\u2555"},
      {179, U'\u2502', "\u2502"}, {212, U'\u2558', "\u2558"}, {190, U'\u255B', "\u255B"},
      {0, U' ', " "},             {1, U'\u263A', "\u263A"},   {7, U'\u2022', "\u2022"},
      {13, U'\u266A', "\u266A"},  {27, U'\u2190', "\u2190"},  {31, U'\u25BC', "\u25BC"},
      {127, U'\u2302', "\u2302"}, {'A', U'A', "A"},           {'~', U'~', "~"},
      {130, U'\u00E9', "\u00E9"}, {158, U'\u20A7', "\u20A7"}, {225, U'\u00DF', "\u00DF"},
      {254, U'\u25A0', "\u25A0"}, {255, U'\u00A0', "\u00A0"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_unicode(c.code), c.glyph) << "code " << int(c.code);
    EXPECT_EQ(cp437_glyph_utf8(c.code), c.utf8) << "code " << int(c.code);
  }
}

// Every code has a glyph of its own: no two codes share one, and the reverse
// map finds each code again (code 0 shows as a blank, so it comes back as 32).
TEST(Cp437, EveryGlyphMapsBackToItsCode) {
  std::set<char32_t> seen;
  // Code 0 is left out because it shows as a blank, the same glyph as code 32, and would be
  // reported as a duplicate.
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(code));
    // insert gives false in second when the glyph is already in the set, so a clash is reported at
    // the higher of the two codes.
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code;
    EXPECT_EQ(unicode_to_cp437(glyph), code) << "code " << code;
  }
  EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(0)), 32);
}

TEST(Cp437, ReverseMapKeepsControlsAndRefusesCharactersItLacks) {
  // The reverse map takes more than one character to a code: U+00B5 and U+03BC both give 230, and
  // U+03B2 gives 225, whose own glyph is U+00DF. Likewise the control U+000D gives 13, although
  // the glyph of 13 is U+266A.
  struct Case {
    char32_t code_point;
    std::optional<std::uint8_t> code;
  } cases[] = {
      {U'\r', 13},
      {U'\x1b', 27},
      {U'\x7f', 127},
      {U'\u03B2', 225},
      {U'\u00B5', 230},
      {U'\u03BC', 230},
      {U'\u2126', 234},
      {U'\u20AC', std::nullopt},
      {U'\u00C0', std::nullopt},
      {U'\U0001F600', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode_to_cp437(c.code_point), c.code)
        << "U+" << std::hex << static_cast<unsigned>(c.code_point);
  }
}

TEST(Cp437, AsciiFallbackIsPrintableAndDrawsBoxesWithPlusMinusBarEquals) {
  for (int code = 0; code < 256; ++code) {
    const char ch = cp437_ascii_fallback(static_cast<std::uint8_t>(code));
    // The cast matters where char is signed: isprint is undefined for negative values other than
    // EOF.
    EXPECT_TRUE(std::isprint(static_cast<unsigned char>(ch))) << "code " << code;
    // Printable ASCII must stand for itself. Code 127 is outside this range and only has to give
    // something printable.
    if (code >= 32 && code < 127) {
      EXPECT_EQ(ch, code);
    }
  }
  struct Case {
    std::uint8_t code;
    char ascii;
  } cases[] = {{213, '+'}, {205, '='}, {184, '+'}, {179, '|'}, {212, '+'}, {190, '+'},
               {196, '-'}, {186, '|'}, {197, '+'}, {130, 'e'}, {142, 'A'}, {165, 'N'},
               {219, '#'}, {255, ' '}, {0, ' '},   {24, '^'},  {1, '?'}};
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_ascii_fallback(c.code), c.ascii) << "code " << int(c.code);
  }
}

TEST(Cp437, Utf8EncodingOfEachLength) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  } cases[] = {{U'A', "A"},
               {U'\u00E9', "\xC3\xA9"},
               {U'\u2550', "\xE2\x95\x90"},
               {U'\U0001F600', "\xF0\x9F\x98\x80"},
               {0xD800, "\xEF\xBF\xBD"},
               {0x110000, "\xEF\xBF\xBD"}};
  for (const Case& c : cases) {
    std::string out;
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, c.bytes);
    // Only characters that were encoded as themselves can be decoded back. 0xD800 and 0x110000
    // were written as U+FFFD (EF BF BD), so decoding gives U+FFFD and not the input.
    if (c.code_point <= 0x10FFFF && c.bytes != "\xEF\xBF\xBD") {
      const Utf8Step step = decode_utf8(c.bytes);
      EXPECT_EQ(step.code_point, c.code_point);
      EXPECT_EQ(step.length, static_cast<int>(c.bytes.size()));
    }
  }
}

TEST(Cp437, MalformedUtf8DecodesAsReplacementOneByteAtATime) {
  // Length is how far the reader moves on. A malformed sequence costs one byte, so E0 80 AF yields
  // a replacement for E0, and then 80 and AF are each read as stray bytes. Length 0 consumes
  // nothing: E2 95 could still become U+2550 once 90 arrives. The literal "\xC3" "A" is split
  // because a hex escape would otherwise take the A as a further digit.
  struct Case {
    std::string bytes;
    char32_t code_point;
    int length;
  } cases[] = {
      {"\x80", 0xFFFD, 1},              // stray continuation byte
      {"\xC0\xAF", 0xFFFD, 1},          // overlong slash
      {"\xE0\x80\xAF", 0xFFFD, 1},      // overlong slash, three bytes
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
      {"\xC3"
       "A",
       0xFFFD, 1},  // lead byte without its continuation
      {"\xFF", 0xFFFD, 1},
      {"\xE2\x95", 0, 0},  // incomplete: more bytes may follow
  };
  for (const Case& c : cases) {
    const Utf8Step step = decode_utf8(c.bytes);
    EXPECT_EQ(step.code_point, c.code_point) << testing::PrintToString(c.bytes);
    EXPECT_EQ(step.length, c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(Cp437, TextsCrossToTheSystemAndBack) {
  // A typed song name with an accent reaches the file system as UTF-8;
  // control codes in a text stay controls.
  EXPECT_EQ(cp437_text_to_utf8("PLAY caf\x82.mid"), "PLAY caf\u00E9.mid");
  EXPECT_EQ(cp437_text_to_utf8("a\tb\r\n"), "a\tb\r\n");
  EXPECT_EQ(utf8_to_cp437_text("caf\u00E9 \u2552\u2550"), "caf\x82 \xd5\xcd");
  // Characters code page 437 lacks, broken bytes and a cut-off sequence.
  EXPECT_EQ(utf8_to_cp437_text("1\u20AC2\xFF"
                               "3\xE2\x95"),
            "1?2?3?");
  // The second argument replaces the default question mark. In the check above, the three-byte
  // euro sign, the single FF and the cut-off pair E2 95 each give one mark.
  EXPECT_EQ(utf8_to_cp437_text("\u00C0", '_'), "_");
  for (int code = 0; code < 256; ++code) {
    // The explicit length makes code 0 a text of one character, not an empty one.
    const std::string text(1, static_cast<char>(code));
    EXPECT_EQ(utf8_to_cp437_text(cp437_text_to_utf8(text)), text) << "code " << code;
  }
}

TEST(Cp437Text, ListingTextKeepsWhatCodePage437Has) {
  // Here a comma or a control becomes an underscore, one for each character: the tab gives one,
  // and CR, LF and 1A give three. U+266A also gives one, although the plain reverse map finds code
  // 13 for it.
  const struct {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"Air.mid", "Air.mid"},
      {"F\xC3\xBCr \xC3\x89lise", "F\x81r \x90lise"},
      {"Bach, Air", "Bach_ Air"},
      {"tab\there\r\n\x1A", "tab_here___"},
      {"\xE2\x99\xAA \xE2\x95\x94\xCE\xB1", "_ \xC9\xE0"},  // no code; box corner; alpha
      {"\xFF\xC3", "__"},
      {"\xC0\x80", "__"},  // an overlong NUL
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_cp437_display(c.utf8), c.cp437) << c.utf8;
  }
  for (int code = 32; code < 256; ++code) {
    if (code == 127) {
      continue;
    }
    const std::string byte(1, static_cast<char>(code));
    // The comma is the exception in this range, since it becomes an underscore and so can't come
    // back as itself.
    if (code != ',') {
      EXPECT_EQ(utf8_to_cp437_display(cp437_text_to_utf8(byte)), byte) << code;
    }
  }
}

}  // namespace
}  // namespace picktune
