// SPDX-License-Identifier: MIT
#include "player/event_transform.h"

namespace picktune::player {

// Decides which channels are heard, any solo overriding every mute, and tracks the key each
// sounding note was sent as, so its release goes to that same key.
std::uint16_t audible_channels(std::uint16_t muted, std::uint16_t soloed) {
  return soloed != 0 ? soloed : static_cast<std::uint16_t>(~muted);
}

bool EventTransform::note_released(int channel, int key, ChannelMessage& off) {
  // Holds the key sent plus one, leaving 0 for silent: 61 releases key 60.
  const std::uint8_t sent = sent_as_[channel][key];
  if (sent == 0) return false;
  sent_as_[channel][key] = 0;
  off = ChannelMessage{static_cast<std::uint8_t>(0x80 | channel),
                       static_cast<std::uint8_t>(sent - 1), 64};
  return true;
}

bool EventTransform::sounding(int channel) const {
  for (std::uint8_t sent : sent_as_[channel]) {
    if (sent != 0) return true;
  }
  return false;
}

}  // namespace picktune::player
