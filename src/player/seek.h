// SPDX-License-Identifier: MIT
// Seeking in a song: where a jump lands (a time turned into the song's ticks
// by its tempo map, kept within the song), and the events that set the
// synthesizer's state in force there, to be sent before the music resumes.
// Both come from the reader's one walk of the song (midi_file).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/midi_file.h"

namespace picktune::player {

// The tick `seconds` into `song`: 0 for a time before the start, the song's
// end tick for a time at or past its end.
std::uint64_t tick_at_seconds(const MidiSong& song, double seconds);

// A channel message other than a note, or a system exclusive message.
struct StateEvent {
  std::uint8_t status = 0;  // 0xA0-0xEF with the channel, or 0xF0
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::vector<std::uint8_t> sysex;  // after 0xF0, without the closing 0xF7
};

// The events of `song` up to and including `tick` that set state (programs,
// controllers, pitch bends, pressures, system exclusive messages), in the
// order they play.
std::vector<StateEvent> state_events_until(const MidiSong& song, std::uint64_t tick);

// The same for the Standard MIDI File `bytes` as the reader reads it; none
// for a file it refuses.
std::vector<StateEvent> state_events_until(std::span<const std::uint8_t> bytes, std::uint64_t tick);

}  // namespace picktune::player
