// SPDX-License-Identifier: MIT
#include "dos/short_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "dos/ascii_case.h"
#include "interpreter/folder_fixture.h"

namespace picktune {
namespace {

std::map<std::string, std::string> short_names_of(std::vector<std::string> names) {
  std::map<std::string, std::string> result;
  for (const ShortNameEntry& entry : assign_short_names(std::move(names))) {
    result[entry.linux_name] = entry.short_name;
  }
  return result;
}

// One folder holding every kind of name the rules treat differently.
const std::vector<std::string> kMixedFolder = {
    "AIR.MID",       // own name
    "air.mid",       // case-only, but AIR.MID is taken
    "song.Mid",      // case-only
    "README",        // own name without extension
    "readme",        // loses to README
    "MOONLI~1.MID",  // own name that looks like an alias
    "Moonlight Serenade.mid",
    "Moonlight Sonata.mid",
    "Bach, Air.mid",          // comma and blank
    "F\xC3\xBCr Elise.midi",  // ü, and a 4-letter extension
    "stra\u00DFe.mid",        // ß
    "a.b.c.mid",              // several dots
    "x+y=z[1].mid",           // characters DOS does not allow
    "\xFF\xFE.mid",           // not UTF-8
    " .mid",                  // nothing left of the basis
    "verylongname",
    "toolong.extension",
    "\xE2\x99\xAA tune.mid",  // a character code page 437 lacks
};

TEST(ShortNames, EachKindOfNameGetsItsRule) {
  const std::map<std::string, std::string> expected = {
      {"AIR.MID", "AIR.MID"},
      {"air.mid", "AIR~1.MID"},
      {"song.Mid", "SONG.MID"},
      {"README", "README"},
      {"readme", "README~1"},
      {"MOONLI~1.MID", "MOONLI~1.MID"},
      {"Moonlight Serenade.mid", "MOONLI~2.MID"},
      {"Moonlight Sonata.mid", "MOONLI~3.MID"},
      {"Bach, Air.mid", "BACH_A~1.MID"},
      {"F\xC3\xBCr Elise.midi", "FURELI~1.MID"},
      {"stra\u00DFe.mid", "STRASS~1.MID"},
      {"a.b.c.mid", "ABC~1.MID"},
      {"x+y=z[1].mid", "X_Y_Z_~1.MID"},
      {"\xFF\xFE.mid", "__~1.MID"},
      {" .mid", "_~1.MID"},
      {"verylongname", "VERYLO~1"},
      {"toolong.extension", "TOOLON~1.EXT"},
      {"\xE2\x99\xAA tune.mid", "_TUNE~1.MID"},
  };
  EXPECT_EQ(short_names_of(kMixedFolder), expected);
}

TEST(ShortNames, NumbersPastNineShortenTheBasis) {
  std::vector<std::string> names;
  for (int i = 1; i <= 11; ++i) {
    names.push_back("Same basis " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mid");
  }
  const auto result = short_names_of(names);
  EXPECT_EQ(result.at("Same basis 01.mid"), "SAMEBA~1.MID");
  EXPECT_EQ(result.at("Same basis 09.mid"), "SAMEBA~9.MID");
  EXPECT_EQ(result.at("Same basis 10.mid"), "SAMEB~10.MID");
  EXPECT_EQ(result.at("Same basis 11.mid"), "SAMEB~11.MID");
}

TEST(ShortNames, AliasesDependOnlyOnTheSetOfNames) {
  const auto reference = short_names_of(kMixedFolder);
  std::vector<std::string> shuffled = kMixedFolder;
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<std::string> with_duplicates = shuffled;
    with_duplicates.push_back(shuffled.front());
    EXPECT_EQ(short_names_of(with_duplicates), reference);
  }
  // New names sorting after those that share their basis change no alias.
  std::vector<std::string> grown = kMixedFolder;
  grown.push_back("zz Moonlight Sonata again.mid");
  grown.push_back("moonlight sonata.mid");
  auto after = short_names_of(grown);
  EXPECT_EQ(after.at("moonlight sonata.mid"), "MOONLI~4.MID");
  after.erase("zz Moonlight Sonata again.mid");
  after.erase("moonlight sonata.mid");
  EXPECT_EQ(after, reference);
}

TEST(ShortNames, EveryShortNameIsValidAndUniqueInAFolder) {
  std::vector<std::string> names = kMixedFolder;
  for (int i = 0; i < 300; ++i) {
    names.push_back("Track number " + std::to_string(i % 40) + (i % 3 ? ".mid" : ".midi") +
                    (i >= 120 ? "." + std::to_string(i) : ""));
  }
  std::set<std::string> seen;
  for (const ShortNameEntry& entry : assign_short_names(names)) {
    EXPECT_TRUE(is_dos_short_name(entry.short_name)) << entry.short_name;
    EXPECT_TRUE(seen.insert(entry.short_name).second) << "twice: " << entry.short_name;
  }
}

// The rules of the header applied the plain way: names in byte order, and
// for each alias the numbers from 1 up until one is free. The basis and
// extension come from the name's alias as the only name needing one (the
// number 1 shows the first 6 characters of the basis, all a number uses).
std::map<std::string, std::string> plain_short_names(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::map<std::string, std::string> result;
  std::set<std::string> taken;
  for (const std::string& name : names) {
    if (is_dos_short_name(name)) {
      result[name] = name;
      taken.insert(name);
    }
  }
  const auto upper = [](const std::string& text) { return upper_ascii_text(text); };
  for (const std::string& name : names) {
    if (!result.count(name) && is_dos_short_name(upper(name)) && taken.insert(upper(name)).second) {
      result[name] = upper(name);
    }
  }
  for (const std::string& name : names) {
    if (result.count(name)) {
      continue;
    }
    // Alone with its upper-case form, the name takes the alias ~1.
    std::string first;
    for (const ShortNameEntry& entry : assign_short_names({name, upper(name)})) {
      if (entry.linux_name == name) first = entry.short_name;
    }
    const std::size_t tilde = first.find('~');
    const std::size_t dot = first.find('.');
    const std::string basis = first.substr(0, tilde);
    const std::string extension = dot == std::string::npos ? "" : first.substr(dot);
    for (unsigned n = 1;; ++n) {
      const std::string tail = "~" + std::to_string(n);
      const std::string alias = basis.substr(0, 8 - tail.size()) + tail + extension;
      if (taken.insert(alias).second) {
        result[name] = alias;
        break;
      }
    }
  }
  return result;
}

TEST(ShortNames, ManyNamesSharingABeginningGetTheSmallestFreeNumbers) {
  // Names whose bases agree in 2 to 8 characters, so that aliases of
  // different bases meet once the numbers grow; own and case-only names that
  // take aliases before them; several extensions, non-ASCII and odd names.
  std::vector<std::string> names = kMixedFolder;
  const char* const beginnings[] = {"Moonlight", "Moonlit",          "Moon",      "MOONLIGHT_",
                                    "Mo",        "M\xC3\xB6onlight", "Sonata No", "son"};
  const char* const endings[] = {".mid", ".midi", ".MID", ".kar", "", ".mid.bak"};
  std::mt19937 random(15);
  for (int i = 0; i < 2500; ++i) {
    std::string name = beginnings[random() % std::size(beginnings)];
    for (int letters = static_cast<int>(random() % 4); letters > 0; --letters) {
      name += static_cast<char>("abc xyz"[random() % 7]);
    }
    name += std::to_string(random() % 400);
    name += endings[random() % std::size(endings)];
    names.push_back(name);
  }
  for (const char* name : {"MOONLI~1.MID", "MOONL~10.MID", "MOON~100.MID", "MOONLI~5", "MO~1.MID",
                           "moonl~11.mid", "SONATA~3.MID", "sonatan~.mid", "MOONLIGH.MID",
                           // Short bases after long ones that share their beginning.
                           "moon l.mid", "moo nl.mid", "m oonl.mid", "moonl .mid", "mo o n.mid",
                           "m o o n.mid", "moo n.mid", "mo on.mid"}) {
    names.push_back(name);
  }
  const auto expected = plain_short_names(names);
  EXPECT_EQ(short_names_of(names), expected);
  // Numbers past 9 and past 99 were reached.
  const auto uses = [&](const std::string& part) {
    return std::any_of(expected.begin(), expected.end(), [&](const auto& item) {
      return item.second.find(part) != std::string::npos;
    });
  };
  EXPECT_TRUE(uses("~10")) << "no alias numbered 10";
  EXPECT_TRUE(uses("~100")) << "no alias numbered 100";
}

TEST(ShortNames, ValidShortNames) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"A", true},
      {"ABCDEFGH.IJK", true},
      {"!#$%&'()", true},
      {"-@^_`{}~.X", true},
      {"ABCDEFGHI", false},
      {"A.ABCD", false},
      {"A.", false},
      {".MID", false},
      {"A.B.C", false},
      {"air.mid", false},
      {"A B.MID", false},
      {"A+B.MID", false},
      {"\xC3\x89T\xC3\x89.MID", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_dos_short_name(c.name), c.valid) << c.name;
  }
}

TEST(ResolveDosName, FindsFilesByExactShortAndLongName) {
  test::TempFolder folder;
  for (const char* name : {"AIR.MID", "air.mid", "Moonlight Serenade.mid", "Moonlight Sonata.mid",
                           "F\xC3\xBCr Elise.midi", ".hidden.mid"}) {
    folder.write(name);
  }
  const struct {
    const char* dos_name;
    const char* linux_name;  // nullptr: nothing found
  } cases[] = {
      {"AIR.MID", "AIR.MID"},
      {"air.mid", "air.mid"},
      {"AIR.mid", "AIR.MID"},  // a short name wins over a long name in other case
      {"AIR~1.MID", "air.mid"},
      {"moonli~2.mid", "Moonlight Sonata.mid"},
      {"MOONLI~1.mid", "Moonlight Serenade.mid"},
      {"MOONLIGHT SONATA.MID", "Moonlight Sonata.mid"},
      {"FURELI~1.mid", "F\xC3\xBCr Elise.midi"},
      {"F\xC3\xBCR ELISE.MIDI", "F\xC3\xBCr Elise.midi"},
      {"MOONLI~3.MID", nullptr},
      {".hidden.mid", nullptr},
      {"..", nullptr},
      {".", nullptr},
      {"", nullptr},
      {"../AIR.MID", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> found = resolve_dos_name(folder.path().string(), c.dos_name);
    if (c.linux_name == nullptr) {
      EXPECT_FALSE(found) << c.dos_name << " -> " << found.value_or("");
    } else {
      EXPECT_EQ(found.value_or("(none)"), c.linux_name) << c.dos_name;
    }
  }
  EXPECT_FALSE(resolve_dos_name((folder.path() / "missing").string(), "AIR.MID"));
}

}  // namespace
}  // namespace picktune
