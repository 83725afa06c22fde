// SPDX-License-Identifier: MIT
#include "menu/song_catalogue.h"

#include <string>

#include "console/command_runner.h"
#include "console/folder_lock.h"
#include "console/line_entry.h"
#include "console/text_screen.h"
#include "menu/program_lines.h"

namespace picktune {

namespace {
// The file name after the redirection has to stay the same as kListingFile and the name in
// kDeleteCommand: the listing is written, opened and removed through three separate texts.
constexpr std::string_view kListingCommand = "DIR *.MID/O:N>DIRLIST.TXT";
constexpr std::string_view kListingFile = "DIRLIST.TXT";
constexpr std::string_view kDeleteCommand = "DEL DIRLIST.TXT";
constexpr std::string_view kPageQuestion = "WHICH PAGE TO VIEW??? 1, 2, or (Return to quit)...";
constexpr std::string_view kCountText = "# of Songs on Disk";
constexpr std::string_view kMaximumText = "  of 304 Maximum.....";
constexpr std::string_view kLimitText = "Max of 304 songs in DIR execeded!!";
constexpr std::string_view kEntryLead = "  ";
constexpr std::int16_t kChannel = 1;
// The 7 counts of kListingHead plus 304 songs; kMaximumText and kLimitText spell out the same 304.
constexpr std::int16_t kLastCountRead = 311;  // items read while LineCount is at most this
constexpr std::int16_t kListingHead = 7;      // LineCount values before the first song
// Each page holds 152 songs, 8 to 159 and then 160 to 311: 19 rows of 8 entries.
constexpr std::int16_t kPageOneLast = 159;    // page 1 shows LineCount 8 to 159
constexpr std::size_t kEntryChars = 8;
}  // namespace

void SongCatalogue::show_entry(std::int16_t index) {
  TextScreen& screen = services_.screen;
  screen.PrintText(kEntryLead);
  const std::string& name = song_lines_.slot(index);
  // A name shorter than 8 characters is not padded here, and an empty slot shows as the two blanks
  // alone.
  screen.PrintText(std::string_view(name).substr(0, kEntryChars));
}

void SongCatalogue::Run() {
  TextScreen& screen = services_.screen;
  ProgramLines& lines = services_.lines;
  ListingReader& files = services_.files;

  {
    // Another menu in this folder neither deletes nor rewrites the listing
    // until it is open here.
    lines.at(310);
    const FolderLockHold hold(services_.folder_lock);
    services_.commands.RunCommand(kListingCommand);
    lines.at(320);
    files.OpenForInput(std::string(kListingFile), kChannel);
  }
  lines.at(340);
  line_count_ = 0;

  bool limit_reached = false;
  bool ask = true;
  for (;;) {
    if (ask) {
      lines.at(350);
      page_choice_ = 0;
      lines.at(360);
      screen.MoveCursor(6, 1);
      page_choice_ = services_.line_entry.ReadInteger(kPageQuestion, true, true);
      lines.at(370);
      // Back to where the question stood, so that the first grid row is written over it.
      screen.MoveCursor(6, 1);
      ask = false;
    }
    lines.at(380);
    // Testing for the end before counting lets a listing of exactly 311 items finish with its
    // count of 304; a 312th item sets limit_reached and is not read.
    if (files.AtEnd(kChannel) != 0) break;
    lines.at(390);
    line_count_ = ProgramLines::checked_add(line_count_, 1);
    lines.at(400);
    if (line_count_ > kLastCountRead) {
      limit_reached = true;
      break;
    }
    lines.at(410);
    // Stored two slots ahead of the count, while show_entry is given the count itself: at count 8
    // the sixth item shows. A listing of 20 items shows items 6 to 18 on page 1, 13 names, which
    // agrees with the 20 - 7 printed below.
    song_lines_.slot(ProgramLines::checked_add(line_count_, 2)) = files.ReadItem(kChannel);
    lines.at(420);
    if (page_choice_ == 0) services_.end_program();
    lines.at(430);
    const bool page_one = page_choice_ == 1;
    bool page_two = false;
    if (!page_one) {
      lines.at(440);
      page_two = page_choice_ == 2;
      if (!page_two) {
        lines.at(450);
        if (page_choice_ >= 3) {
          // The item just read stays stored and counted, so the new answer applies from the next
          // item on.
          ask = true;
          continue;
        }
      }
    }
    if (page_two) {
      lines.at(480);
      if (line_count_ >= kPageOneLast) {
        lines.at(490);
        if (line_count_ > kPageOneLast) show_entry(line_count_);
      }
    } else {  // page 1, and every negative answer
      lines.at(460);
      if (line_count_ <= kPageOneLast) {
        lines.at(470);
        if (line_count_ > kListingHead) show_entry(line_count_);
      }
    }
    lines.at(510);
  }

  if (limit_reached) {
    // The listing held more items than the two pages can show: say why no
    // count follows.
    lines.at(500);
    screen.MoveCursor(3, 1);
    screen.PrintText(kLimitText, Ending::LineEnd);
  } else {
    lines.at(520);
    screen.MoveCursor(3, 1);
    screen.PrintText(kCountText);
    screen.PrintInteger(ProgramLines::checked_sub(line_count_, kListingHead), Ending::LineEnd);
    lines.at(530);
    screen.MoveCursor(4, 1);
    screen.PrintText(kMaximumText, Ending::LineEnd);
  }

  lines.at(540);
  // Both ways out of the loop come through here, as the next run opens the same channel again.
  files.CloseChannel(kChannel);
  lines.at(550);
  song_lines_.ClearAll();
  lines.at(560);
  {
    const FolderLockHold hold(services_.folder_lock);
    services_.commands.RunCommand(kDeleteCommand);
  }
  lines.at(570);
}

}  // namespace picktune
