// SPDX-License-Identifier: MIT
#include "menu/song_catalogue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

#include "menu/menu_rig.h"

namespace picktune::test {
namespace {

constexpr std::string_view kQuestion = "WHICH PAGE TO VIEW??? 1, 2, or (Return to quit)...? ";

struct CatalogueRig : MenuRig {
  // MenuRig is the base class, so it is fully built before services() is called here.
  SongCatalogue catalogue{services()};
  // Paints the menu top and runs the catalogue once, as a menu pass does.
  int run_once() {
    return run([&] {
      menu_screen.PaintMenuTop();
      // Colours 7 on 0 give the attribute 0x07 that the first test reads back from the count line.
      screen.SetColours(7, 0);
      catalogue.Run();
    });
  }
  std::string row(int r) { return row_text_trimmed(screen, r); }
};

TEST(SongCatalogue, ThreeSongsOnPageOne) {
  CatalogueRig rig;
  rig.set_listing(fixture_listing({"AIR", "BLUES", "CANON"}));
  rig.keys.type("1\r");
  EXPECT_EQ(rig.run_once(), 1000);  // returned to the cycle
  // The grid is printed over the question, whose rest stays visible.
  std::string row6 = "  AIR       BLUES     CANON   ";
  // A grid cell is two blanks and an eight-column name, so three songs cover 30 columns and the
  // question shows again from its 31st character. The typed 1 follows the question's last blank.
  row6 += std::string(kQuestion).substr(30);
  row6 += "1";
  EXPECT_EQ(rig.row(6), row6);
  EXPECT_EQ(rig.row(3).substr(0, 24), "# of Songs on Disk 3    ");
  EXPECT_EQ(rig.row(4).substr(0, 24), "  of 304 Maximum.....   ");
  EXPECT_EQ(rig.screen.cell(3, 1).attr, 0x07);
  EXPECT_EQ(rig.screen.CursorPosition(), (Position{5, 1}));
  // Listed, then deleted.
  ASSERT_EQ(rig.calls().size(), 2u);
  EXPECT_EQ(rig.calls()[0], (std::vector<std::string>{"/C", "DIR *.MID/O:N>DIRLIST.TXT"}));
  EXPECT_EQ(rig.calls()[1], (std::vector<std::string>{"/C", "DEL DIRLIST.TXT"}));
  EXPECT_FALSE(std::filesystem::exists(rig.folder() / "DIRLIST.TXT"));
  // The run must leave no names behind in its slots, 0 to 315 inclusive, or a later listing could
  // show old ones.
  for (int slot = 0; slot <= 315; ++slot) EXPECT_EQ(rig.catalogue.song_lines().slot(slot), "");
}

// Page two begins with song 153, so 152 songs just fill page one and leave nothing to print over
// the question.
TEST(SongCatalogue, PageTwoWithFewSongsLeavesTheGridEmpty) {
  CatalogueRig rig;
  rig.set_listing(fixture_listing(numbered_songs(152)));
  rig.keys.type("2\r");
  rig.run_once();
  EXPECT_EQ(rig.row(6), std::string(kQuestion) + "2");
  EXPECT_EQ(rig.row(7), "");
  EXPECT_EQ(rig.row(3).substr(0, 23), "# of Songs on Disk 152 ");
}

// Rows 6 to 24 with eight cells of ten columns hold 19 * 8 = 152 names, so two pages make up the
// limit of 304. The answer -1 shows page one.
TEST(SongCatalogue, FullPagesEndAtRow24Column80) {
  struct Case {
    const char* answer;
    const char* first;  // the first name shown, row 6 column 3
    const char* last;   // the name at row 24 column 73
  } cases[] = {{"1\r", "SONG0001", "SONG0152"},
               {"2\r", "SONG0153", "SONG0304"},
               {"-1\r", "SONG0001", "SONG0152"}};
  for (const Case& c : cases) {
    CatalogueRig rig;
    rig.set_listing(fixture_listing(numbered_songs(304)));
    rig.keys.type(c.answer);
    rig.run_once();
    EXPECT_EQ(row_text(rig.screen, 6).substr(2, 8), c.first) << c.answer;
    // The last cell covers columns 71 to 80, so the final name ends in the corner of the grid.
    EXPECT_EQ(row_text(rig.screen, 24).substr(70, 10), std::string("  ") + c.last) << c.answer;
    EXPECT_EQ(rig.row(3).substr(0, 23), "# of Songs on Disk 304 ") << c.answer;
    // The menu's top line must still be in row 1; printing up to column 80 of row 24 could
    // otherwise have pushed the screen up a line.
    EXPECT_EQ(row_text(rig.screen, 1).substr(24, 1), "\xD5") << "no scroll for " << c.answer;
  }
}

TEST(SongCatalogue, MoreThan304SongsShowsTheLimitInPlaceOfTheCount) {
  CatalogueRig rig;
  // One song over the limit: the message replaces both count lines, and page two still ends with
  // the 304th song.
  rig.set_listing(fixture_listing(numbered_songs(305)));
  rig.keys.type("2\r");
  rig.run_once();
  EXPECT_EQ(rig.row(3).substr(0, 34), "Max of 304 songs in DIR execeded!!");
  EXPECT_EQ(rig.row(4).substr(0, 24), std::string(24, ' '));
  EXPECT_EQ(row_text(rig.screen, 24).substr(72, 8), "SONG0304");
  EXPECT_EQ(rig.calls().size(), 2u);  // still closed, emptied and deleted
  EXPECT_FALSE(std::filesystem::exists(rig.folder() / "DIRLIST.TXT"));
}

// One refused answer leaves the grid starting at the first song, but nine move it on to the third.
// The count stays at 20 however many items were used up.
TEST(SongCatalogue, AnswersOfThreeOrMoreAskAgainAndUseUpItems) {
  struct Case {
    std::string answers;
    const char* first;
  } cases[] = {{"3\r1\r", "SONG0001"},
               {"3\r3\r3\r3\r3\r3\r3\r3\r3\r1\r", "SONG0003"},
               {"99\r1\r", "SONG0001"}};
  for (const Case& c : cases) {
    CatalogueRig rig;
    rig.set_listing(fixture_listing(numbered_songs(20)));
    rig.keys.type(c.answers);
    rig.run_once();
    EXPECT_EQ(row_text(rig.screen, 6).substr(2, 8), c.first);
    EXPECT_EQ(rig.row(3).substr(0, 22), "# of Songs on Disk 20 ");
  }
}

TEST(SongCatalogue, EmptyAnswerEndsTheProgramAndLeavesTheListing) {
  CatalogueRig rig;
  rig.set_listing(fixture_listing({"AIR"}));
  rig.keys.type("\r");
  EXPECT_EQ(rig.run_once(), 0);
  EXPECT_EQ(rig.catalogue.line_count(), 1);
  EXPECT_TRUE(std::filesystem::exists(rig.folder() / "DIRLIST.TXT"));
  // Quitting comes after DIR but before DEL, so there is one command and the listing file stays.
  EXPECT_EQ(rig.calls().size(), 1u);
}

TEST(SongCatalogue, CommasMakeMoreItemsAndEachCounts) {
  CatalogueRig rig;
  std::string listing = fixture_listing({"AIR", "BLUES"});
  listing.replace(listing.find("1234 12-20"), 4, "1,234");  // AIR's line gives two items
  rig.set_listing(listing);
  rig.keys.type("1\r");
  rig.run_once();
  // The comma splits AIR's line, and the rest of it takes a cell of its own, cut to eight columns
  // as "234 12-2". Two songs therefore count as 3.
  EXPECT_EQ(rig.row(6).substr(0, 30), "  AIR       234 12-2  BLUES   ");
  EXPECT_EQ(rig.row(3).substr(0, 21), "# of Songs on Disk 3 ");
}

TEST(SongCatalogue, EmptyListingShowsMinusSevenWithoutLookingAtTheAnswer) {
  CatalogueRig rig;
  rig.keys.type("\r");  // would end the program, were it looked at
  EXPECT_EQ(rig.run_once(), 1000);
  // The minus sign takes the place of the blank that stands before a positive count.
  EXPECT_EQ(rig.row(3).substr(0, 21), "# of Songs on Disk-7 ");
}

TEST(SongCatalogue, TwoRunsInARowShowTheSameGridAndCount) {
  CatalogueRig rig;
  rig.set_listing(fixture_listing(numbered_songs(10)));
  // Both answers are typed ahead, one for each run.
  rig.keys.type("1\r1\r");
  rig.run_once();
  const std::vector<std::string> first = screen_text(rig.screen);
  rig.run_once();
  EXPECT_EQ(screen_text(rig.screen), first);
  EXPECT_EQ(rig.calls().size(), 4u);
}

// Whether another program could not take the folder's lock now.
bool folder_is_locked() {
  // A flock lock belongs to the open file description, so opening the folder anew competes with a
  // lock held by this same process, just as another program would.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // LOCK_NB makes the attempt fail at once instead of waiting for the holder, which would hang the
  // test.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);  // which lets go what it took
  return locked;
}

TEST(SongCatalogue, HoldsTheFolderFromTheListingUntilItIsOpenAndAroundTheDeleteOnly) {
  CatalogueRig rig;
  rig.set_listing(fixture_listing({"AIR", "BLUES"}));
  rig.keys.type("1\r");
  std::map<int, bool> locked_at_line;
  // The check asks for the lock at a program line and files the answer under that line's number; a
  // line passed again overwrites its earlier answer.
  rig.lines.set_step_check([&] { locked_at_line[rig.lines.current_line()] = folder_is_locked(); });
  std::vector<bool> locked_in_command;
  // This is a copy of the rig's own handler, taken before it is replaced below, so that the
  // wrapper can pass the command on without calling itself.
  const auto stand_in = rig.child.on_run;
  rig.child.on_run = [&](const PrintingChild::Run& run) {
    locked_in_command.push_back(folder_is_locked());
    return stand_in(run);
  };
  EXPECT_EQ(rig.run_once(), 1000);
  EXPECT_EQ(locked_in_command, (std::vector<bool>{true, true}));  // DIR, DEL
  // Held at the open (320), and not at the page question (360) nor after it.
  ASSERT_TRUE(locked_at_line.contains(360));
  for (const auto& [line, locked] : locked_at_line) {
    EXPECT_EQ(locked, line == 320) << "line " << line;
  }
  EXPECT_FALSE(folder_is_locked());
}

TEST(SongCatalogue, GoesOnAsUsualWhenAnotherProgramKeepsTheFolderLocked) {
  CatalogueRig rig;
  rig.set_listing(fixture_listing({"AIR", "BLUES", "CANON"}));
  rig.keys.type("1\r");
  const int other = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The lock must really be held here, or the run below would show nothing about a busy folder.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(rig.run_once(), 1000);
  ::close(other);
  EXPECT_EQ(rig.row(3).substr(0, 20), "# of Songs on Disk 3");
  EXPECT_EQ(rig.calls().size(), 2u);
}

}  // namespace
}  // namespace picktune::test
