// SPDX-License-Identifier: MIT
// The character set of the user's locale, as the C library knows it.
//
// The terminal speaks the locale's character set: typed characters arrive in
// it and the screen's glyphs must go out in it. UTF-8 is the common case and
// is handled by the code page 437 table directly; any other set (ISO 8859-1,
// KOI8-R, ...) goes through the C library: nl_langinfo(CODESET) names it,
// mbrtowc decodes a typed character, wcrtomb encodes a glyph. A glyph the set
// lacks goes out as its nearest ASCII character. UTF-8 itself needs no locale
// of the C library at all (utf8()).
#pragma once

#include <locale.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace picktune {

// The bytes each code page 437 code's glyph is sent as.
using GlyphTable = std::array<std::string, 256>;

class LocaleCharset {
 public:
  // The character set of installed locale `name` ("": the one the
  // environment names, LC_ALL, LC_CTYPE or LANG); null when there is none.
  // Like a program's start, it sets the program's character locale
  // (setlocale(LC_CTYPE, name)), so it is for a single thread; the program's
  // locale stays as it was when `name` is not installed.
  static std::shared_ptr<const LocaleCharset> of_locale(const char* name);
  // UTF-8, without a locale of the C library (and without setting the
  // program's): for a locale whose name says UTF-8.
  static std::shared_ptr<const LocaleCharset> utf8();

  ~LocaleCharset();
  LocaleCharset(const LocaleCharset&) = delete;
  LocaleCharset& operator=(const LocaleCharset&) = delete;

  // The set's name as nl_langinfo(CODESET) gives it ("UTF-8", "ISO-8859-1").
  const std::string& codeset() const { return codeset_; }
  bool is_utf8() const { return utf8_; }
  // Each glyph in this set, or as its ASCII fallback where the set lacks it.
  std::shared_ptr<const GlyphTable> glyphs() const { return glyphs_; }

  // One character at the front of `bytes` (not empty).
  struct Step {
    char32_t code_point = 0;
    std::size_t length = 0;  // bytes used; 0 when `bytes` ends inside a character
    bool valid = true;       // false: not a character of the set (`length` is 1)
  };
  // Decodes the character at the front of `bytes`. Any thread may call it.
  Step decode(std::string_view bytes) const;

 private:
  explicit LocaleCharset(locale_t locale);

  locale_t locale_ = nullptr;  // null: UTF-8 without the C library
  std::string codeset_;
  bool utf8_ = false;
  std::shared_ptr<const GlyphTable> glyphs_;
};

}  // namespace picktune
