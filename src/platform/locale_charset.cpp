// SPDX-License-Identifier: MIT
#include "platform/locale_charset.h"

#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cwchar>

#include "dos/cp437.h"

// The C library's wide characters are Unicode code points (ISO 10646).
static_assert(__STDC_ISO_10646__ && sizeof(wchar_t) == 4);

namespace picktune {

namespace {

// Makes `locale` the calling thread's locale for as long as it lives.
class ThreadLocale {
 public:
  // uselocale affects the calling thread alone and returns the locale it replaced, which the
  // destructor puts back.
  explicit ThreadLocale(locale_t locale) : previous_(::uselocale(locale)) {}
  ~ThreadLocale() { ::uselocale(previous_); }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

std::shared_ptr<const LocaleCharset> LocaleCharset::of_locale(const char* name) {
  // setlocale, then a copy: glibc's newlocale keeps a copy of LOCPATH that it
  // never frees.
  if (std::setlocale(LC_CTYPE, name) == nullptr) return nullptr;
  // The copy belongs to the new object, which frees it, and later setlocale calls do not change
  // it.
  const locale_t locale = ::duplocale(LC_GLOBAL_LOCALE);
  if (locale == static_cast<locale_t>(nullptr)) return nullptr;
  return std::shared_ptr<const LocaleCharset>(new LocaleCharset(locale));
}

std::shared_ptr<const LocaleCharset> LocaleCharset::utf8() {
  return std::shared_ptr<const LocaleCharset>(new LocaleCharset(nullptr));
}

LocaleCharset::LocaleCharset(locale_t locale) : locale_(locale) {
  const char* codeset = locale_ != nullptr ? ::nl_langinfo_l(CODESET, locale_) : "UTF-8";
  codeset_ = codeset != nullptr ? codeset : "";
  // An installed UTF-8 locale also takes its glyphs from the direct table, but decode() tests
  // locale_ and so still uses the C library for it.
  utf8_ = codeset_ == "UTF-8";
  auto table = std::make_shared<GlyphTable>();
  if (utf8_) {
    for (int code = 0; code < 256; ++code) {
      (*table)[code] = cp437_glyph_utf8(static_cast<std::uint8_t>(code));
    }
  } else {
    const ThreadLocale in_locale(locale_);
    for (int code = 0; code < 256; ++code) {
      const auto c = static_cast<std::uint8_t>(code);
      char bytes[MB_LEN_MAX];
      // A fresh state for each code keeps a failed conversion from affecting the next.
      std::mbstate_t state{};
      const std::size_t length =
          std::wcrtomb(bytes, static_cast<wchar_t>(cp437_to_unicode(c)), &state);
      (*table)[code] = length != static_cast<std::size_t>(-1)
                           ? std::string(bytes, length)
                           : std::string(1, cp437_ascii_fallback(c));
    }
  }
  glyphs_ = std::move(table);
}

LocaleCharset::~LocaleCharset() {
  if (locale_ != nullptr) ::freelocale(locale_);
}

LocaleCharset::Step LocaleCharset::decode(std::string_view bytes) const {
  if (locale_ == nullptr) {
    const Utf8Step step = decode_utf8(bytes);
    // A genuine U+FFFD takes three bytes in UTF-8, so length 1 marks a byte that could not be
    // decoded.
    if (step.length == 1 && step.code_point == 0xFFFD) return Step{0, 1, false};
    return Step{step.code_point, static_cast<std::size_t>(step.length), true};
  }
  const ThreadLocale in_locale(locale_);
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t length = std::mbrtowc(&wide, bytes.data(), bytes.size(), &state);
  // The C library's -2 means a character cut short; length 0 tells the caller to wait for more
  // bytes.
  if (length == static_cast<std::size_t>(-2)) return Step{0, 0, true};
  // Using up one byte lets decoding go on at the next.
  if (length == static_cast<std::size_t>(-1)) return Step{0, 1, false};
  // mbrtowc returns 0 for a null character although it used one byte; passed on as 0, it would
  // look like a cut-off character.
  return Step{static_cast<char32_t>(wide), length == 0 ? 1 : length, true};
}

}  // namespace picktune
