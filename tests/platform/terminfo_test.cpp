// SPDX-License-Identifier: MIT
// Terminfo's % language: the parameter strings the renderer and the terminal
// expand; and the capabilities read from the terminfo database.
#include "platform/terminfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace picktune {
namespace {

TEST(Terminfo, ExpandsParameterStrings) {
  const std::string setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  struct Case {
    std::string cap;
    int p1;
    int p2;
    std::string expected;
  } cases[] = {
      {"\x1b[%i%p1%d;%p2%dH", 0, 0, "\x1b[1;1H"},
      {"\x1b[%i%p1%d;%p2%dH", 24, 79, "\x1b[25;80H"},
      {"\x1b[%i%p1%dG", 9, 0, "\x1b[10G"},
      {"\x1b=%p1%' '%+%c%p2%' '%+%c", 2, 3, "\x1b=\"#"},
      {"\x1b[%p1%02d;%p2%3dx", 5, 7, "\x1b[05;  7x"},
      {"100%%", 0, 0, "100%"},
      {setaf, 3, 0, "\x1b[33m"},
      {setaf, 12, 0, "\x1b[94m"},
      {setaf, 100, 0, "\x1b[38;5;100m"},
      // The arithmetic and logic operators; a division by zero gives 0.
      {"%p1%p2%m%d %p1%p2%/%d %p1%{0}%/%d", 17, 5, "2 3 0"},
      {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d", 12, 10, "8 14 6"},
      {"%p1%p2%A%d %p1%{0}%O%d %p1%!%d %p1%~%d", 1, 0, "0 1 0 -2"},
      {"%p1%p2%>%d%p1%p2%<%d%p1%p1%=%d %p1%p2%*%p2%-%d", 4, 3, "101 9"},
      // As the terminfo library gives them: zeros after the sign, a zero
      // character as 0x80, %i once, sums and constants wrapped at 32 bits,
      // a field too wide ignored.
      {"%p1%05d|%p1%5d", -3, 0, "-0003|   -3"},
      {"%p1%c%p2%c", 0, 'Z', "\x80Z"},
      {"%i%i%p1%d;%p2%d", 5, 7, "6;8"},
      {"%p1%p2%+%d %{4294967297}%d", 2147483647, 1, "-2147483648 1"},
      {"%p1%{0}%{1}%-%/%d %p1%{0}%{1}%-%m%d", -2147483647 - 1, 0, "-2147483648 0"},
      {"%p1%10001d|%p1%3d", 7, 0, "7|  7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand_cap(c.cap, c.p1, c.p2), c.expected) << c.cap;
  }
}

// The erases the renderer chooses among, as each terminal's entry has them
// (the entries of the base terminfo set).
TEST(Terminfo, ReadsTheErasesOfEachTerminal) {
  struct Case {
    const char* term;
    const char* el1;
    const char* ech;
    bool bce;
  } cases[] = {
      {"xterm-256color", "\x1b[1K", "\x1b[%p1%dX", true},
      {"linux", "\x1b[1K", "\x1b[%p1%dX", true},
      {"vt100", "\x1b[1K", "", false},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<Caps> caps = caps_from_terminfo(c.term, true, error);
    ASSERT_TRUE(caps.has_value()) << c.term << ": " << error;
    EXPECT_EQ(caps->el1, c.el1) << c.term;
    EXPECT_EQ(caps->ech, c.ech) << c.term;
    EXPECT_EQ(caps->bce, c.bce) << c.term;
  }
}

}  // namespace
}  // namespace picktune
