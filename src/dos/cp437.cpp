// SPDX-License-Identifier: MIT
#include "dos/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace picktune {

namespace {

// The glyphs of code page 437, indexed by code. Codes 32-126 are ASCII.
// (The tables keep their rows of 8 and 16 codes.)
// clang-format off
constexpr std::array<char16_t, 256> kGlyphs = {
    // 0x00: blank and the pictures the PC shows for the control codes
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20-0x7E: ASCII; 0x7F: the house
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2302,
    // 0x80: accented letters and currency
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: Greek letters and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Nearest printable ASCII for each code, for terminals without UTF-8 (\? is
// a question mark).
constexpr std::string_view kAscii =
    " \?\?\?\?\?\?*#o#\?\?\?\?\?><|!\?\?-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>\?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao\?--\?\?!<>"
    "###|++++++|+++++++++-++++++++=+++++++++++++#####"
    "aBGpSsutFOOd\?fen=\?><\?\?/~o..vn2# ";
// clang-format on
static_assert(kAscii.size() == 256);

// Characters outside the table that look the same as a code page 437 glyph.
constexpr std::pair<char16_t, std::uint8_t> kLookAlikes[] = {
    {0x03B2, 0xE1},  // Greek beta, for the sharp s the PC draws like one
    {0x03BC, 0xE6},  // Greek mu, for the micro sign
    {0x2126, 0xEA},  // ohm sign, for Greek Omega
    {0x2205, 0xED},  // empty set, for Greek phi
    {0x03D5, 0xED},  // phi symbol
    {0x2208, 0xEE},  // element of, for Greek epsilon
    {0x2211, 0xE4},  // n-ary sum, for Greek Sigma
    {0x220F, 0xE3},  // n-ary product, for Greek pi
};

struct ReverseEntry {
  char16_t code_point = 0;
  std::uint8_t code = 0;
};

// Every non-ASCII glyph with its code, sorted by code point for look-up.
constexpr auto kReverse = [] {
  std::array<ReverseEntry, 256 - 95 + std::size(kLookAlikes)> table{};
  std::size_t n = 0;
  for (int code = 0; code < 256; ++code) {
    if (kGlyphs[code] >= 0x80) table[n++] = {kGlyphs[code], static_cast<std::uint8_t>(code)};
  }
  for (const auto& [code_point, code] : kLookAlikes) table[n++] = {code_point, code};
  std::sort(table.begin(), table.begin() + n, [](const ReverseEntry& a, const ReverseEntry& b) {
    return a.code_point < b.code_point;
  });
  return table;
}();

// Count of the entries kReverse fills: codes whose glyph is not ASCII.
constexpr std::size_t kReverseCount = [] {
  std::size_t n = std::size(kLookAlikes);
  for (char16_t g : kGlyphs) n += g >= 0x80 ? 1 : 0;
  return n;
}();
static_assert(kReverseCount <= kReverse.size());

// The UTF-8 form of every glyph, built once.
struct GlyphBytes {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
};

const std::array<GlyphBytes, 256>& glyph_bytes() {
  static const std::array<GlyphBytes, 256> table = [] {
    std::array<GlyphBytes, 256> t{};
    for (int code = 0; code < 256; ++code) {
      std::string s;
      append_utf8(s, kGlyphs[code]);
      std::copy(s.begin(), s.end(), t[code].bytes.begin());
      t[code].length = static_cast<std::uint8_t>(s.size());
    }
    return t;
  }();
  return table;
}

}  // namespace

char32_t cp437_to_unicode(std::uint8_t code) { return kGlyphs[code]; }

std::string_view cp437_glyph_utf8(std::uint8_t code) {
  const GlyphBytes& g = glyph_bytes()[code];
  return {g.bytes.data(), g.length};
}

char cp437_ascii_fallback(std::uint8_t code) { return kAscii[code]; }

std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  if (code_point > 0xFFFF) return std::nullopt;
  const auto* begin = kReverse.begin();
  const auto* end = kReverse.begin() + kReverseCount;
  const auto* it = std::lower_bound(
      begin, end, code_point, [](const ReverseEntry& e, char32_t cp) { return e.code_point < cp; });
  if (it == end || it->code_point != code_point) return std::nullopt;
  return it->code;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = 0xFFFD;
  }
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

Utf8Step decode_utf8(std::string_view bytes) {
  constexpr Utf8Step kMalformed{0xFFFD, 1};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1};
  int length = 0;
  char32_t cp = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
    smallest = 0x10000;
  } else {
    return kMalformed;  // a continuation byte or 0xF8-0xFF
  }
  for (int i = 1; i < length; ++i) {
    if (i >= static_cast<int>(bytes.size())) return {0, 0};
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return kMalformed;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kMalformed;
  return {cp, length};
}

std::string cp437_text_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code < 0x80) {
      out += c;
    } else {
      out += cp437_glyph_utf8(code);
    }
  }
  return out;
}

std::string utf8_to_cp437_text(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    Utf8Step step = decode_utf8(utf8);
    if (step.length == 0) {  // the text ends inside a sequence
      out += replacement;
      break;
    }
    const auto code = unicode_to_cp437(step.code_point);
    out += code ? static_cast<char>(*code) : replacement;
    utf8.remove_prefix(static_cast<std::size_t>(step.length));
  }
  return out;
}

}  // namespace picktune
