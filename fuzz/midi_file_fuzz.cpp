// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the player's MIDI file reader. Besides never
// crashing or hanging, it must refuse with a reason or accept a song whose
// facts hold: type 0, 1 or 2, at least one track, a tick rate, a title no
// longer than the file as UTF-8, events in time order within the song whose
// data lies in the song, and a length by the tempo map that is finite, not
// negative, and grows with the tick; a song it mended reads back whole, with
// nothing left to mend and the same notes and length.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "player/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace picktune::player;
  const MidiReadResult result = read_midi(std::span<const std::uint8_t>(data, size));
  if (!result.song) {
    if (result.error.empty()) std::abort();
    return 0;
  }
  const MidiSong& song = *result.song;
  if (song.format < 0 || song.format > 2) std::abort();
  if (song.track_count < 1 || song.ticks_per_quarter < 1) std::abort();
  if (song.title.size() > 3 * size)
    std::abort();  // a Windows-1252 byte is 3 bytes of UTF-8 at most
  std::uint64_t event_tick = 0;
  for (const MidiEvent& event : song.events) {
    if (event.tick < event_tick || event.tick > song.end_tick || event.track >= song.track_count) {
      std::abort();
    }
    if (std::size_t{event.data_at} + event.data_length > song.event_data.size()) std::abort();
    if (event.channel_message() && (event.data1 > 127 || event.data2 > 127)) std::abort();
    event_tick = event.tick;
  }
  for (const TempoChange& change : song.tempo.changes()) {
    if (change.tick > song.end_tick || change.us_per_quarter == 0) std::abort();
  }
  double previous = 0;
  for (const std::uint64_t tick :
       {std::uint64_t{0}, song.end_tick / 3, song.end_tick / 2, song.end_tick}) {
    const double seconds = song.tempo.seconds_at(tick);
    if (!std::isfinite(seconds) || seconds < previous) std::abort();
    previous = seconds;
  }
  if (song.length_seconds() != previous) std::abort();
  if (!song.playable.empty()) {
    const MidiReadResult again = read_midi(song.playable);
    if (!again.song || !again.song->playable.empty()) std::abort();
    if (again.song->end_tick != song.end_tick || again.song->note_count != song.note_count ||
        again.song->last_note_tick != song.last_note_tick ||
        again.song->length_seconds() != song.length_seconds()) {
      std::abort();
    }
    if (again.song->track_count > kMaxSynthTracks) std::abort();
  }
  return 0;
}
