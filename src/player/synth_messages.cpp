// SPDX-License-Identifier: MIT
#include "player/synth_messages.h"

namespace picktune::player {

// The low four bits of `status` are the channel and the high four choose the libfluidsynth call,
// whose result is dropped: 0x93 is a note on for channel 3.
void send_channel_message(fluid_synth_t* synth, std::uint8_t status, int data1, int data2) {
  const int channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(synth, channel, data1);
      break;
    case 0x90:
      fluid_synth_noteon(synth, channel, data1, data2);
      break;
    case 0xA0:
      fluid_synth_key_pressure(synth, channel, data1, data2);
      break;
    case 0xB0:
      fluid_synth_cc(synth, channel, data1, data2);
      break;
    case 0xC0:
      fluid_synth_program_change(synth, channel, data1);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(synth, channel, data1);
      break;
    case 0xE0:
      // `data1` gives the low seven bits, `data2` the high seven: 0 and 64 make 8192, the centre.
      fluid_synth_pitch_bend(synth, channel, data1 | data2 << 7);
      break;
    default:
      break;
  }
}

}  // namespace picktune::player
