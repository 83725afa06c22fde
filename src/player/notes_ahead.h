// SPDX-License-Identifier: MIT
// What the last notes of a song add to the output, for the end rule
// (player/song_end.h): a song that closes on a note of velocity 1 on the
// drums, or fades its channels out with their volume and still strikes a
// few notes there, has fallen silent before its last note on.
//
// Each note on is first bounded by its velocity and its channel's volume
// and expression (the General MIDI curves, each in the square of its value,
// under the loudest note a soundfont gives at full scale); one that may be
// heard by that bound is rendered on its own, in the channel's state at its
// tick, in a second synthesizer that borrows the player's soundfont (no
// reverb or chorus, so it is quick), and judged by its peak. The walk goes
// back from the song's last note on to the last one heard.
#pragma once

#include <fluidsynth/types.h>

#include <vector>

#include "player/midi_file.h"
#include "player/song_end.h"

namespace picktune::player {

// The most a note on of `velocity` can add on a channel at `volume` and
// `expression`, as a peak at the starting gain.
float note_bound(int velocity, int volume, int expression);

// The note ons of `song` (its events in play order) from the last one heard
// to its end, each with what it
// adds to the output (notes judged by their bound alone carry the bound).
// `synth` is the player's synthesizer with its one soundfont loaded; it is
// left as it was. Empty for a song without notes.
std::vector<NoteAhead> last_notes_heard(const MidiSong& song, fluid_synth_t* synth,
                                        double sample_rate, float start_gain);

}  // namespace picktune::player
