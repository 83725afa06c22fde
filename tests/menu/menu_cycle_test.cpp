// SPDX-License-Identifier: MIT
#include "menu/menu_cycle.h"

#include <gtest/gtest.h>

#include "menu/menu_rig.h"

namespace picktune::test {
namespace {

// Runs the menu loop against scripted keystrokes and checks the commands it launches, the screen
// it leaves and the way it ends. The rig lists two songs and builds the catalogue before the cycle
// that refers to it. A typical script answers the page question, types a request, then answers the
// next pass's page question and quits with q. An orderly end returns status 0 and a fatal error
// returns its negated number, with the program line kept in fatal_line.
struct CycleRig : MenuRig {
  CycleRig() { set_listing(fixture_listing({"AIR", "BLUES"})); }
  SongCatalogue catalogue{services()};
  MenuCycle cycle{services(), catalogue};
  int run_cycle() {
    return run([&] { cycle.Run(); });
  }
  // The second argument of every command run, in order.
  std::vector<std::string> commands_run() const {
    std::vector<std::string> texts;
    for (const auto& call : calls()) texts.push_back(call.size() > 1 ? call[1] : "");
    return texts;
  }
};

TEST(MenuCycle, RequestsBecomePlayCommands) {
  const std::string forty(40, 'z');
  const std::string long_request(115, 'x');
  // typed goes in through the scripted keys, and command is the text after /C once the runner has
  // converted it from code page 437 to UTF-8. That is why byte 0x82 is expected as the two bytes
  // C3 A9.
  struct Case {
    std::string typed;
    std::string command;
  } cases[] = {
      {"mysong", "PLAY MYSONG.mid"},
      {"my song", "PLAY MY SONG.mid"},
      {"qq", "PLAY QQ.mid"},
      {"  Air  ", "PLAY AIR.mid"},
      {"\"a,b\"", "PLAY A,B.mid"},
      {forty, "PLAY " + std::string(30, 'Z') + std::string(10, 'z') + ".mid"},
      {"\x82t\xE9", "PLAY \xC3\xA9T\xCE\x98.mid"},  // codes above 127 stay as they are
      {"1-a_{z}", "PLAY 1-A_{Z}.mid"},
      {long_request, "PLAY " + std::string(30, 'X') + std::string(85, 'x') + ".mid"},
  };
  for (const Case& c : cases) {
    CycleRig rig;
    // The third and fourth answers belong to the pass after the song; without them the loop would
    // have no way to end with status 0.
    rig.keys.type("1\r").type(c.typed + "\r").type("1\r").type("q\r");
    EXPECT_EQ(rig.run_cycle(), 0) << c.typed;
    const std::vector<std::string> expected{"DIR *.MID/O:N>DIRLIST.TXT", "DEL DIRLIST.TXT",
                                            c.command, "DIR *.MID/O:N>DIRLIST.TXT",
                                            "DEL DIRLIST.TXT"};
    EXPECT_EQ(rig.commands_run(), expected) << c.typed;
    EXPECT_EQ(rig.calls()[2].size(), 2u) << "one argument after /C for " << c.typed;
  }
}

TEST(MenuCycle, QuitRequestsEndWithABlankScreen) {
  for (const char* typed : {"q\r", "Q\r", "   q \r", "\"Q\"\r"}) {
    CycleRig rig;
    rig.keys.type("1\r").type(typed);
    EXPECT_EQ(rig.run_cycle(), 0) << typed;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) {
        // ASSERT stops at the first wrong cell instead of reporting a failure for each of the
        // remaining ones.
        ASSERT_EQ(rig.screen.cell(row, col), (Cell{' ', 0x07}))
            << typed << " " << row << "," << col;
      }
    }
    EXPECT_EQ(rig.screen.CursorPosition(), (Position{1, 1}));
    EXPECT_EQ(rig.lines.current_line(), 230);
  }
}

// An empty request differs from an empty page answer, which ends the program. Here two listing and
// deletion pairs appear with no PLAY between them.
TEST(MenuCycle, EmptyRequestStartsANewPass) {
  CycleRig rig;
  rig.keys.type("1\r").type("\r").type("2\r").type("q\r");
  EXPECT_EQ(rig.run_cycle(), 0);
  EXPECT_EQ(rig.commands_run(),
            (std::vector<std::string>{"DIR *.MID/O:N>DIRLIST.TXT", "DEL DIRLIST.TXT",
                                      "DIR *.MID/O:N>DIRLIST.TXT", "DEL DIRLIST.TXT"}));
}

TEST(MenuCycle, ARequestOf116CharactersEndsInLine200WithoutRunningAnything) {
  CycleRig rig;
  rig.keys.type("1\r").type(std::string(116, 'a') + "\r");
  EXPECT_EQ(rig.run_cycle(), -5);
  EXPECT_EQ(rig.fatal_line, 200);
  EXPECT_EQ(rig.commands_run().size(), 2u);
  // The wait line was shown first; the request does not fit after it, so it
  // starts on the next row and wraps, its closing quote behind it.
  EXPECT_EQ(row_text_trimmed(rig.screen, 1), "WAIT - Loading and Playing - \"");
  // The wait text and its opening quote take 30 columns, so 116 characters do not fit in the
  // remaining 50. Row 2 takes 80 of them and row 3 the other 36.
  EXPECT_EQ(row_text(rig.screen, 2), std::string(30, 'A') + std::string(50, 'a'));
  EXPECT_EQ(row_text_trimmed(rig.screen, 3), std::string(36, 'a') + "\"");
}

TEST(MenuCycle, WaitLineShowsTheRequestBetweenQuotesWhileThePlayerRuns) {
  CycleRig rig;
  std::string row1_at_launch;
  // Row 1 has to be sampled during the run, because quitting leaves a blank screen.
  rig.lines.set_step_check([&] {
    if (rig.lines.current_line() == 200) row1_at_launch = row_text_trimmed(rig.screen, 1);
  });
  rig.keys.type("1\r").type("mysong\r").type("1\r").type("q\r");
  EXPECT_EQ(rig.run_cycle(), 0);
  EXPECT_EQ(row1_at_launch, "WAIT - Loading and Playing - \"MYSONG\"");
}

TEST(MenuCycle, MissingInterpreterIsReportedForLine310) {
  // A plain MenuRig is needed: services() builds the command runner on first use, and CycleRig
  // calls it in its initialisers, before a test could change COMSPEC.
  MenuRig rig;
  rig.set_comspec(rig.folder().string() + "/no-such-interpreter");
  SongCatalogue catalogue{rig.services()};
  MenuCycle cycle{rig.services(), catalogue};
  EXPECT_EQ(rig.run([&] { cycle.Run(); }), -5);
  EXPECT_EQ(rig.fatal_line, 310);
}

TEST(MenuCycle, UppercaseRequestChangesOnlyLettersAToZOfTheFirst30) {
  CycleRig rig;
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},
               {"abc", "ABC"},
               {"a`{z", "A`{Z"},
               {std::string(31, 'b'), std::string(30, 'B') + "b"},
               {"\x82\xA0\x61", "\x82\xA0\x41"}};
  for (const Case& c : cases) {
    // Writing the work copy directly bypasses key entry and trimming. The backquote and brace in
    // the cases are the codes just outside a to z.
    rig.cycle.work_copy() = c.in;
    rig.cycle.UppercaseRequest();
    EXPECT_EQ(rig.cycle.work_copy(), c.out) << c.in;
  }
}

}  // namespace
}  // namespace picktune::test
