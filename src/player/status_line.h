// What the player shows: the song's title made safe for the screen, and the
// one status row (title, elapsed and total time, progress bar) that it
// rewrites in place while the song plays. Pure text functions.
#pragma once

#include <string>
#include <string_view>

namespace picktune::player {

// `raw` made fit for the screen: printable ASCII is kept, well-formed UTF-8
// letters are kept, anything else (control codes, bytes of another code page,
// broken sequences) becomes '?'; blanks at both ends are dropped. At most
// `max_columns` characters.
std::string printable_text(std::string_view raw, std::size_t max_columns);

// The song's title: its first track name made printable, or the file name
// without its extension when the track name is empty or blank.
std::string song_title(std::string_view track_name, std::string_view file_name);

// "m:ss" below an hour, "h:mm:ss" above; negative times count as 0.
std::string clock_text(double seconds);

// The status row, exactly `width` columns wide (blank padded, so it overwrites
// a longer earlier row): the title, "elapsed / total", a bar of '#' for the
// part played, and "Paused" while paused.
std::string status_row(std::string_view title, double elapsed_s, double total_s, bool paused,
                       std::size_t width);

// The number of characters (code points) of UTF-8 text.
std::size_t text_columns(std::string_view utf8);

}  // namespace picktune::player
