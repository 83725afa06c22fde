// SPDX-License-Identifier: MIT
// The listener's settings: made once in the configuration file
// ($XDG_CONFIG_HOME/picktune/config, by default ~/.config/picktune/config)
// and overridden for one run by the PICKTUNE_* environment variables. The
// menu reads them for its printer, the player for everything else.
//
// The file holds `key = value` lines; blank lines are skipped, and a `#` at
// the start of a line or after a blank begins a comment. Every key is named
// once in a table with its variable and the check of its value. A bad line
// (no `=`, an unknown key, a value its check refuses) is one problem line
// naming the file and the line, and that key keeps its default. A variable
// that is set overrides the file, also when it is empty (which stands for
// the default).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace picktune {

// The starting gain's range, in dB from the synthesizer's own level.
constexpr int kMinGainDb = -40;
constexpr int kMaxGainDb = 20;

struct Setting {
  std::string value;  // empty: the default
  std::string
      source;  // where the value came from ("PICKTUNE_GAIN", "FILE:3"); empty for the default
};

struct Settings {
  Setting soundfont;     // soundfont, PICKTUNE_SOUNDFONT
  Setting audio_driver;  // audio_driver, PICKTUNE_AUDIO_DRIVER
  Setting audio_device;  // audio_device, PICKTUNE_AUDIO_DEVICE
  Setting gain;          // gain, PICKTUNE_GAIN: whole dB, checked
  Setting midi_out;      // midi_out, PICKTUNE_MIDI_OUT: jack:PORT or alsa:CLIENT:PORT
  Setting audio_file;    // audio_file, PICKTUNE_AUDIO_FILE
  Setting printer;       // printer, PICKTUNE_PRINTER
  // One line per bad line of the file or bad variable, ready to print.
  std::vector<std::string> problems;

  // The starting gain in dB (0 by default).
  int gain_db() const;
};

// Looks up an environment variable: its value, or nullptr when it is unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The process's own environment.
const char* process_environment(const char* name);

// The configuration file's path: $XDG_CONFIG_HOME/picktune/config when that
// is an absolute path, else $HOME/.config/picktune/config; empty without HOME.
std::string settings_file_path(const EnvironmentLookup& lookup);

// Takes the lines of `text`, the file `file_name`, into `settings`. `home`
// stands for a leading "~/" in the file's paths.
void read_settings_text(std::string_view text, const std::string& file_name,
                        const std::string& home, Settings& settings);

// Reads the file at `path` into `settings`: a missing file is no problem;
// one that is not a regular file or cannot be read is one problem line.
void read_settings_file(const std::string& path, const std::string& home, Settings& settings);

// The variables that are set override what the file said.
void read_settings_environment(const EnvironmentLookup& lookup, Settings& settings);

// The file, then the environment.
Settings load_settings(const EnvironmentLookup& lookup = process_environment);

// Reads `gain` as whole dB within the range ("6", "+6", "-3 dB") into `db`;
// false, and `db` unchanged, when it is not one.
bool parse_gain_db(std::string_view gain, int& db);

}  // namespace picktune
