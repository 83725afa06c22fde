// SPDX-License-Identifier: MIT
// The rows the player shows below its status row on request: the channel
// view (the 16 channels, each with its General MIDI program or drum kit, a
// level bar, and whether it is muted or soloed) and the key help. Text
// functions: each row exactly `width` columns, in the locale's character
// set; the bars are drawn with the block characters of a UTF-8 locale, in
// ASCII otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/channel_state.h"

namespace picktune::player {

// What the listener has set on the channels.
struct ChannelChoices {
  int selected = 0;         // the channel Tab and Shift-Tab move to, 0-15
  std::uint16_t muted = 0;  // one bit per channel
  std::uint16_t soloed = 0;
};

// The bars' levels as they move: a bar jumps up to a note struck and falls
// back slowly to the level of the notes still sounding.
class LevelMeters {
 public:
  // The levels (0.0-1.0) after `channels`, one frame after the last call.
  const std::array<double, kMidiChannels>& update(
      const std::array<ChannelState, kMidiChannels>& channels);

 private:
  std::array<double, kMidiChannels> levels_{};
  std::array<std::uint32_t, kMidiChannels> struck_{};
};

// The channel view: a heading row and one row per channel.
std::vector<std::string> channel_view_rows(const std::array<ChannelState, kMidiChannels>& channels,
                                           const std::array<double, kMidiChannels>& levels,
                                           const ChannelChoices& choices, bool utf8,
                                           std::size_t width);

// Every key of the player, a row each pair.
std::vector<std::string> key_help_rows(std::size_t width);

// True when the locale's character set (LC_CTYPE) is UTF-8.
bool locale_is_utf8();

}  // namespace picktune::player
