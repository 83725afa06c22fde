// SPDX-License-Identifier: MIT
// A song written anew as a Standard MIDI File from the events the reader
// walked: what the synthesizer plays when the file itself would not do (it is
// mended, or in a form the synthesizer's file player does not read). Every
// event is written with its status byte, data bytes as the walk read them,
// but for system exclusive continuations and escapes (F7 events), which that
// file player refuses whole files for.
#pragma once

#include <cstdint>
#include <vector>

#include "player/midi_file.h"

namespace picktune::player {

enum class SongLayout {
  TracksAsRead,  // the song's tracks as they are, in a file of its type (0 or 1)
  OneTrack,      // every event in one track of a type 0 file, in the order they play
};

// The song as a file of beat timing at its ticks per beat, in `layout`.
std::vector<std::uint8_t> playable_song_bytes(const MidiSong& song, SongLayout layout);

}  // namespace picktune::player
