// SPDX-License-Identifier: MIT
// The keys the player answers while a song plays, decoded from the bytes of
// a terminal in raw mode: Esc, Q (either case) and Ctrl-C stop, Space pauses
// and resumes, Left and Right seek 10 s back and forward, Down and Up 60 s
// (in either cursor key mode, with or without modifiers), `+` and `-` change
// the volume; `<` and `>` (or `,` and `.`) the tempo, `[` and `]` the key;
// Tab and Shift-Tab choose a channel, M mutes it, S solos it, U lets every
// channel be heard again; L loops, C shows the channels, ? or H the keys
// (letters in either case). Everything else is ignored, including the escape sequences of
// other keys, which also begin with the Esc byte: a lone Esc is only taken
// as the Esc key when no further byte follows within kEscapeWaitMs.
#pragma once

#include <string_view>
#include <vector>

#include "system/escape_wait.h"

namespace picktune::player {

enum class PlayerKey {
  Stop,
  Pause,
  Back10,
  Forward10,
  Back60,
  Forward60,
  Louder,
  Softer,
  Slower,
  Faster,
  KeyDown,
  KeyUp,
  NextChannel,
  PreviousChannel,
  Mute,
  Solo,
  HearAll,
  Loop,
  ChannelView,
  Help,
};

class PlayerKeyDecoder {
 public:
  // Decodes `bytes`, appending the keys they complete.
  void feed(std::string_view bytes, std::vector<PlayerKey>& keys);
  // The escape wait passed with no byte: a pending Esc is the Esc key.
  void wait_passed(std::vector<PlayerKey>& keys);
  // True while an Esc byte waits for what may follow it.
  bool escape_pending() const { return state_ == State::Escape; }

 private:
  enum class State { Ground, Escape, ControlSequence, SingleShift };
  State state_ = State::Ground;
  void cursor_key(char final, std::vector<PlayerKey>& keys);
};

}  // namespace picktune::player
