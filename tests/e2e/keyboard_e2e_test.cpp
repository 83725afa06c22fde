// SPDX-License-Identifier: MIT
// The keyboard end to end: keys typed before the menu has set up the
// terminal, pasted pictures of control codes, the keys a pause withholds, and
// typing on a terminal whose locale is ISO 8859-1.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>

#include "e2e/harness.h"
#include "e2e/menu_session.h"
#include "support/latin1_locale.h"

namespace picktune::e2e {
namespace {

using std::chrono::milliseconds;

bool in_request_field(const PtySession& menu) {
  return menu.cursor().row == 25 && menu.cursor().col == 6 && menu.cursor().visible;
}

// The request field's first `width` characters (code page 437).
std::string field(const PtySession& menu, std::size_t width = 5) {
  const std::string row = menu.row_cp437(25, true);
  return row.size() >= 5 ? row.substr(5, width) : "";
}

// Starts the menu in `folder` and answers the page question.
void reach_request_field(PtySession& menu) {
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
}

TEST(KeyboardE2E, TypeaheadBeforeTheTerminalIsSetUpKeepsItsEnter) {
  // The page answer and Q, typed while the terminal still has the user's
  // modes (CR arrives as LF): the menu must answer both and end.
  int typed_before_set_up = 0;
  for (int run = 1; run <= 20; ++run) {
    ScratchDir folder;
    PtySession menu(menu_in(folder));
    if ((menu.current_termios().c_lflag & ICANON) != 0) ++typed_before_set_up;
    menu.type("1\rq\r");
    const auto status = menu.wait_exit(milliseconds(5000));
    ASSERT_TRUE(status) << "run " << run << ": the typeahead was not taken\n" << menu.dump();
    EXPECT_TRUE(status->exited && status->code == 0) << "run " << run;
  }
  // Most starts take longer than the typing; at least one must have.
  EXPECT_GT(typed_before_set_up, 0);
}

TEST(KeyboardE2E, PastedPicturesOfControlCodesBeepAndDoNothingElseButTheHouseIsText) {
  ScratchDir folder;
  PtySession menu(menu_in(folder));
  reach_request_field(menu);
  struct Case {
    const char* what;
    std::string typed;
    std::string shown;
  } cases[] = {
      {"heart (code 3, Ctrl-C)", "I\u2665NY", "INY  "},
      {"note (code 13, Enter)", "a\u266Ab", "ab   "},
      {"left arrow (code 27, Esc)", "ab\u2190c", "abc  "},
      {"inverse bullet (code 8, Backspace)", "ab\u25D8c", "abc  "},
  };
  for (const Case& c : cases) {
    const int bells = menu.bells();
    menu.type(c.typed);
    EXPECT_TRUE(menu.wait_for(
        [&](const PtySession& s) { return field(s) == c.shown && s.bells() == bells + 1; },
        std::string(c.what) + " refused with one beep"));
    menu.type("\x15");  // Ctrl-U empties the field
    ASSERT_TRUE(menu.wait_for([](const PtySession& s) { return field(s) == "     "; },
                              "the field emptied"));
  }
  // The house, the picture of code 127, is a character of the line.
  const int bells = menu.bells();
  menu.type("ab\u2302c");
  EXPECT_TRUE(
      menu.wait_for([](const PtySession& s) { return field(s) == std::string("ab\x7F") + "c "; },
                    "the house taken into the line"));
  EXPECT_EQ(menu.bells(), bells);
  menu.type("\x15");
  ASSERT_TRUE(
      menu.wait_for([](const PtySession& s) { return field(s) == "     "; }, "the field emptied"));
  EXPECT_FALSE(menu.pump(milliseconds(100)) == false) << "the menu ended";
  EXPECT_EQ(menu.screen_text().find("*Break*"), std::string::npos);
  EXPECT_TRUE(menu.ends_on("q\r"));
}

TEST(KeyboardE2E, PauseWithholdsInsertAndThePauseKeyWithoutEndingThePause) {
  // Over "abc" with the cursor at the start: the pause key, the key, then X
  // and Y. A withheld key leaves the pause on, so X ends it and is lost and
  // Y overwrites the a: "Ybc". A key that ends the pause is lost itself, and
  // X and Y overwrite: "XYc".
  struct Case {
    const char* what;
    std::string term;
    std::string key;
    std::string line;
  } cases[] = {
      {"Insert", "xterm-256color", "\x1b[2~", "Ybc"},
      {"Ctrl-Insert", "xterm-256color", "\x1b[2;5~", "Ybc"},
      {"Ctrl-Up (the Pause key's stand-in)", "xterm-256color", "\x1b[1;5A", "Ybc"},
      {"the Pause key (kitty protocol)", "xterm-256color", "\x1b[57362u", "Ybc"},
      {"Ctrl-R (Insert's control key)", "xterm-256color", "\x12", "XYc"},
      {"a letter", "xterm-256color", "z", "XYc"},
      {"Insert out of st's keypad transmit mode", "st-256color", "\x1b[4h", "Ybc"},
      {"the Linux console's Pause key", "linux", "\x1b[P", "Ybc"},
  };
  constexpr std::string_view kPauseKey = "\x1b[1;5A";
  // The pause and its end take effect at the next step check, a few
  // milliseconds after the key; each key waits that long for the one before.
  const milliseconds settle(250);
  for (const Case& c : cases) {
    ScratchDir folder;
    PtySession menu(menu_in(folder, c.term));
    reach_request_field(menu);
    menu.type("abc\x1b[H");  // Home
    ASSERT_TRUE(menu.wait_for(
        [](const PtySession& s) { return field(s, 3) == "abc" && s.cursor().col == 6; },
        "abc typed, the cursor at its start"));
    for (const std::string_view key : {kPauseKey, std::string_view(c.key)}) {
      menu.type(key);
      menu.pump(settle);
    }
    menu.type("X");
    menu.pump(settle);
    menu.type("Y");
    EXPECT_TRUE(menu.wait_for([&](const PtySession& s) { return field(s, 4) == c.line + " "; },
                              std::string(c.what) + " while paused gives " + c.line,
                              milliseconds(3000)));
  }
}

TEST(KeyboardE2E, Latin1LocaleTypesAndShowsAccentedLetters) {
  const GeneratedLocale locale = latin1_locale();
  if (locale.name.empty()) GTEST_SKIP() << locale.why_not;
  ScratchDir folder;
  SessionOptions options = menu_in(folder);
  options.locale = locale.name;
  options.set_env.push_back({"LOCPATH", locale.locpath});
  options.latin1 = true;
  PtySession menu(options);
  reach_request_field(menu);
  // The box lines, which ISO 8859-1 lacks, are drawn in ASCII.
  EXPECT_EQ(menu.row_text(1).find("+===="), 24u) << menu.dump();
  const int bells = menu.bells();
  menu.type("\xe9\xa3\xf1");  // é £ ñ in ISO 8859-1
  EXPECT_TRUE(menu.wait_for([](const PtySession& s) { return field(s, 4) == "\x82\x9c\xa4 "; },
                            "é £ ñ shown in the field"));
  EXPECT_EQ(menu.bells(), bells);
  // The currency sign is in ISO 8859-1 but not in code page 437: refused
  // with the beep.
  menu.type("\xa4");
  EXPECT_TRUE(menu.wait_for([&](const PtySession& s) { return s.bells() == bells + 1; },
                            "the currency sign refused"));
  EXPECT_EQ(field(menu, 4), "\x82\x9c\xa4 ");
  EXPECT_TRUE(menu.ends_on("\x15q\r"));
}

}  // namespace
}  // namespace picktune::e2e
