// SPDX-License-Identifier: MIT
#include "dos/dos_pattern.h"

#include "dos/ascii_case.h"
#include "dos/short_names.h"

namespace picktune {
namespace {

// Turns one part of a wildcard pattern into its fixed-width template: '*'
// becomes '?' up to the end of the part.
std::string pattern_template(std::string_view part, std::size_t width) {
  std::string out;
  for (char c : part) {
    if (out.size() == width) {
      break;
    }
    if (c == '*') {
      out.resize(width, '?');
      break;
    }
    out.push_back(upper_ascii(c));
  }
  out.resize(width, ' ');
  return out;
}

// Matches `name` padded with blanks to the template's width, the way DOS
// compares names (a longer name is cut there).
bool template_matches(std::string_view templ, std::string_view name) {
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '?' && templ[i] != (i < name.size() ? upper_ascii(name[i]) : ' ')) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool matches_dos_pattern(std::string_view pattern, std::string_view short_name) {
  return DosPattern(pattern).matches(short_name);
}

DosPattern::DosPattern(std::string_view pattern) {
  const std::size_t dot = pattern.find('.');
  const std::string_view pattern_base = pattern.substr(0, dot);
  const std::string_view pattern_extension =
      dot == std::string_view::npos ? std::string_view{} : pattern.substr(dot + 1);
  base_ = pattern_template(pattern_base, kShortBaseLength);
  extension_ = pattern_template(pattern_extension, kShortExtensionLength);
}

bool DosPattern::matches(std::string_view short_name) const {
  return template_matches(base_, short_name_base(short_name)) &&
         template_matches(extension_, short_name_extension(short_name));
}

}  // namespace picktune
