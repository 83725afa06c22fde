// SPDX-License-Identifier: MIT
// What the player shows: the song's title made safe for the screen, the one
// status row (title, elapsed and total time, progress bar) that it rewrites
// in place while the song plays, and the row of lyrics below it. Text
// functions; texts for the screen are in the character set of the locale
// (LC_CTYPE), measured in the columns the terminal gives them (wcwidth).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "player/midi_file.h"

namespace picktune::player {

// `raw` (UTF-8, as names and most song texts are) made fit for the screen, in
// the locale's character set: printable characters are kept, wide ones and
// combining marks too; control codes, direction overrides, bytes that are no
// UTF-8 and characters the locale's character set lacks become '?' (a tab or
// line end a blank); blanks at both ends are dropped. At most `max_columns`
// columns, cut between characters (a wide character that would not fit is
// left out whole).
std::string printable_text(std::string_view raw, std::size_t max_columns);

// The song's title: its first track name made printable, or the file name
// without its extension when the track name is blank or a sequencer's
// placeholder ("untitled", "Track 1" and the like).
std::string song_title(std::string_view track_name, std::string_view file_name);

// "m:ss" below an hour, "h:mm:ss" above; negative times count as 0.
std::string clock_text(double seconds);

// The status row, exactly `width` columns wide (blank padded, so it overwrites
// a longer earlier row): the title, "elapsed / total", a bar of '#' for the
// part played, and beside it `note` (plain ASCII, such as "Volume -3 dB")
// or else "Paused" while paused. Room for a note of kNoteColumns is kept
// beside the bar whether or not one shows, so the bar does not move; a
// longer note takes columns of the bar (down to ten) and is cut at the
// row's end.
inline constexpr std::size_t kNoteColumns = 13;
std::string status_row(std::string_view title, double elapsed_s, double total_s, bool paused,
                       std::size_t width, std::string_view note = {});

// The columns text in the locale's character set takes on the terminal.
std::size_t text_columns(std::string_view text);

// The words of a song a line at a time, as the row below the status row
// shows them: a word starting with '/' or '\\' (the line and paragraph marks
// of karaoke files) or a line end starts a new line.
class LyricLines {
 public:
  LyricLines() = default;
  explicit LyricLines(const std::vector<SongText>& words);

  bool empty() const { return steps_.empty(); }
  // The line being sung at `tick`, up to its last word that has come (raw
  // bytes, without the marks); empty before the first word.
  std::string line_at(std::uint64_t tick) const;

 private:
  struct Step {
    std::uint64_t tick = 0;
    std::size_t line = 0;    // index into lines_
    std::size_t length = 0;  // bytes of that line sung by then
  };
  std::vector<std::string> lines_;
  std::vector<Step> steps_;  // in time order
};

// The lyrics row: `line` made printable and blank padded to exactly `width`
// columns; a line too long keeps its end, the words just sung.
std::string lyric_row(std::string_view line, std::size_t width);

}  // namespace picktune::player
