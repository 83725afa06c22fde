// SPDX-License-Identifier: MIT
#include "player/channel_state.h"

#include <algorithm>

namespace picktune::player {

// Tracks each channel's state from the messages sent, on top of a table holding the velocity every
// key sounds at, 0 for a silent one. Each change to that table is followed by a recount, so the
// note count and the loudest velocity are derived from it. The level multiplies three 0-127 values
// as fractions: velocity 127 at volume 100 and expression 127 gives about 0.79.
double channel_level(const ChannelState& channel, int velocity) {
  return velocity / 127.0 * channel.volume / 127.0 * channel.expression / 127.0;
}

void ChannelStates::recount(int channel) {
  ChannelState& state = channels_[channel];
  state.notes = 0;
  state.loudest = 0;
  for (std::uint8_t velocity : velocities_[channel]) {
    if (velocity == 0) continue;
    ++state.notes;
    state.loudest = std::max<int>(state.loudest, velocity);
  }
}

void ChannelStates::note(const ChannelMessage& message) {
  const int channel = message.channel();
  ChannelState& state = channels_[channel];
  state.used = true;
  switch (message.kind()) {
    case 0x90:
      if (message.data2 > 0) {
        // A key struck again while it sounds overwrites its entry, so it stays one note and one
        // note off ends it.
        velocities_[channel][message.data1] = message.data2;
        ++state.struck;
        state.last_velocity = message.data2;
        recount(channel);
        break;
      }
      // In MIDI a note on with velocity 0 is a note off.
      [[fallthrough]];
    case 0x80:
      velocities_[channel][message.data1] = 0;
      recount(channel);
      break;
    case 0xB0:
      if (message.data1 == 0) state.bank = message.data2;
      if (message.data1 == 7) state.volume = message.data2;
      if (message.data1 == 11) state.expression = message.data2;
      if (message.data1 == 121) state.expression = 127;    // reset all controllers
      if (message.data1 == 120 || message.data1 == 123) {  // all sound or notes off
        velocities_[channel].fill(0);
        recount(channel);
      }
      break;
    case 0xC0:
      state.program = message.data1;
      break;
    default:
      break;
  }
}

void ChannelStates::silence(bool controllers) {
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    // The struck count is left alone: LevelMeters::update takes any change in it for a new note.
    velocities_[channel].fill(0);
    recount(channel);
    if (controllers) {
      channels_[channel].volume = 100;
      channels_[channel].expression = 127;
      channels_[channel].program = 0;
      channels_[channel].bank = 0;
    }
  }
}

}  // namespace picktune::player
