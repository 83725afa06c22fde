// SPDX-License-Identifier: MIT
// What the keys do while a song plays: each key's effect on the song
// (through SongControls, the same for the soundfont and MIDI out) and on
// what the player shows: the notes on the status row, the listener's
// settings in force, and which rows are shown below it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "player/channel_view.h"
#include "player/listener_settings.h"
#include "player/midi_file.h"
#include "player/player_keys.h"
#include "player/song_controls.h"

namespace picktune::player {

using SteadyClock = std::chrono::steady_clock;

// What the rows below the status row show besides the lyrics.
enum class View { Plain, Channels, Help };

// What the keys have asked for while a song plays.
struct KeyEffects {
  bool stop = false;
  int volume_db = 0;
  std::string note;  // what a key did, shown in the status row until note_until
  SteadyClock::time_point note_until{};
  ListenerSettings settings;
  ChannelChoices channels;
  View view = View::Plain;
};

// The song's time at `tick`, at the tempo the listener set.
double shown_seconds(const MidiSong& song, std::uint64_t tick, int tempo_percent);

// What the row shows of the listener's settings: the tempo and key where
// they differ from the song's, and the loop.
std::string settings_note(const ListenerSettings& settings);

// Acts on one key: stop, pause, a seek of 10 or 60 s either way (within the
// song, at the tempo set), the volume, tempo or key a step up or down, the
// channels chosen, muted and soloed, the loop, and what the rows show.
void act_on_key(PlayerKey key, SongControls& controls, const MidiSong& song, KeyEffects& effects);

// Starting the song as the listener set it.
void apply_settings(SongControls& controls, const ListenerSettings& settings);

}  // namespace picktune::player
