// SPDX-License-Identifier: MIT
// Reads the capabilities from the terminfo database. Kept apart from the
// rest of the terminfo module because <term.h> defines a macro for every
// capability name.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/terminfo.h"

// Last, so that its capability macros reach no other header.
#include <term.h>

namespace picktune {

namespace {

// A terminfo string without its padding ("$<5>", "$<2*/>").
std::string without_padding(const char* cap) {
  std::string out;
  for (const char* p = cap; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// The string capability `name`, or "" when the terminal lacks it.
std::string string_cap(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return without_padding(value);
}

bool flag_cap(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string folded;
    for (const char* p = value; *p != '\0'; ++p) {
      if (*p != '-') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return folded.find("utf8") != std::string::npos;
  }
  return false;
}

std::optional<Caps> caps_from_terminfo(const char* term, bool utf8, std::string& error) {
  Caps caps;  // a plain ANSI terminal of 8 colours
  caps.utf8 = utf8;
  if (term == nullptr || *term == '\0') return caps;
  int status = 0;
  if (setupterm(const_cast<char*>(term), -1, &status) != 0) return caps;

  const std::string name = term;
  const std::string cup = string_cap("cup");
  if (cup.empty()) {
    error = "picktune: this terminal (TERM=" + name + ") cannot place the cursor";
    del_curterm(cur_term);
    return std::nullopt;
  }
  caps.cup = cup;
  auto take = [](std::string& field, const char* cap_name, bool keep_default) {
    std::string value = string_cap(cap_name);
    if (!value.empty() || !keep_default) field = value;
  };
  take(caps.home, "home", false);
  take(caps.clear, "clear", true);
  take(caps.sgr0, "sgr0", true);
  take(caps.civis, "civis", false);
  take(caps.cnorm, "cnorm", false);
  take(caps.bel, "bel", false);
  take(caps.cr, "cr", false);
  take(caps.cud1, "cud1", false);
  take(caps.cud, "cud", false);
  take(caps.cuu1, "cuu1", false);
  take(caps.cuu, "cuu", false);
  take(caps.cuf1, "cuf1", false);
  take(caps.cuf, "cuf", false);
  take(caps.cub1, "cub1", false);
  take(caps.cub, "cub", false);
  take(caps.hpa, "hpa", false);
  take(caps.ech, "ech", false);
  take(caps.el, "el", false);
  take(caps.el1, "el1", false);
  take(caps.ed, "ed", false);
  take(caps.smcup, "smcup", false);
  take(caps.rmcup, "rmcup", false);
  take(caps.smkx, "smkx", false);
  take(caps.rmkx, "rmkx", false);
  const int colors = tigetnum(const_cast<char*>("colors"));
  caps.colors = colors > 0 ? colors : 0;
  caps.bce = flag_cap("bce");
  caps.am = flag_cap("am");
  caps.xenl = flag_cap("xenl");
  // Only the xterm form is understood: the character, then CSI n-1 b.
  caps.rep = string_cap("rep") == "%p1%c\x1b[%p2%{1}%-%db";
  // Cursor shapes only where terminfo names them: Ss and Se, or the Linux
  // console's own codes, which its entry uses in cvvis and cnorm.
  caps.ss = string_cap("Ss");
  caps.se = string_cap("Se");
  if (starts_with(name, "linux")) {
    caps.cursor_style = CursorStyle::LinuxConsole;
  } else if (!caps.ss.empty() && !caps.se.empty()) {
    caps.cursor_style = CursorStyle::Decscusr;
  }
  del_curterm(cur_term);
  return caps;
}

}  // namespace picktune
