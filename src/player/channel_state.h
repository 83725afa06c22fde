// SPDX-License-Identifier: MIT
// What the channel view shows of each of the 16 channels, kept from the
// messages the synthesizer is sent: the program (and bank), the volume and
// expression controllers, the notes sounding and their velocities, and a
// count of the notes struck, so a note too short to be seen between two
// frames of the view still lights its bar.
#pragma once

#include <array>
#include <cstdint>

#include "player/event_transform.h"

namespace picktune::player {

struct ChannelState {
  int program = 0;           // 0-127
  int bank = 0;              // bank select, controller 0
  int volume = 100;          // controller 7
  int expression = 127;      // controller 11
  int notes = 0;             // notes sounding
  int loudest = 0;           // the highest velocity among them
  std::uint32_t struck = 0;  // note ons since the start
  int last_velocity = 0;     // of the latest note on
  bool used = false;         // the channel has had a message
};

// The level a bar shows, 0.0-1.0: `velocity` scaled by the channel's volume
// and expression.
double channel_level(const ChannelState& channel, int velocity);

class ChannelStates {
 public:
  // Keeps what `message` changes.
  void note(const ChannelMessage& message);
  // Every note released (the synthesizer silenced); with `controllers`, the
  // controllers back at their starting values too.
  void silence(bool controllers);

  const std::array<ChannelState, kMidiChannels>& channels() const { return channels_; }

 private:
  void recount(int channel);

  std::array<ChannelState, kMidiChannels> channels_{};
  std::array<std::array<std::uint8_t, 128>, kMidiChannels> velocities_{};
};

}  // namespace picktune::player
