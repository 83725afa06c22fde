// SPDX-License-Identifier: MIT
// The real picktune on a pseudo-terminal, with the interpreter and the
// player it ships, in a folder of songs: the painted menu, the catalogue,
// the endings and the terminal left as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "e2e/harness.h"
#include "e2e/menu_session.h"

namespace picktune::e2e {
namespace {

// The foreground colour of every character shown on `row`, '.' for blanks.
std::string glyph_colours(const PtySession& menu, int row) {
  // The picture has one colour digit per column, indexed from 0, while cells count from 1: column
  // 25 is picture[24].
  std::string picture = menu.foreground_picture(row);
  for (int col = 1; col <= 80; ++col) {
    if (menu.cell(row, col).chars == U" ") picture[col - 1] = '.';
  }
  return picture;
}

// Rows of text and colours as the finished menu shows them, with the count
// line of an empty folder and page 1 answered.
void expect_finished_menu(const PtySession& menu) {
  // 33 cells: two corners and 31 edges. The edge character takes several bytes in UTF-8, so it is
  // appended 31 times as a string; std::string(31, c) repeats a single byte only.
  const std::string box_top = "\u2552" + [] {
    std::string edge;
    for (int i = 0; i < 31; ++i) edge += "\u2550";
    return edge;
  }() + "\u2555";
  EXPECT_EQ(menu.row_text(1), std::string(24, ' ') + box_top);
  // substr counts bytes, so 24 is also the column offset only while the cells to the left are
  // ASCII. They hold the greeting, which changes with the hour and is checked on its own below.
  EXPECT_EQ(menu.row_text(2).substr(24), "\u2502     M I D I   P L A Y E R     \u2502");
  EXPECT_TRUE(std::regex_match(
      menu.row_text(3),
      std::regex("# of Songs on Disk 0    \u2502           M E N U !           \u2502"
                 "    DATE: \\d\\d-\\d\\d-\\d{4}")))
      << menu.row_text(3);
  // std::regex works on single bytes here; the group makes {31} repeat the whole edge character,
  // not just its last byte. Clock digits are matched by form, since they change between runs.
  EXPECT_TRUE(std::regex_match(menu.row_text(4),
                               std::regex("  of 304 Maximum.....   \u2558(\u2550){31}\u255B"
                                          "    TIME: \\d\\d:\\d\\d:\\d\\d")))
      << menu.row_text(4);
  std::string header;
  for (int i = 0; i < 8; ++i) header += "  Song   |";
  EXPECT_EQ(menu.row_text(5), header);
  EXPECT_EQ(menu.row_text(6), std::string(kQuestion) + "1");
  // 18 characters of request field, 53 blanks and 9 of key help make the full 80, trailing blank
  // included.
  EXPECT_EQ(menu.row_text(25, true), "Play\"        .MID\"" + std::string(53, ' ') + " Q  QUIT ");

  // Colours: g 2 on 0, b 6 on 0 (title), w 7 on 0, R 0 on 7, m 5 on 0.
  const std::string hour_greeting = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Hours 0 to 11 give morning, 12 to 17 afternoon, 18 to 23 evening.
    return local.tm_hour < 12   ? "Good Morning"
           : local.tm_hour < 18 ? "Good Afternoon"
                                : "Good Evening";
  }();
  EXPECT_EQ(menu.row_text(2).substr(4, hour_greeting.size()), hour_greeting);
  // Foregrounds of the characters shown ('.' for a blank, whose foreground
  // cannot be seen).
  EXPECT_EQ(glyph_colours(menu, 1).substr(24, 33), std::string(33, '2'));
  // The outer 2s are the box sides; each 6 is one letter of the title, each dot a gap.
  EXPECT_EQ(glyph_colours(menu, 2).substr(24, 33), "2.....6.6.6.6...6.6.6.6.6.6.....2");
  EXPECT_EQ(glyph_colours(menu, 2).substr(4, 4), "7777");
  EXPECT_EQ(glyph_colours(menu, 3).substr(0, 20), "7.77.77777.77.7777.7");
  EXPECT_EQ(glyph_colours(menu, 3).substr(56), "2....22222.2222222222...");
  EXPECT_EQ(glyph_colours(menu, 4).substr(61, 14), "22222.22222222");
  EXPECT_EQ(glyph_colours(menu, 5).substr(0, 10), "..2222...2");
  EXPECT_EQ(glyph_colours(menu, 6).substr(0, 5), "77777");
  // The 777 lies under the Q with a blank on each side; the word QUIT stands on 0.
  EXPECT_EQ(menu.background_picture(25),
            std::string(18, '7') + std::string(53, '0') + "777" + "000000");
  EXPECT_EQ(menu.foreground_picture(25).substr(0, 18), std::string(18, '0'));
  EXPECT_EQ(glyph_colours(menu, 25).substr(71), ".0..5555.");
  EXPECT_EQ(menu.background_picture(12), std::string(80, '0'));
  // The cursor waits in the request field, an underline.
  EXPECT_EQ(menu.cursor().row, 25);
  // The label with its quote takes columns 1 to 5, so an empty field starts at 6.
  EXPECT_EQ(menu.cursor().col, 6);
  EXPECT_TRUE(menu.cursor().visible);
}

class MenuScreenE2E : public ::testing::TestWithParam<const char*> {};

TEST_P(MenuScreenE2E, PaintsTheFinishedMenuCellForCellAndRestoresTheTerminal) {
  ScratchDir folder;
  PtySession menu(menu_in(folder, GetParam()));
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for_text(25, "Play\"        .MID\""));
  ASSERT_TRUE(menu.wait_for([](const PtySession& s) { return s.cursor().row == 25; },
                            "the cursor in the request field"));
  expect_finished_menu(menu);

  ASSERT_TRUE(menu.ends_on("q\r"));
  EXPECT_FALSE(menu.alternate_screen());
  EXPECT_EQ(menu.current_stty(), menu.initial_stty());
  EXPECT_TRUE(menu.cursor().visible);
}

INSTANTIATE_TEST_SUITE_P(Terminals, MenuScreenE2E, ::testing::Values("xterm-256color", "linux"));

TEST(MenuEndingsE2E, SignalsLeaveTheTerminalAsItWasFound) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    ScratchDir folder;
    PtySession menu(menu_in(folder));
    ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
    menu.send_signal(signal);
    const auto status = menu.wait_exit();
    ASSERT_TRUE(status);
    // The program must die of the signal itself, not exit with a code after cleaning up, so that
    // its parent sees the true cause.
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, signal);
    EXPECT_EQ(menu.current_stty(), menu.initial_stty()) << "signal " << signal;
    EXPECT_FALSE(menu.alternate_screen()) << "signal " << signal;
  }
}

// Waits up to two seconds for `count` interpreters waiting in `folder`.
bool interpreters_come_to(const std::filesystem::path& folder, std::size_t count) {
  for (int wait = 0; wait < 200; ++wait) {
    if (test::live_processes(folder, std::string_view("/command\0/W\0", 12)).size() == count) {
      return true;
    }
    ::usleep(10000);
  }
  return false;
}

TEST(MenuEndingsE2E, NoInterpreterStartedAheadOutlivesTheMenu) {
  for (const int signal : {0, SIGTERM, SIGKILL}) {
    ScratchDir folder;
    const std::filesystem::path where = std::filesystem::canonical(folder.path());
    PtySession menu(menu_in(folder));
    ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
    // One waits for the next command while the menu waits for the answer.
    ASSERT_TRUE(interpreters_come_to(where, 1)) << "signal " << signal;
    if (signal == 0) {
      ASSERT_TRUE(menu.ends_on("\r"));
    } else {
      menu.send_signal(signal);
      ASSERT_TRUE(menu.wait_exit());
    }
    EXPECT_TRUE(interpreters_come_to(where, 0)) << "signal " << signal;
  }
}

TEST(MenuEndingsE2E, EmptyPageAnswerEndsAndLeavesTheListing) {
  ScratchDir folder;
  folder.write_file("AIR.MID", "x");
  PtySession menu(menu_in(folder));
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  EXPECT_TRUE(menu.ends_on("\r"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "DIRLIST.TXT"));
  EXPECT_EQ(menu.current_stty(), menu.initial_stty());
}

TEST(MenuEndingsE2E, CtrlCAtThePageQuestionBreaksAndWaitsForAKey) {
  ScratchDir folder;
  PtySession menu(menu_in(folder));
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  menu.type("12\x03");
  ASSERT_TRUE(menu.wait_for_text(7, "Hit any key to return to system"));
  EXPECT_EQ(menu.row_text(6), std::string(kQuestion) + "12*Break*");
  EXPECT_TRUE(menu.ends_on("k"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "DIRLIST.TXT"));  // closed, not deleted
}

TEST(MenuEndingsE2E, CtrlCAtTheRequestFieldBreaks) {
  ScratchDir folder;
  PtySession menu(menu_in(folder));
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for([](const PtySession& s) { return s.cursor().row == 25; },
                            "the cursor in the request field"));
  menu.type("abc\x03");
  // The console's line break on row 25 scrolls the whole screen: the report
  // above, the key-wait text below it.
  ASSERT_TRUE(menu.wait_for_text(25, "Hit any key to return to system"));
  EXPECT_EQ(menu.row_text(24).substr(0, 18), "Play\"abc*Break*ID\"");
  EXPECT_TRUE(menu.ends_on(" "));
}

TEST(MenuEndingsE2E, MissingInterpreterGivesTheFatalReportForLine310) {
  ScratchDir folder;
  SessionOptions options = menu_in(folder);
  // menu_in asks for COMSPEC to be unset; that list is emptied so the path set next, which names
  // nothing in the new folder, reaches the program.
  options.unset_env = {};
  options.set_env = {{"COMSPEC", (folder.path() / "no-such-interpreter").string()}};
  PtySession menu(options);
  ASSERT_TRUE(menu.wait_for_text("Hit any key to return to system"));
  const std::string screen = menu.screen_text();
  EXPECT_TRUE(std::regex_search(
      screen, std::regex("Illegal function call in line 310 of module PICKTUNE at address "
                         "[0-9A-F]{4}:[0-9A-F]{4}\n *Hit any key to return to system")))
      << screen;
  menu.type("x");
  const auto status = menu.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 5);
  EXPECT_EQ(menu.current_stty(), menu.initial_stty());
}

TEST(MenuEndingsE2E, RedirectedOutputGetsTheReportWithoutAKeyWait) {
  ScratchDir folder;
  SessionOptions options = menu_in(folder);
  // exec puts picktune in the shell's place, so the status below is its own. Only the output is
  // redirected; the input stays on the terminal.
  options.argv = {"/bin/sh", "-c", "exec '" + build_path("picktune") + "' > report.txt"};
  options.unset_env = {};
  options.set_env = {{"COMSPEC", (folder.path() / "no-such-interpreter").string()}};
  PtySession menu(options);
  const auto status = menu.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 5);
  std::ifstream file(folder.path() / "report.txt", std::ios::binary);
  const std::string report((std::istreambuf_iterator<char>(file)), {});
  // regex_match covers the whole file: a screen sequence or a key prompt in it would fail the
  // test.
  EXPECT_TRUE(
      std::regex_match(report, std::regex("\r\nIllegal function call in line 310 of module "
                                          "PICKTUNE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << report;
  EXPECT_EQ(menu.current_stty(), menu.initial_stty());
}

TEST(MenuEndingsE2E, KeysTypedAheadAreKept) {
  ScratchDir folder;
  PtySession menu(menu_in(folder));
  ASSERT_TRUE(
      menu.wait_for([](const PtySession& s) { return s.alternate_screen(); }, "the menu to start"));
  menu.type("1\rq\r");  // typed before the menu has even asked
  const auto status = menu.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST(SongCatalogueE2E, ThreeRealSongsOnPageOne) {
  ScratchDir folder;
  // Written out of order and with one file that is no song, so the order and the count of 3 are
  // the menu's work.
  for (const char* name : {"BLUES.MID", "AIR.MID", "CANON.MID", "NOTES.TXT"}) {
    folder.write_file(name, "MThd");
  }
  PtySession menu(menu_in(folder));
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for_text(3, "# of Songs on Disk 3 "));
  // Three entries of ten characters cover the first 30 of the question; the rest of it and the
  // typed 1 stay visible behind them.
  EXPECT_EQ(menu.row_text(6),
            "  AIR       BLUES     CANON   " + std::string(kQuestion).substr(30) + "1");
  EXPECT_EQ(menu.row_text(4).substr(0, 21), "  of 304 Maximum.....");
  ASSERT_TRUE(menu.wait_for([](const PtySession& s) { return s.cursor().row == 25; },
                            "the cursor in the request field"));
  // The listing is still there while the question stands, so the wait above must come first.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "DIRLIST.TXT"));
}

TEST(SongCatalogueE2E, LongAndLowerCaseNamesAreCountedAndShownAsShortNames) {
  ScratchDir folder;
  // All five count, also the .midi one, whose extension is cut to three letters in a short name.
  for (const char* name :
       {"moonlight sonata.mid", "air.mid", "Greensleeves.MID", "a,b.mid", "FUR ELISE.midi"}) {
    folder.write_file(name, "MThd");
  }
  PtySession menu(menu_in(folder));
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for_text(3, "# of Songs on Disk 5 "));
  // Spaces drop out of a short name, and a long one keeps six letters and a number: moonlight
  // sonata becomes MOONLI~1.
  EXPECT_NE(menu.row_text(6).find("MOONLI~1"), std::string::npos) << menu.row_text(6);
  EXPECT_NE(menu.row_text(6).find("AIR"), std::string::npos) << menu.row_text(6);
}

}  // namespace
}  // namespace picktune::e2e

namespace picktune::e2e {
namespace {

// NO_COLOR set: the menu as on a monochrome terminal, no colour sent at all,
// backgrounds as reverse video; set but empty, it changes nothing.
TEST(MenuScreenE2E, NoColorDrawsTheMenuWithoutColours) {
  const std::regex colour_sgr("\x1b\\[([0-9]+;)*([349][0-7])(;[0-9]+)*m");
  for (const char* setting : {"1", ""}) {
    ScratchDir folder;
    SessionOptions options = menu_in(folder);
    options.set_env = {{"NO_COLOR", setting}};
    PtySession menu(options);
    ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
    menu.type("1\r");
    ASSERT_TRUE(menu.wait_for([](const PtySession& s) { return s.cursor().row == 25; },
                              "the cursor in the request field"));
    const bool plain = *setting != '\0';
    EXPECT_EQ(std::regex_search(menu.output(), colour_sgr), !plain) << "NO_COLOR=" << setting;
    EXPECT_EQ(glyph_colours(menu, 1).substr(24, 33), std::string(33, plain ? '7' : '2'));
    EXPECT_EQ(menu.background_picture(25).substr(0, 18), std::string(18, '7'));
    EXPECT_EQ(menu.cell(25, 1).reverse, plain);
    EXPECT_TRUE(menu.ends_on("q\r"));
  }
}

}  // namespace
}  // namespace picktune::e2e
