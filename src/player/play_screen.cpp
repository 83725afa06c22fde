// SPDX-License-Identifier: MIT
#include "player/play_screen.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "player/channel_view.h"
#include "player/key_actions.h"
#include "player/midi_file.h"
#include "player/player_keys.h"
#include "player/screen_caps.h"
#include "player/song_controls.h"
#include "player/status_line.h"
#include "player/terminal_session.h"

namespace picktune::player {
namespace {

constexpr int kStatusIntervalMs = 100;  // at most 10 status updates a second
constexpr int kViewIntervalMs = 80;     // the channel view's bars: more than 10 a second

// The player's rows, to be written from the start of the status row: the
// status row and the rows below it (lyrics, the channel view or the key
// help), after which the cursor goes back to the start of the status row.
std::string rows_text(const std::string& status, const std::vector<std::string>& below,
                      const std::string& cursor_up) {
  std::string rows = "\r" + status;
  if (cursor_up.empty()) return rows;
  for (const std::string& row : below) rows += "\n" + row + "\r";
  for (std::size_t i = 0; i < below.size(); ++i) rows += cursor_up;
  return rows;
}

// The rows below the status row: the lyrics row, then the channel view or the key help.
std::vector<std::string> rows_below(const KeyEffects& effects, SongControls& controls,
                                    LevelMeters& meters, const LyricLines& lyrics,
                                    std::uint64_t tick, bool utf8) {
  const std::size_t width = TerminalSession::row_width();
  std::vector<std::string> rows;
  if (!lyrics.empty()) rows.push_back(lyric_row(lyrics.line_at(tick), width));
  const auto channels = controls.channels();
  const auto& levels = meters.update(channels);
  std::vector<std::string> more;
  if (effects.view == View::Channels) {
    more = channel_view_rows(channels, levels, effects.channels, utf8, width);
  } else if (effects.view == View::Help) {
    more = key_help_rows(width);
  }
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

}  // namespace

bool play_in_real_time(TerminalSession& terminal, SongControls& controls, const MidiSong& song,
                       const std::string& title, const LyricLines& lyrics,
                       const ListenerSettings& settings, int start_db) {
  const bool show = ::isatty(STDOUT_FILENO) != 0;
  const std::string cursor_up = show ? cursor_up_sequence() : "";
  const bool utf8 = locale_is_utf8();
  write_out("Space pauses, Esc or Q stops, arrows seek, + - volume, ? or H: every key.\n");
  if (!show) write_out("Playing " + title + "\n");
  PlayerKeyDecoder decoder;
  LevelMeters meters;
  std::string shown;
  std::size_t shown_rows = 0;
  auto last_update = SteadyClock::time_point{};
  KeyEffects effects;
  effects.settings = settings;
  effects.channels.muted = settings.muted;
  effects.channels.soloed = settings.soloed;
  int plays_done = 0;
  effects.volume_db = start_db;
  while (!effects.stop && !TerminalSession::stop_requested()) {
    controls.after_continue();
    if (!controls.paused() && controls.finished()) {
      ++plays_done;
      if (effects.settings.plays != 0 && plays_done >= effects.settings.plays) break;
      controls.restart();
    }
    const int interval_ms = effects.view == View::Channels ? kViewIntervalMs : kStatusIntervalMs;
    auto now = SteadyClock::now();
    if (show && now - last_update >= std::chrono::milliseconds(interval_ms)) {
      const std::uint64_t tick = controls.current_tick();
      const int tempo = effects.settings.tempo_percent;
      std::string status =
          status_row(title, shown_seconds(song, tick, tempo), song.length_seconds() * 100.0 / tempo,
                     controls.paused(), TerminalSession::row_width(),
                     // A note of the keys for a moment; else, unless paused, the settings.
                     now < effects.note_until ? effects.note
                     : controls.paused()      ? std::string()
                                              : settings_note(effects.settings));
      std::vector<std::string> below = rows_below(effects, controls, meters, lyrics, tick, utf8);
      // Rows no longer shown are blanked once.
      const std::size_t wanted = below.size();
      while (below.size() < shown_rows) below.emplace_back(TerminalSession::row_width(), ' ');
      shown_rows = wanted;
      std::string row = rows_text(status, below, cursor_up);
      if (row != shown) {
        write_out(row);
        shown = row;
      }
      last_update = now;
    }
    std::vector<PlayerKey> keys;
    std::string bytes = terminal.read_keys(decoder.escape_pending() ? kEscapeWaitMs : interval_ms);
    if (bytes.empty()) {
      if (decoder.escape_pending()) decoder.wait_passed(keys);
    } else {
      decoder.feed(bytes, keys);
    }
    for (PlayerKey key : keys) act_on_key(key, controls, song, effects);
    if (!keys.empty()) last_update = {};  // show what the keys did at once
  }
  const bool ended = !effects.stop && !TerminalSession::stop_requested();
  if (show) {
    // Where the song stands: a song whose sound ended before its last
    // event shows where it fell silent, not its whole length.
    const int tempo = effects.settings.tempo_percent;
    const double total_s = song.length_seconds() * 100.0 / tempo;
    double elapsed_s = shown_seconds(song, controls.current_tick(), tempo);
    write_out("\r" + status_row(title, elapsed_s, total_s, false, TerminalSession::row_width()) +
              "\n");
    // The rows below are left blank, for what follows.
    if (!cursor_up.empty() && shown_rows > 0) {
      std::string blank;
      for (std::size_t i = 0; i < shown_rows; ++i) {
        blank +=
            std::string(TerminalSession::row_width(), ' ') + (i + 1 < shown_rows ? "\n" : "\r");
      }
      for (std::size_t i = 1; i < shown_rows; ++i) blank += cursor_up;
      write_out(blank);
    }
  }
  return ended;
}

}  // namespace picktune::player
