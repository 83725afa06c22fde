// SPDX-License-Identifier: MIT
#include "player/seek.h"

#include <algorithm>

namespace picktune::player {

// Turns a time into a tick held within the song, and collects in one forward walk the non-note
// events up to a tick, the byte overload parsing the file first and then taking the same walk.
std::uint64_t tick_at_seconds(const MidiSong& song, double seconds) {
  if (!(seconds > 0) || song.ticks_per_quarter <= 0) return 0;
  if (seconds >= song.length_seconds()) return song.end_tick;
  return std::min(song.tempo.tick_at(seconds), song.end_tick);
}

std::vector<StateEvent> state_events_until(const MidiSong& song, std::uint64_t tick) {
  std::vector<StateEvent> state;
  for (const MidiEvent& e : song.events) {
    // Stopping here relies on the events being in tick order.
    if (e.tick > tick) break;
    const std::uint8_t kind = e.status & 0xF0;
    // Masking drops the channel, so 0x93 gives 0x90, a note on, and is left out: replaying it
    // would sound old notes.
    if (e.channel_message() && kind != 0x80 && kind != 0x90) {
      state.push_back(StateEvent{e.status, e.data1, e.data2, {}});
    } else if (e.status == kSysEx) {
      const auto data = song.data_of(e);
      StateEvent event{kSysEx, 0, 0, {data.begin(), data.end()}};
      if (!event.sysex.empty() && event.sysex.back() == kSysExContinued) event.sysex.pop_back();
      state.push_back(std::move(event));
    }
  }
  return state;
}

std::vector<StateEvent> state_events_until(std::span<const std::uint8_t> bytes,
                                           std::uint64_t tick) {
  const MidiReadResult read = read_midi(bytes);
  return read.song ? state_events_until(*read.song, tick) : std::vector<StateEvent>{};
}

}  // namespace picktune::player
