// SPDX-License-Identifier: MIT
// A channel message handed to the synthesizer: the one translation of MIDI's
// status bytes into libfluidsynth's calls, for the song's notes, the state a
// seek sends and the last notes judged on a second synthesizer.
#pragma once

#include <fluidsynth.h>

#include <cstdint>

namespace picktune::player {

// Sends the channel message `status data1 data2` (note off to pitch bend) to
// `synth`; any other status byte sends nothing. A note on of velocity 0 is a
// note off, as libfluidsynth takes it.
void send_channel_message(fluid_synth_t* synth, std::uint8_t status, int data1, int data2);

}  // namespace picktune::player
