// SPDX-License-Identifier: MIT
// How the listener starts a song: at a tempo, in a key, with channels muted
// or soloed, played more than once. Read from PICKTUNE_TEMPO (percent,
// 25-400), PICKTUNE_TRANSPOSE (semitones, -12 to +12), PICKTUNE_MUTE and
// PICKTUNE_SOLO (channels 1-16, separated by commas) and PICKTUNE_LOOP ("on"
// for ever, or the number of times the song plays); the keys change them
// while it plays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace picktune::player {

constexpr int kMinTempoPercent = 25;
constexpr int kMaxTempoPercent = 400;
constexpr int kTempoStepPercent = 5;

struct ListenerSettings {
  int tempo_percent = 100;
  int transpose = 0;
  std::uint16_t muted = 0;
  std::uint16_t soloed = 0;
  int plays = 1;  // 0: for ever
};

// The settings the environment gives (`getenv` looks a name up), or nullopt
// with `error` set to the line naming the variable that is wrong.
std::optional<ListenerSettings> read_listener_settings(char* (*getenv)(const char*),
                                                       std::string& error);

}  // namespace picktune::player
