// SPDX-License-Identifier: MIT
// Matches DOS wildcard patterns against names, as DIR matches its pattern
// against the short names of a folder. The input is a pattern and a set of
// Linux names, which get their short names as in one folder. Besides never
// crashing on any bytes:
//  - "*.*" matches every name, and every name matches itself, in either case;
//  - a short name written out as a pattern matches that one short name of
//    the folder and no other;
//  - a short name still matches with any one of its characters made '?';
//  - "*" matches exactly the short names without an extension;
//  - the short name of every Linux name ending in ".mid" (in any case)
//    matches "*.MID", and every short name that "*.MID" matches has the
//    extension MID;
//  - a pattern never matches fewer names when one of its characters (not a
//    dot or a '*') becomes '?' or '*'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_pattern.h"
#include "dos/short_names.h"
#include "fuzz/fuzz_input.h"

namespace {

using picktune::DosPattern;
using picktune::ShortNameEntry;

constexpr std::size_t kMostNames = 32;

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool ends_in_mid(std::string_view name) {
  return name.size() >= 4 && lower_ascii(std::string(name.substr(name.size() - 4))) == ".mid";
}

// The Linux names of one folder: cut at NUL bytes, slashes made '_', empty
// and hidden names left out, as a folder's listing has them.
std::vector<std::string> folder_names(std::string_view bytes) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos <= bytes.size() && names.size() < kMostNames) {
    std::size_t end = bytes.find('\0', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string name(bytes.substr(pos, end - pos));
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    if (!name.empty() && name[0] != '.') names.push_back(std::move(name));
    pos = end + 1;
  }
  return names;
}

void check_any_name(std::string_view name) {
  if (!DosPattern("*.*").matches(name)) std::abort();
  if (!DosPattern(name).matches(name)) std::abort();
  if (!DosPattern(lower_ascii(std::string(name))).matches(name)) std::abort();
}

// Every change of the pattern that can only widen it keeps every match.
void check_widening(const std::string& pattern, const std::vector<ShortNameEntry>& entries) {
  const DosPattern given(pattern);
  std::vector<bool> matched;
  for (const ShortNameEntry& entry : entries) matched.push_back(given.matches(entry.short_name));
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '.' || pattern[i] == '*') continue;
    for (const char wider : {'?', '*'}) {
      std::string changed = pattern;
      changed[i] = wider;
      const DosPattern widened(changed);
      for (std::size_t n = 0; n < entries.size(); ++n) {
        if (matched[n] && !widened.matches(entries[n].short_name)) std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picktune::fuzz::FuzzInput input(data, size);
  const std::string pattern = input.bytes(static_cast<std::size_t>(input.in_range(0, 24)));
  const std::string rest = input.bytes(input.remaining());
  // Any bytes, as pattern and as name.
  (void)picktune::matches_dos_pattern(pattern, rest);
  check_any_name(pattern);
  check_any_name(rest);

  const std::vector<std::string> names = folder_names(rest);
  const std::vector<ShortNameEntry> entries = picktune::assign_short_names(names);
  const DosPattern songs("*.MID");
  const DosPattern no_extension("*");
  for (const ShortNameEntry& entry : entries) {
    const std::string& short_name = entry.short_name;
    if (!picktune::is_dos_short_name(short_name)) std::abort();
    check_any_name(short_name);
    const bool has_extension = short_name.find('.') != std::string::npos;
    if (no_extension.matches(short_name) == has_extension) std::abort();
    if (ends_in_mid(entry.linux_name) && !songs.matches(short_name)) std::abort();
    if (songs.matches(short_name) && picktune::short_name_extension(short_name) != "MID") {
      std::abort();
    }
    for (std::size_t i = 0; i < short_name.size(); ++i) {
      if (short_name[i] == '.') continue;
      std::string blurred = short_name;
      blurred[i] = '?';
      if (!DosPattern(blurred).matches(short_name)) std::abort();
    }
    // Short names are unique in a folder, and the pattern of one picks it.
    const DosPattern literal(lower_ascii(short_name));
    for (const ShortNameEntry& other : entries) {
      if (literal.matches(other.short_name) != (&other == &entry)) std::abort();
    }
  }
  check_widening(pattern, entries);
  return 0;
}
