// SPDX-License-Identifier: MIT
#include "player/status_line.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <optional>

#include "dos/cp437_text.h"

namespace picktune::player {
namespace {

// True for characters never shown: control codes, the soft hyphen, and the
// invisible format characters (zero-width spaces and joiners, direction
// marks and overrides, the byte order mark) that could hide or reorder text.
bool hidden_character(char32_t code) {
  if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0xAD) return true;
  if (code >= 0x200B && code <= 0x200F) return true;
  if (code >= 0x2028 && code <= 0x202E) return true;
  if (code >= 0x2060 && code <= 0x206F) return true;
  return code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB);
}

}  // namespace

// Decodes in the current locale, so UTF-8 text is measured by character only under a UTF-8 locale.
std::size_t text_columns(std::string_view text) {
  std::size_t columns = 0;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < text.size();) {
    wchar_t wide = 0;
    std::size_t n = std::mbrtowc(&wide, text.data() + i, text.size() - i, &state);
    // The error results of mbrtowc are the largest size_t values, so the one comparison catches
    // both a bad and a cut-off sequence. The state is reset because it cannot be relied on after
    // an error.
    if (n == 0 || n > text.size() - i) {  // a NUL, or no character: one column a byte
      state = std::mbstate_t{};
      ++columns;
      ++i;
      continue;
    }
    int width = ::wcwidth(wide);
    columns += width < 0 ? 1 : static_cast<std::size_t>(width);
    i += n;
  }
  return columns;
}

// Stops before the first character that would pass `max_columns`, so a two-column character is
// never half shown. Blanks are trimmed only afterwards, so the result may be narrower than the
// limit.
std::string printable_text(std::string_view raw, std::size_t max_columns) {
  std::string out;
  std::size_t columns = 0;
  bool after_character = false;  // a combining mark needs a character to sit on
  std::mbstate_t state{};
  char encoded[MB_LEN_MAX];
  for (std::size_t i = 0; i < raw.size();) {
    // A byte that is no UTF-8 stays a '?' of its own.
    std::size_t next = i;
    const std::optional<char32_t> code = read_utf8_char(raw, next);
    std::string_view piece = "?";
    std::size_t width = 1;
    if (code && (*code == '\t' || *code == '\n' || *code == '\r')) {
      piece = " ";
    } else if (code && !hidden_character(*code)) {
      int cells = ::wcwidth(static_cast<wchar_t>(*code));
      std::size_t length = std::wcrtomb(encoded, static_cast<wchar_t>(*code), &state);
      // A combining mark has width 0 and is kept only after a shown character; at the start, or
      // after a blank or a replacement, it turns into '?'. Since it adds no columns, it still fits
      // when the limit is already reached.
      if (cells >= 0 && (cells > 0 || after_character) && length != static_cast<std::size_t>(-1)) {
        piece = std::string_view(encoded, length);
        width = static_cast<std::size_t>(cells);
      } else {
        state = std::mbstate_t{};
      }
    }
    if (columns + width > max_columns) break;
    out.append(piece);
    columns += width;
    after_character = piece != "?" && piece != " ";
    i = next;
  }
  std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::size_t last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

namespace {

// True for the names sequencers give a track nobody named: "Untitled",
// "Track 1", "New Track", "Sequence 2" and the like.
bool placeholder_name(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t end = lower.find_last_not_of(" \t");
  std::size_t start = lower.find_first_not_of(" \t");
  // A name of nothing but blanks counts as a placeholder too, and must return before `start` is
  // used as an offset.
  if (start == std::string::npos) return true;
  lower = lower.substr(start, end - start + 1);
  // Digits, blanks and a '-', '#' or '_' may follow the placeholder word.
  std::size_t words = lower.find_last_not_of("0123456789 -#_");
  // For a name such as "1812" nothing is found, `words + 1` wraps to 0 and the word is empty, so
  // it matches no placeholder and the name is kept. "Track 12" is cut to "track" and matches.
  std::string_view word = std::string_view(lower).substr(0, words + 1);
  for (std::string_view placeholder : {"untitled", "unnamed", "noname", "no name", "new track",
                                       "new song", "track", "sequence", "seq", "trk"}) {
    if (word == placeholder) return true;
  }
  return false;
}

}  // namespace

std::string song_title(std::string_view track_name, std::string_view file_name) {
  constexpr std::size_t kMaxTitle = 60;
  std::string title = placeholder_name(track_name) ? "" : printable_text(track_name, kMaxTitle);
  // A track name can also come out empty after cleaning; the file name then takes its place.
  if (!title.empty()) return title;
  std::size_t dot = file_name.rfind('.');
  // Only the last extension goes, so "a.b.mid" gives "a.b"; a name whose only dot comes first is
  // kept whole.
  if (dot != std::string_view::npos && dot > 0) file_name = file_name.substr(0, dot);
  return printable_text(file_name, kMaxTitle);
}

std::string clock_text(double seconds) {
  // Written as a negation so that NaN becomes 0 as well.
  if (!(seconds > 0)) seconds = 0;
  auto whole = static_cast<long long>(std::floor(seconds));
  char text[32];
  // Hours appear only when needed: 245 seconds give "4:05", 3725 give "1:02:05".
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string status_row(std::string_view title, double elapsed_s, double total_s, bool paused,
                       std::size_t width, std::string_view note) {
  constexpr std::size_t kMaxTitleColumns = 30;
  constexpr std::size_t kMinBar = 10;
  elapsed_s = std::clamp(elapsed_s, 0.0, std::max(total_s, 0.0));
  std::string times = clock_text(elapsed_s) + " / " + clock_text(total_s);
  // Layout: the title field, blank, times, " [", bar, "]", and the room
  // beside the bar: a blank and the note.
  const std::size_t fixed = 1 + times.size() + 3;
  const std::size_t room = 1 + kNoteColumns;
  // In a narrow row the title gives way first, down to nothing, before the bar falls below its
  // least width. The comparison comes first because the unsigned subtraction would wrap.
  std::size_t title_field = width > fixed + room + kMinBar
                                ? std::min(kMaxTitleColumns, width - fixed - room - kMinBar)
                                : 0;
  std::string row = printable_text(title, title_field);
  // Padded by columns, not bytes, so the times stay in place whatever the title holds.
  row.append(title_field - text_columns(row), ' ');
  std::size_t used = title_field + fixed + room;
  std::size_t bar = width > used ? width - used : 0;
  if (note.empty() && paused) note = "Paused";
  // A longer note takes columns of the bar, down to its least.
  if (note.size() > kNoteColumns && bar > kMinBar) {
    // With a bar of 12, a note 5 bytes over its room takes only 2 columns; the excess is cut at
    // the end of the row.
    bar -= std::min(note.size() - kNoteColumns, bar - kMinBar);
  }
  double part = total_s > 0 ? elapsed_s / total_s : 1.0;
  // `elapsed_s` was clamped to the total, so `filled` cannot exceed `bar` and the subtraction
  // below cannot wrap. 50 of 200 seconds on a bar of 30 is 7.5, rounded to 8.
  auto filled = static_cast<std::size_t>(std::lround(part * static_cast<double>(bar)));
  row += ' ';
  row += times;
  row += " [";
  row.append(filled, '#');
  row.append(bar - filled, '.');
  row += ']';
  if (!note.empty()) {
    row += ' ';
    row += note;
  }
  // What does not fit is cut from the end, which is plain ASCII.
  std::size_t columns = text_columns(row);
  if (columns < width) row.append(width - columns, ' ');
  if (columns > width) row.resize(row.size() - std::min(row.size(), columns - width));
  return row;
}

// Joins the words into lines and records for each word a step: its tick, its line and the line's
// length once it is added. "/Hel" at tick 10 and "lo" at 20 make the line "Hello" with lengths 3
// and 5, so `line_at(15)` gives "Hel". The words must be in tick order, as `line_at` searches the
// steps by halves.
LyricLines::LyricLines(const std::vector<SongText>& words) {
  bool new_line = true;
  for (const SongText& word : words) {
    std::string_view text = word.text;
    while (!text.empty() &&
           std::string_view("/\\\r\n").find(text.front()) != std::string_view::npos) {
      new_line = true;
      text.remove_prefix(1);
    }
    bool line_ends = false;
    // A break at the end belongs to this word, so it opens a new line only for the next one.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
      line_ends = true;
      text.remove_suffix(1);
    }
    // An empty last line is reused, so repeated breaks leave no run of empty lines. `new_line`
    // starts true, so `lines_.back()` exists from the first word on.
    if (new_line && (lines_.empty() || !lines_.back().empty())) lines_.emplace_back();
    new_line = line_ends;
    lines_.back().append(text);
    steps_.push_back(Step{word.tick, lines_.size() - 1, lines_.back().size()});
  }
}

std::string LyricLines::line_at(std::uint64_t tick) const {
  // Finds the first step after `tick`, so a word due exactly then is already shown, and of several
  // at one tick the last counts.
  auto after = std::upper_bound(steps_.begin(), steps_.end(), tick,
                                [](std::uint64_t t, const Step& step) { return t < step.tick; });
  if (after == steps_.begin()) return {};
  const Step& step = *(after - 1);
  return lines_[step.line].substr(0, step.length);
}

std::string lyric_row(std::string_view line, std::size_t width) {
  std::string shown = printable_text(line, line.size());
  std::size_t columns = text_columns(shown);
  std::mbstate_t state{};
  std::size_t from = 0;
  // Drops characters from the front, so the newest words stay in view when the line is too long.
  while (columns > width && from < shown.size()) {
    wchar_t wide = 0;
    std::size_t n = std::mbrtowc(&wide, shown.data() + from, shown.size() - from, &state);
    if (n == 0 || n > shown.size() - from) n = 1, state = std::mbstate_t{};
    columns -= text_columns(std::string_view(shown).substr(from, n));
    from += n;
  }
  std::string row = shown.substr(from);
  // Dropping a two-column character can leave the text one short of `width`; the padding makes up
  // for it.
  row.append(width - std::min(width, columns), ' ');
  return row;
}

}  // namespace picktune::player
