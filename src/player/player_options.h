// SPDX-License-Identifier: MIT
// The player's command line. Started as `play` (the DOS command the menu's
// interpreter runs) it takes exactly one song name, as the menu lists it,
// and no options, so nothing a listener types can act as one. Started as
// picktune-play it takes one or more MIDI files and the options a
// fluidsynth user expects; they override the settings of the file and the
// environment for this run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "system/settings.h"

namespace picktune::player {

struct PlayerOptions {
  bool dos_command = false;  // started as `play`
  std::vector<std::string> songs;
  std::optional<std::string> wav;        // -o FILE.wav
  std::optional<std::string> gain;       // -g DB
  std::optional<std::string> driver;     // -a DRIVER
  std::optional<std::string> device;     // -d DEVICE
  std::optional<std::string> soundfont;  // -f SOUNDFONT
  std::optional<std::string> midi_out;   // -m PORT
  bool help = false;
  bool version = false;
  std::string error;  // a usage error (without the program's name), when not empty
};

// The usage text of picktune-play, and of play.
extern const char* const kPlayerUsage;
extern const char* const kPlayUsage;

// Reads the command line; argv[0]'s last part decides which form it has.
PlayerOptions parse_player_options(int argc, char** argv);

// The options given override `settings`.
void apply_player_options(const PlayerOptions& options, Settings& settings);

// `message` of the synthesizer, which names the audio driver and device by
// their variables, naming them as `settings` got them (an option, a line of
// the settings file).
std::string named_as_given(std::string message, const Settings& settings);

}  // namespace picktune::player
