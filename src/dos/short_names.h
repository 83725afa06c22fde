// SPDX-License-Identifier: MIT
// DOS 8.3 short names for the files of a Linux directory.
//
// DOS programs see every file under a name of at most 8 characters, a dot and
// at most 3 more. The command interpreter lists and deletes files by these
// names and the player finds its song by them, so both must derive exactly
// the same short name for the same file: the rules below are a pure function
// of the set of names in the directory, applied in byte order of the Linux
// names, so the same folder always gives the same aliases.
//
// Which entries take part: every entry of the directory (files, folders and
// the rest) except "." and "..", and except hidden names (those beginning
// with a dot), which DOS programs do not see at all.
//
// The rules, in three rounds:
//  1. Own names. A name that already is a valid upper-case 8.3 name is its own
//     short name: a base of 1 to 8 characters, then optionally a dot and an
//     extension of 1 to 3 characters, every character one of A-Z 0-9 and
//     ! # $ % & ' ( ) - @ ^ _ ` { } ~ (ASCII only).
//  2. Case-only names. A name that becomes such a name by upper-casing its
//     letters a-z ("air.mid", "Song.Mid") gets that upper-case form, unless an
//     own name or a case-only name earlier in name order has it already.
//  3. Aliases. Every other name (and a case-only name that lost in round 2)
//     gets BASIS~N or BASIS~N.EXT:
//     - leading dots are dropped; the extension is the part after the last
//       remaining dot, the basis the part before it, with its dots dropped;
//     - blanks are dropped; a-z become A-Z; the accented Latin letters that
//       code page 437 has are spelt with their ASCII letter (é -> E, Ñ -> N,
//       æ -> AE, ß -> SS); every other character that is not legal (+ , ; = [
//       ] " * / : < > ? \ |, control characters, other non-ASCII characters,
//       bytes that are not UTF-8) becomes '_';
//     - the extension keeps its first 3 characters ("x.midi" -> MID); an empty
//       basis becomes "_";
//     - N is the smallest number from 1 up for which the first 8 - len("~N")
//       characters of the basis, "~N" and the extension form a short name that
//       no entry has yet (MOONLI~1.MID, MOONLI~2.MID, ..., MOONL~10.MID).
// Adding a file changes no earlier alias, except when the new file's own or
// case-only name is exactly an alias already given out, which it then takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace picktune {

// The longest base and extension of a short name.
inline constexpr std::size_t kShortBaseLength = 8;
inline constexpr std::size_t kShortExtensionLength = 3;

// One directory entry and the 8.3 name DOS programs see for it.
struct ShortNameEntry {
  std::string linux_name;  // the name as stored on disk (UTF-8 as a rule)
  std::string short_name;  // "BASE" or "BASE.EXT": ASCII, upper case
};

// True when `name` is a valid upper-case 8.3 name (round 1 above).
bool is_dos_short_name(std::string_view name);

// Gives each of `linux_names` its short name by the rules above. The names
// are taken as one directory's set: duplicates are dropped; the result is in
// byte order of the Linux names. Hidden names are not filtered here.
std::vector<ShortNameEntry> assign_short_names(std::vector<std::string> linux_names);

// The names of the entries of `directory`, hidden ones left out, in the
// order the directory gives them; nullopt when it cannot be read.
std::optional<std::vector<std::string>> read_entry_names(const std::string& directory);

// Lists `directory` (hidden entries left out) with the short names of its
// entries, in byte order of the Linux names; nullopt when the directory
// cannot be read.
std::optional<std::vector<ShortNameEntry>> list_short_names(const std::string& directory);

// Finds the entry that a DOS program means by `dos_name`, trying in turn:
// the exact Linux name; the short name, ignoring the case of A-Z; the Linux
// name ignoring the case of A-Z (the first in name order). Names with a '/'
// or beginning with a dot never match. nullptr when nothing matches.
const ShortNameEntry* find_dos_name(const std::vector<ShortNameEntry>& entries,
                                    std::string_view dos_name);

// The Linux name in `directory` that `dos_name` means, by the order of
// find_dos_name ("MYSONG.mid", "moonli~1.MID", "Moonlight Sonata.mid");
// nullopt when there is none or the directory cannot be read.
std::optional<std::string> resolve_dos_name(const std::string& directory,
                                            std::string_view dos_name);

// The base of a short name ("MOONLI~1" of "MOONLI~1.MID").
std::string_view short_name_base(std::string_view short_name);

// The extension of a short name, without the dot ("MID"; "" when none).
std::string_view short_name_extension(std::string_view short_name);

}  // namespace picktune
