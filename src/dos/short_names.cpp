// SPDX-License-Identifier: MIT
#include "dos/short_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "dos/ascii_case.h"
#include "dos/cp437_text.h"
#include "dos/packed_names.h"

namespace picktune {
namespace {

// The characters a short name may hold: A-Z, 0-9 and the punctuation below,
// as a table by byte.
struct ShortNameChars {
  bool allowed[256] = {};
  constexpr ShortNameChars() {
    for (char c = 'A'; c <= 'Z'; ++c) allowed[static_cast<unsigned char>(c)] = true;
    for (char c = '0'; c <= '9'; ++c) allowed[static_cast<unsigned char>(c)] = true;
    for (const char c : std::string_view("!#$%&'()-@^_`{}~")) {
      allowed[static_cast<unsigned char>(c)] = true;
    }
  }
};
constexpr ShortNameChars kShortNameChars;

bool is_short_name_char(char c) { return kShortNameChars.allowed[static_cast<unsigned char>(c)]; }

bool is_hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// The ASCII spelling of a non-ASCII code point for an alias: the accented
// Latin letters of code page 437 folded to their letter, everything else '_'.
std::string_view alias_spelling(char32_t cp) {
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

// Spells one part (basis or extension) of a Linux name for an alias, keeping
// its first `limit` characters: blanks and dots dropped, A-Z and the legal
// punctuation as they are, a-z upper-cased, other ASCII '_', and non-ASCII
// characters by alias_spelling ('_' for a byte that is not UTF-8).
std::string alias_part(std::string_view part, std::size_t limit) {
  std::string out;
  std::size_t pos = 0;
  while (pos < part.size() && out.size() < limit) {
    const auto byte = static_cast<unsigned char>(part[pos]);
    if (byte < 0x80) {
      ++pos;
      if (byte != ' ' && byte != '.') {
        const char c = upper_ascii(static_cast<char>(byte));
        out.push_back(is_short_name_char(c) ? c : '_');
      }
      continue;
    }
    const std::optional<char32_t> cp = read_utf8_char(part, pos);
    out += cp ? alias_spelling(*cp) : "_";
  }
  out.resize(std::min(out.size(), limit));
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
    parts.basis = alias_part(name, kShortBaseLength);
  } else {
    parts.basis = alias_part(name.substr(0, dot), kShortBaseLength);
    parts.extension = alias_part(name.substr(dot + 1), kShortExtensionLength);
  }
  if (parts.basis.empty()) {
    parts.basis = "_";
  }
  return parts;
}

// Bytes `from` to `from` + 7 of a name as a big-endian number (zeros past
// its end): comparing these compares that part of the names in byte order.
std::uint64_t leading_bytes(std::string_view name, std::size_t from) {
  std::uint64_t value = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    value = value << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  }
  return value;
}

}  // namespace

bool is_dos_short_name(std::string_view name) {
  if (name.size() > kShortBaseLength + 1 + kShortExtensionLength) {
    return false;
  }
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > kShortBaseLength || extension.size() > kShortExtensionLength) {
    return false;
  }
  if (dot != std::string_view::npos && extension.empty()) {
    return false;
  }
  return std::all_of(base.begin(), base.end(), is_short_name_char) &&
         std::all_of(extension.begin(), extension.end(), is_short_name_char);
}

namespace {

// The names in byte order, sorted with the names' first 16 bytes at hand:
// most comparisons end there (names have no NUL byte, so a name that ends
// within them sorts first as it should), and no name is moved until its
// place is known.
std::vector<std::string_view> byte_order(const std::vector<std::string>& linux_names) {
  struct SortItem {
    std::uint64_t leading;
    std::uint64_t next;
    std::string_view name;
  };
  std::vector<SortItem> items(linux_names.size());
  for (std::size_t i = 0; i < linux_names.size(); ++i) {
    items[i] = {leading_bytes(linux_names[i], 0), leading_bytes(linux_names[i], 8), linux_names[i]};
  }
  std::sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) {
    if (a.leading != b.leading) {
      return a.leading < b.leading;
    }
    if (a.next != b.next) {
      return a.next < b.next;
    }
    return a.name < b.name;
  });
  std::vector<std::string_view> order(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    order[i] = items[i].name;
  }
  return order;
}

// Round 1: the entries in `order`, duplicates dropped; own names take
// themselves. The names are copied, not moved: the copies lie in memory in
// name order, the order every later pass over the entries reads them in.
std::vector<ShortNameEntry> give_own_names(const std::vector<std::string_view>& order,
                                           PackedTable& taken) {
  // How far ahead a name is fetched from memory while the one before is copied.
  constexpr std::size_t kAhead = 8;
  std::vector<ShortNameEntry> entries;
  entries.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + kAhead < order.size()) {
      __builtin_prefetch(order[i + kAhead].data());
    }
    const std::string_view name = order[i];
    if (!entries.empty() && entries.back().linux_name == name) {
      continue;
    }
    entries.emplace_back();
    entries.back().linux_name.assign(name);
    if (is_dos_short_name(entries.back().linux_name)) {
      entries.back().short_name = entries.back().linux_name;
      taken.insert(pack(entries.back().short_name));
    }
  }
  return entries;
}

// Round 2: case-only names, in name order. A name longer than "BASENAME.EXT"
// cannot be one.
void give_case_only_names(std::vector<ShortNameEntry>& entries, PackedTable& taken) {
  for (ShortNameEntry& entry : entries) {
    if (!entry.short_name.empty() ||
        entry.linux_name.size() > kShortBaseLength + 1 + kShortExtensionLength) {
      continue;
    }
    std::string upper = upper_ascii_text(entry.linux_name);
    if (is_dos_short_name(upper) && taken.insert(pack(upper))) {
      entry.short_name = std::move(upper);
    }
  }
}

// Round 3: numbered aliases, in name order. An alias with a number of D
// digits depends only on the basis's first 8 - (D + 1) characters, the
// extension and the number, so the names sharing these form one group,
// whose next number to try is kept: every smaller number of the group was
// taken when it was tried, and taken names stay taken, so no search starts
// over and each name gets the smallest free number.
//
// Aliases of two groups never meet: the last '~' of an alias divides it
// into the group's prefix and its number, whose digits tell the group's D.
// Within a group each number is given once. So an alias is taken only by an
// own or case-only name with a '~' in it (`with_tilde`), which most folders
// have none of.
void give_numbered_aliases(std::vector<ShortNameEntry>& entries, const PackedTable& with_tilde,
                           bool any_tilde) {
  // At most one group for each name still without a short name, and in a
  // large folder far fewer: the table starts with room for at most 1,024
  // and grows as it fills.
  const auto without = std::count_if(entries.begin(), entries.end(),
                                     [](const ShortNameEntry& e) { return e.short_name.empty(); });
  PackedTable next_number(std::min<std::size_t>(static_cast<std::size_t>(without), 1024));
  std::string group;
  std::string alias;
  for (ShortNameEntry& entry : entries) {
    if (!entry.short_name.empty()) {
      continue;
    }
    const AliasParts parts = alias_parts(entry.linux_name);
    std::uint64_t first = 1;
    for (std::size_t digits = 1; entry.short_name.empty(); ++digits, first *= 10) {
      const std::size_t tail = digits + 1;
      const std::string_view prefix =
          std::string_view(parts.basis)
              .substr(0, kShortBaseLength - std::min(tail, kShortBaseLength));
      group.assign(prefix);
      group += '~';
      group += static_cast<char>('0' + digits);
      group += '.';
      group += parts.extension;
      std::uint64_t& number = *next_number.find_or_insert(pack(group), first).first;
      for (; number < first * 10; ++number) {
        alias.assign(prefix);
        alias += '~';
        alias += std::to_string(number);
        if (!parts.extension.empty()) {
          alias += '.';
          alias += parts.extension;
        }
        if (!any_tilde || !with_tilde.contains(pack(alias))) {
          ++number;
          entry.short_name = alias;
          break;
        }
      }
    }
  }
}

}  // namespace

std::vector<ShortNameEntry> assign_short_names(std::vector<std::string> linux_names) {
  const std::vector<std::string_view> order = byte_order(linux_names);
  // Only a name of at most 12 bytes can be an own or case-only name.
  const auto short_enough =
      std::count_if(linux_names.begin(), linux_names.end(), [](const std::string& name) {
        return name.size() <= kShortBaseLength + 1 + kShortExtensionLength;
      });
  PackedTable taken(static_cast<std::size_t>(short_enough));
  std::vector<ShortNameEntry> entries = give_own_names(order, taken);
  give_case_only_names(entries, taken);
  PackedTable with_tilde(16);
  bool any_tilde = false;
  for (const ShortNameEntry& entry : entries) {
    if (entry.short_name.find('~') != std::string::npos) {
      with_tilde.insert(pack(entry.short_name));
      any_tilde = true;
    }
  }
  give_numbered_aliases(entries, with_tilde, any_tilde);
  return entries;
}

std::optional<std::vector<std::string>> read_entry_names(const std::string& directory) {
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
  return names;
}

std::optional<std::vector<ShortNameEntry>> list_short_names(const std::string& directory) {
  std::optional<std::vector<std::string>> names = read_entry_names(directory);
  if (!names) {
    return std::nullopt;
  }
  return assign_short_names(std::move(*names));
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

std::string_view short_name_base(std::string_view short_name) {
  return short_name.substr(0, short_name.find('.'));
}

std::string_view short_name_extension(std::string_view short_name) {
  const std::size_t dot = short_name.find('.');
  return dot == std::string_view::npos ? std::string_view{} : short_name.substr(dot + 1);
}

}  // namespace picktune
