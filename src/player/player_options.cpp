// SPDX-License-Identifier: MIT
#include "player/player_options.h"

#include <string_view>

namespace picktune::player {

// Reads the command line into PlayerOptions, lays the options given over the Settings, and rewords
// messages to match where a setting came from. The program's name picks the grammar: play takes
// one bare song name, any other name goes through parse_command and its option table. Parsing
// reports trouble only through the error field, so a caller has to look there before using the
// rest. The option letter that apply_player_options stores as a setting's source is what
// named_as_given later shows in place of the variable.
const char* const kPlayerUsage =
    "Usage: picktune-play [OPTION]... FILE.mid...\n"
    "Plays MIDI files one after another through a General MIDI soundfont.\n"
    "Space pauses, Esc or Q stops, arrows seek, + and - set the volume.\n"
    "\n"
    "  -o, --output FILE.wav      write the song into a WAV file instead of playing it\n"
    "  -g, --gain DB              the starting gain in whole dB, -40 to +20 (default 0)\n"
    "  -a, --audio-driver DRIVER  pulseaudio, alsa, jack, sdl2, oss ...\n"
    "  -d, --audio-device DEVICE  the device, sink or JACK server for that driver\n"
    "  -f, --soundfont FILE.sf2   the General MIDI soundfont to play with\n"
    "  -m, --midi-out PORT        send the song to jack:PORT or alsa:CLIENT:PORT\n"
    "  -h, --help                 print this text and exit\n"
    "  -V, --version              print the version and exit\n"
    "\n"
    "Settings made once go into $XDG_CONFIG_HOME/picktune/config\n"
    "(~/.config/picktune/config); the PICKTUNE_* variables override them, and\n"
    "the options override both.\n";

const char* const kPlayUsage = "Usage: play SONG.mid (one song name, as the menu lists it)";

namespace {

struct ValueOption {
  char letter;
  const char* name;
  // A pointer to member, so one assignment in parse_command can fill whichever field the matched
  // row names.
  std::optional<std::string> PlayerOptions::*member;
};

// Each option that takes a value needs a row here, and a line in apply_player_options to reach the
// settings.
constexpr ValueOption kValueOptions[] = {
    {'o', "output", &PlayerOptions::wav},          {'g', "gain", &PlayerOptions::gain},
    {'a', "audio-driver", &PlayerOptions::driver}, {'d', "audio-device", &PlayerOptions::device},
    {'f', "soundfont", &PlayerOptions::soundfont}, {'m', "midi-out", &PlayerOptions::midi_out},
};

const ValueOption* by_letter(char letter) {
  for (const ValueOption& option : kValueOptions) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

const ValueOption* by_name(std::string_view name) {
  for (const ValueOption& option : kValueOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Reads the options and the files of picktune-play's command line.
void parse_command(int argc, char** argv, PlayerOptions& options) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument or a lone "-" is too short for an option and counts as a song, as does
    // everything after "--".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      options.songs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const ValueOption* option = nullptr;
    std::optional<std::string> value;
    if (arg.starts_with("--")) {
      std::string_view name = arg.substr(2);
      const std::size_t equals = name.find('=');
      // Splits at the first '=' only: "--output=a=b.wav" gives the name "output" and the value
      // "a=b.wav". "--output=" gives an empty value, which still counts as given, so the next
      // argument is not taken.
      if (equals != std::string_view::npos) {
        value = std::string(name.substr(equals + 1));
        name = name.substr(0, equals);
      }
      if (name == "help" || name == "version") {
        (name == "help" ? options.help : options.version) = true;
        continue;
      }
      option = by_name(name);
      if (option == nullptr) {
        options.error = "unknown option '" + std::string(arg) + "'";
        return;
      }
    } else {
      if (arg == "-h" || arg == "-V") {
        (arg == "-h" ? options.help : options.version) = true;
        continue;
      }
      option = by_letter(arg[1]);
      if (option == nullptr) {
        options.error = "unknown option '" + std::string(arg) + "'";
        return;
      }
      // The rest of a short option is its value as it stands: "-g-3" gives "-3".
      if (arg.size() > 2) value = std::string(arg.substr(2));
    }
    if (!value) {
      if (i + 1 >= argc) {
        options.error = "option '" + std::string(arg) + "' needs a value";
        return;
      }
      // Taken even when it begins with '-', so that "-g -3" can set a negative gain. The increment
      // keeps the loop from reading the value again as a song.
      value = argv[++i];
    }
    // An option given twice keeps its last value.
    options.*(option->member) = *value;
  }
  // Help and version need no song, so the checks below are skipped; an unknown option or a lacking
  // value has already returned with its error.
  if (options.help || options.version) return;
  if (options.songs.empty()) {
    options.error = "no MIDI file given";
  } else if (options.wav && options.songs.size() > 1) {
    // The number in db serves this check only; the gain stays text in the options.
    options.error = "-o writes one song: give one MIDI file";
  } else if (int db = 0; options.gain && !parse_gain_db(*options.gain, db)) {
    options.error = "-g takes the gain in whole dB, from " + std::to_string(kMinGainDb) + " to +" +
                    std::to_string(kMaxGainDb) + " (not '" + *options.gain + "')";
  }
}

}  // namespace

PlayerOptions parse_player_options(int argc, char** argv) {
  PlayerOptions options;
  const std::string_view program = argc > 0 ? argv[0] : "";
  const std::size_t slash = program.rfind('/');
  // Only the part after the last slash counts: "/usr/bin/play" and "play" both choose the one-song
  // form. With argc 0 the name is empty and the option form is used.
  options.dos_command =
      (slash == std::string_view::npos ? program : program.substr(slash + 1)) == "play";
  if (!options.dos_command) {
    parse_command(argc, argv, options);
  } else if (argc != 2) {
    options.error = kPlayUsage;
  } else {
    // Not looked at for options, so "play -h" asks for a song named "-h".
    options.songs.emplace_back(argv[1]);
  }
  return options;
}

void apply_player_options(const PlayerOptions& options, Settings& settings) {
  const auto take = [](const std::optional<std::string>& value, const char* option,
                       Setting& setting) {
    // An option not given leaves the setting and its source untouched.
    if (value) setting = {*value, option};
  };
  take(options.wav, "-o", settings.audio_file);
  take(options.gain, "-g", settings.gain);
  take(options.driver, "-a", settings.audio_driver);
  take(options.device, "-d", settings.audio_device);
  take(options.soundfont, "-f", settings.soundfont);
  take(options.midi_out, "-m", settings.midi_out);
}

std::string named_as_given(std::string message, const Settings& settings) {
  const auto rename = [&message](const std::string& variable, const Setting& setting,
                                 const char* key) {
    // A source equal to the variable means the message already names it rightly; an empty source
    // offers no better name.
    if (setting.source == variable || setting.source.empty()) return;
    const std::string from = variable + "=";
    const std::size_t at = message.find(from);
    if (at == std::string::npos) return;
    // With source "-a", "PICKTUNE_AUDIO_DRIVER=foo is no audio driver" becomes "-a foo is no audio
    // driver". Any other source is put in front of the message, and the variable becomes
    // "audio_driver = foo".
    if (setting.source.starts_with("-")) {
      message.replace(at, from.size(), setting.source + " ");
    } else {
      message.replace(at, from.size(), std::string(key) + " = ");
      message = setting.source + ": " + message;
    }
  };
  rename("PICKTUNE_AUDIO_DRIVER", settings.audio_driver, "audio_driver");
  rename("PICKTUNE_AUDIO_DEVICE", settings.audio_device, "audio_device");
  return message;
}

}  // namespace picktune::player
