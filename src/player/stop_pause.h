// SPDX-License-Identifier: MIT
// The song held while the player is stopped (job control: SIGTSTP, from the
// user's shell or from the menu when the menu itself is stopped). Before the
// player stops, its audio is paused as the Space key pauses it and the audio
// driver is given silence, so nothing of the song sounds on and no cut-off
// block hangs in the audio server; once the player is continued the song
// goes on where it was, or stays paused when the user had paused it.
#pragma once

namespace picktune::player {

class Playback;
class MidiSequencer;

// From now on a stop holds `playback` (which must outlive the program's
// run) as above. Call after the terminal session has installed its stop.
void hold_song_while_stopped(Playback& playback);

// The same for a song played to a MIDI port: the synthesizer is sent its
// notes off and resets before the player stops (MidiSequencer::hold), and
// the keys' thread sends the state again once it is continued.
void hold_song_while_stopped(MidiSequencer& sequencer);

}  // namespace picktune::player
