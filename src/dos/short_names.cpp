// SPDX-License-Identifier: MIT
#include "dos/short_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "dos/cp437_text.h"

namespace picktune {
namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return upper_ascii(c); });
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upper_ascii(x) == upper_ascii(y);
         });
}

// The characters a short name may hold besides A-Z and 0-9.
bool is_short_name_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";
  return kPunctuation.find(c) != std::string_view::npos;
}

bool is_hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// ASCII spelling of a code point for an alias: A-Z and the legal punctuation
// as they are, a-z upper-cased, the accented Latin letters of code page 437
// folded to their letter, everything else '_'. Blanks and dots are dropped
// before this is asked.
std::string alias_spelling(char32_t cp) {
  if (cp < 0x80) {
    const char c = upper_ascii(static_cast<char>(cp));
    return std::string(1, is_short_name_char(c) ? c : '_');
  }
  struct Fold {
    char32_t code_point;
    const char* spelling;
  };
  static constexpr Fold kFolds[] = {
      {0x00C7, "C"},  {0x00FC, "U"}, {0x00E9, "E"}, {0x00E2, "A"},  {0x00E4, "A"}, {0x00E0, "A"},
      {0x00E5, "A"},  {0x00E7, "C"}, {0x00EA, "E"}, {0x00EB, "E"},  {0x00E8, "E"}, {0x00EF, "I"},
      {0x00EE, "I"},  {0x00EC, "I"}, {0x00C4, "A"}, {0x00C5, "A"},  {0x00C9, "E"}, {0x00E6, "AE"},
      {0x00C6, "AE"}, {0x00F4, "O"}, {0x00F6, "O"}, {0x00F2, "O"},  {0x00FB, "U"}, {0x00F9, "U"},
      {0x00FF, "Y"},  {0x00D6, "O"}, {0x00DC, "U"}, {0x00E1, "A"},  {0x00ED, "I"}, {0x00F3, "O"},
      {0x00FA, "U"},  {0x00F1, "N"}, {0x00D1, "N"}, {0x00DF, "SS"},
  };
  for (const Fold& fold : kFolds) {
    if (fold.code_point == cp) {
      return fold.spelling;
    }
  }
  return "_";
}

// Spells one part (basis or extension) of a Linux name for an alias.
std::string alias_part(std::string_view part) {
  std::string out;
  std::size_t pos = 0;
  while (pos < part.size()) {
    const std::optional<char32_t> cp = read_utf8_char(part, pos);
    if (!cp) {
      out.push_back('_');
    } else if (*cp != ' ' && *cp != '.') {
      out += alias_spelling(*cp);
    }
  }
  return out;
}

struct AliasParts {
  std::string basis;      // up to 8 characters, never empty
  std::string extension;  // up to 3 characters
};

AliasParts alias_parts(std::string_view name) {
  const std::size_t first = name.find_first_not_of('.');
  name.remove_prefix(first == std::string_view::npos ? name.size() : first);
  const std::size_t dot = name.rfind('.');
  AliasParts parts;
  if (dot == std::string_view::npos) {
    parts.basis = alias_part(name);
  } else {
    parts.basis = alias_part(name.substr(0, dot));
    parts.extension = alias_part(name.substr(dot + 1));
  }
  parts.basis = parts.basis.substr(0, kBaseLength);
  parts.extension = parts.extension.substr(0, kExtensionLength);
  if (parts.basis.empty()) {
    parts.basis = "_";
  }
  return parts;
}

std::string numbered_alias(const AliasParts& parts, unsigned number) {
  const std::string tail = "~" + std::to_string(number);
  std::string alias = parts.basis.substr(0, kBaseLength - std::min(tail.size(), kBaseLength));
  alias += tail;
  if (!parts.extension.empty()) {
    alias += '.';
    alias += parts.extension;
  }
  return alias;
}

// Pads a part to `width` with blanks, the way DOS compares names.
std::string padded(std::string_view part, std::size_t width) {
  std::string out(part.substr(0, width));
  out.resize(width, ' ');
  return out;
}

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

bool template_matches(std::string_view templ, std::string_view name) {
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '?' && templ[i] != upper_ascii(name[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_dos_short_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseLength || extension.size() > kExtensionLength) {
    return false;
  }
  if (dot != std::string_view::npos && extension.empty()) {
    return false;
  }
  return std::all_of(base.begin(), base.end(), is_short_name_char) &&
         std::all_of(extension.begin(), extension.end(), is_short_name_char);
}

std::vector<ShortNameEntry> assign_short_names(std::vector<std::string> linux_names) {
  std::sort(linux_names.begin(), linux_names.end());
  linux_names.erase(std::unique(linux_names.begin(), linux_names.end()), linux_names.end());

  std::vector<ShortNameEntry> entries(linux_names.size());
  std::unordered_set<std::string> taken;
  taken.reserve(linux_names.size() * 2);

  // Round 1: own names.
  for (std::size_t i = 0; i < linux_names.size(); ++i) {
    entries[i].linux_name = std::move(linux_names[i]);
    if (is_dos_short_name(entries[i].linux_name)) {
      entries[i].short_name = entries[i].linux_name;
      taken.insert(entries[i].short_name);
    }
  }
  // Round 2: case-only names, in name order.
  for (ShortNameEntry& entry : entries) {
    if (!entry.short_name.empty()) {
      continue;
    }
    std::string upper = upper_ascii(entry.linux_name);
    if (is_dos_short_name(upper) && taken.insert(upper).second) {
      entry.short_name = std::move(upper);
    }
  }
  // Round 3: numbered aliases, in name order. The next number to try is kept
  // per basis and extension: every smaller number was taken when it was
  // tried, and taken names stay taken, so the search never starts over.
  std::unordered_map<std::string, unsigned> next_number;
  for (ShortNameEntry& entry : entries) {
    if (!entry.short_name.empty()) {
      continue;
    }
    const AliasParts parts = alias_parts(entry.linux_name);
    unsigned& number =
        next_number.try_emplace(parts.basis + '.' + parts.extension, 1).first->second;
    std::string alias = numbered_alias(parts, number);
    while (!taken.insert(alias).second) {
      alias = numbered_alias(parts, ++number);
    }
    ++number;
    entry.short_name = std::move(alias);
  }
  return entries;
}

std::optional<std::vector<ShortNameEntry>> list_short_names(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (!is_hidden(entry->d_name)) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  return assign_short_names(std::move(names));
}

const ShortNameEntry* find_dos_name(const std::vector<ShortNameEntry>& entries,
                                    std::string_view dos_name) {
  if (dos_name.empty() || is_hidden(dos_name) || dos_name.find('/') != std::string_view::npos) {
    return nullptr;
  }
  for (const ShortNameEntry& entry : entries) {
    if (entry.linux_name == dos_name) {
      return &entry;
    }
  }
  for (const ShortNameEntry& entry : entries) {
    if (equal_ignoring_ascii_case(entry.short_name, dos_name)) {
      return &entry;
    }
  }
  for (const ShortNameEntry& entry : entries) {
    if (equal_ignoring_ascii_case(entry.linux_name, dos_name)) {
      return &entry;
    }
  }
  return nullptr;
}

std::optional<std::string> resolve_dos_name(const std::string& directory,
                                            std::string_view dos_name) {
  if (dos_name.empty() || is_hidden(dos_name) || dos_name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  // The exact name needs no listing: one look at the file is enough.
  struct stat info {};
  const std::string path = directory + '/' + std::string(dos_name);
  if (lstat(path.c_str(), &info) == 0) {
    return std::string(dos_name);
  }
  const std::optional<std::vector<ShortNameEntry>> entries = list_short_names(directory);
  if (!entries) {
    return std::nullopt;
  }
  const ShortNameEntry* entry = find_dos_name(*entries, dos_name);
  if (entry == nullptr) {
    return std::nullopt;
  }
  return entry->linux_name;
}

bool matches_dos_pattern(std::string_view pattern, std::string_view short_name) {
  const std::size_t dot = pattern.find('.');
  const std::string_view pattern_base = pattern.substr(0, dot);
  const std::string_view pattern_extension =
      dot == std::string_view::npos ? std::string_view{} : pattern.substr(dot + 1);
  return template_matches(pattern_template(pattern_base, kBaseLength),
                          padded(short_name_base(short_name), kBaseLength)) &&
         template_matches(pattern_template(pattern_extension, kExtensionLength),
                          padded(short_name_extension(short_name), kExtensionLength));
}

std::string_view short_name_base(std::string_view short_name) {
  return short_name.substr(0, short_name.find('.'));
}

std::string_view short_name_extension(std::string_view short_name) {
  const std::size_t dot = short_name.find('.');
  return dot == std::string_view::npos ? std::string_view{} : short_name.substr(dot + 1);
}

}  // namespace picktune
