// SPDX-License-Identifier: MIT
#include "dos/dos_pattern.h"

#include <gtest/gtest.h>

#include "dos/short_names.h"

namespace picktune {
namespace {

// Runs a table of patterns and short names through the matcher. The cases fix that basis and
// extension are matched apart ("*" takes README but not AIR.MID), that a question mark at the end
// of a part may stand for nothing (AI?.MID takes AI.MID), and that characters after a star in its
// part do not count (A*Z.MID takes AB.MID).
TEST(DosPattern, MatchesLikeDos) {
  const struct {
    const char* pattern;
    const char* short_name;
    bool matches;
  } cases[] = {
      {"*.MID", "AIR.MID", true},
      {"*.mid", "AIR.MID", true},
      {"*.MID", "air.mid", true},
      {"*.MID", "NOTES.TXT", false},
      {"*.MID", "README", false},
      {"*.MID", "X.MI", false},
      {"*.*", "README", true},
      {"*.*", "AIR.MID", true},
      {"*", "README", true},
      {"*", "AIR.MID", false},
      {"A?R.MID", "AIR.MID", true},
      {"AI?.MID", "AI.MID", true},
      {"A?.MID", "AIR.MID", false},
      {"MOON*.MID", "MOONLI~1.MID", true},
      {"*.MI?", "X.MI", true},
      {"A*Z.MID", "AB.MID", true},
      {"DIRLIST.TXT", "DIRLIST.TXT", true},
      {"DIRLIST.TXT", "DIRLIST.TX", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_dos_pattern(c.pattern, c.short_name), c.matches)
        << c.pattern << " vs " << c.short_name;
  }
  // .midi files are listed as .MID songs.
  for (const ShortNameEntry& entry : assign_short_names({"Nocturne.midi", "x.midi"})) {
    // The match is on the assigned alias, whose extension is cut to three letters, not on the
    // Linux name.
    EXPECT_TRUE(matches_dos_pattern("*.MID", entry.short_name)) << entry.linux_name;
  }
}

}  // namespace
}  // namespace picktune
