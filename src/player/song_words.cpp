// SPDX-License-Identifier: MIT
#include "player/song_words.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "dos/cp437.h"
#include "dos/cp437_text.h"

namespace picktune::player {
namespace {

// The characters of Windows-1252's codes 0x80 to 0x9F; its five unused codes
// stay the control characters of their numbers, as web browsers read them.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!read_utf8_char(text, pos)) return false;
  }
  return true;
}

bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A karaoke mark: '@' and the capital letter of what the line holds (K the
// format, V its version, I information, L the language, T title and
// authors, W more information).
bool karaoke_mark(std::string_view text) {
  return text.size() >= 2 && text[0] == '@' && std::isupper(static_cast<unsigned char>(text[1]));
}

// An information text of the form "DURATION: 46" or "Author: Jane": a name
// of letters, digits and blanks that starts with a letter, a colon and a
// blank or the end.
bool information_text(std::string_view text) {
  constexpr std::size_t kLongestName = 24;
  text = trimmed(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > kLongestName) return false;
  if (colon + 1 < text.size() && text[colon + 1] != ' ') return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-';
  });
}

}  // namespace

std::string text_as_utf8(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    if (b >= 0x80 && b < 0xA0) {
      append_utf8(out, kWindows1252[b - 0x80]);
    } else {
      append_utf8(out, b);  // ASCII, and Latin-1 above 0x9F
    }
  }
  return out;
}

std::optional<std::string> karaoke_title(const MidiSong& song) {
  for (const auto* texts : {&song.text_events, &song.lyric_events}) {
    for (const SongText& t : *texts) {
      if (!starts_with(t.text, "@T")) continue;
      const std::string_view title = trimmed(std::string_view(t.text).substr(2));
      if (!title.empty()) return std::string(title);
    }
  }
  if (starts_with(song.title, "@T"))
    return std::string(trimmed(std::string_view(song.title).substr(2)));
  return std::nullopt;
}

std::vector<SongText> song_lyrics(const MidiSong& song, bool karaoke_file_name) {
  const bool karaoke = karaoke_file_name ||
                       std::any_of(song.text_events.begin(), song.text_events.end(),
                                   [](const SongText& t) { return starts_with(t.text, "@KMIDI"); });
  std::vector<SongText> words;
  if (karaoke) {
    // The words are the texts of the track with most texts that are no
    // "@" lines: karaoke files give the "@KMIDI" mark a track of its own.
    std::vector<int> counts(static_cast<std::size_t>(song.track_count), 0);
    for (const SongText& t : song.text_events) {
      if (!starts_with(t.text, "@")) ++counts[static_cast<std::size_t>(t.track)];
    }
    const auto most = std::max_element(counts.begin(), counts.end());
    const int words_track = static_cast<int>(most - counts.begin());
    for (const SongText& t : song.text_events) {
      if (t.track == words_track && !starts_with(t.text, "@")) words.push_back(t);
    }
  }
  if (words.empty()) {
    for (const SongText& t : song.lyric_events) {
      if (!karaoke_mark(t.text)) words.push_back(t);
    }
  }
  std::stable_sort(words.begin(), words.end(),
                   [](const SongText& a, const SongText& b) { return a.tick < b.tick; });
  // What comes before the first word and says what the song is, is no word.
  auto first_word = std::find_if_not(words.begin(), words.end(), [](const SongText& t) {
    return information_text(t.text) || trimmed(t.text).empty();
  });
  words.erase(words.begin(), first_word);
  return words;
}

}  // namespace picktune::player
