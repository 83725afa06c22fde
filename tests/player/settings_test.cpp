// SPDX-License-Identifier: MIT
// The listener's settings: the lines of the file, the environment over the
// file, the options of picktune-play over both, and the file's own troubles.
#include "system/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "player/player_fixtures.h"
#include "player/player_options.h"

namespace picktune::test {
namespace {

// The lambda holds its own copy of the map, so a map written in braces at the call may end while
// the lookup lives on. The pointers it hands out point into that copy and are good only as long as
// the lambda that gave them. An absent name gives a null pointer, a name set to "" gives an empty
// string, and the precedence test needs that difference.
EnvironmentLookup lookup_in(const std::map<std::string, std::string>& variables) {
  return [variables](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
}

// A row gives one line of settings text, the setting to look at, the text kept there and the
// expected problem. The loop puts the line third in a small file, after a comment line and a blank
// one, so the line number 3 also proves that such lines are counted.
TEST(SettingsFile, EachKindOfLine) {
  struct Case {
    const char* line;
    // A pointer to member lets one loop check different settings without a branch for each key.
    Setting Settings::*key;  // the key to look at
    // The value is the text as written, not a number: "+20" keeps its sign and "-3 dB" its unit,
    // while blanks around it and a trailing comment are gone.
    const char* value;       // its value afterwards
    // Looked for as a substring, so a row may give just the start of a long message.
    const char* problem;     // part of the one problem line, or "" for none
  };
  // Kept for the check after the table, as this path comes from a constant and needs a file that
  // can be read.
  const std::string font = kTestSoundfont;
  // clang-format off
  const Case cases[] = {
      {"gain = 6",                      &Settings::gain,         "6",   ""},
      {"  gain=-3 dB  ",                &Settings::gain,         "-3 dB", ""},
      {"gain = +20",                    &Settings::gain,         "+20", ""},
      {"gain = 21",                     &Settings::gain,         "",    "gain: \"21\" is not a whole number of dB from -40 to +20; the default is used."},
      {"gain = 0.5",                    &Settings::gain,         "",    "gain: \"0.5\" is not a whole number"},
      {"gain = loud",                   &Settings::gain,         "",    "gain: \"loud\""},
      {"gain = 6   # a bit louder",     &Settings::gain,         "6",   ""},
      {"gain =",                        &Settings::gain,         "",    ""},
      {"# gain = 6",                    &Settings::gain,         "",    ""},
      {"   ",                           &Settings::gain,         "",    ""},
      {"",                              &Settings::gain,         "",    ""},
      {"gain 6",                        &Settings::gain,         "",    "\"gain 6\" is not a key = value line; it is left out."},
      {"volume = 6",                    &Settings::gain,         "",    "unknown key \"volume\" (the keys are soundfont, audio_driver"},
      {"Gain = 6",                      &Settings::gain,         "",    "unknown key \"Gain\""},
      {"audio_driver = jack",           &Settings::audio_driver, "jack", ""},
      {"audio_driver = Pulse Audio",    &Settings::audio_driver, "",    "audio_driver: \"Pulse Audio\" is not the name of an audio driver"},
      {"audio_device = hw:1,0",         &Settings::audio_device, "hw:1,0", ""},
      {"midi_out = jack:synth in",      &Settings::midi_out,     "jack:synth in", ""},
      {"midi_out = alsa:128:0",         &Settings::midi_out,     "alsa:128:0", ""},
      {"midi_out = alsa:128",           &Settings::midi_out,     "",    "midi_out: \"alsa:128\" is not a MIDI port (jack:PORT or alsa:CLIENT:PORT)"},
      {"midi_out = jack:",              &Settings::midi_out,     "",    "midi_out: \"jack:\""},
      {"soundfont = sf2/x.sf2",         &Settings::soundfont,    "",    "soundfont: \"sf2/x.sf2\" is not an absolute path"},
      {"soundfont = /nonexistent.sf2",  &Settings::soundfont,    "",    "soundfont: \"/nonexistent.sf2\" is not a soundfont file that can be read"},
      {"audio_file = ~/out.wav",        &Settings::audio_file,   "/home/listener/out.wav", ""},
      {"audio_file = \"a #1.wav\"",     &Settings::audio_file,   "a #1.wav", ""},
      {"printer = |lpr -P desk",        &Settings::printer,      "|lpr -P desk", ""},
      {"printer = ~/print.txt",         &Settings::printer,      "/home/listener/print.txt", ""},
      {"gain = \x1b[2J",                &Settings::gain,         "",    "gain: \"?[2J\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new object for each row, or the problems and values of earlier rows would be counted
    // again.
    Settings settings;
    read_settings_text(std::string("# settings\n\n") + c.line + "\n", "/cfg", "/home/listener",
                       settings);
    // Nothing set the key before, so a refused line and an empty value both leave "" here.
    EXPECT_EQ((settings.*(c.key)).value, c.value) << c.line;
    if (*c.problem == '\0') {
      // The streamed message is evaluated only when the check fails, so front() is not called on
      // an empty list.
      EXPECT_TRUE(settings.problems.empty()) << c.line << ": " << settings.problems.front();
      // Rows that leave the value empty, such as "gain =" or a comment, say nothing about the
      // source.
      if (*c.value != '\0') {
        EXPECT_EQ((settings.*(c.key)).source, "/cfg:3") << c.line;
      }
    } else {
      // ASSERT leaves the test at once, which keeps the two lines below from reading an element
      // that is not there.
      ASSERT_EQ(settings.problems.size(), 1u) << c.line;
      // rfind with position 0 can match only at the start, so this is a test for the prefix, and a
      // failure does not search the whole text.
      EXPECT_EQ(settings.problems[0].rfind("/cfg:3: ", 0), 0u) << settings.problems[0];
      EXPECT_NE(settings.problems[0].find(c.problem), std::string::npos) << settings.problems[0];
    }
  }

  Settings font_settings;
  // The text has no newline at its end: a last line without one counts too.
  read_settings_text("soundfont = " + font, "/cfg", "", font_settings);
  EXPECT_EQ(font_settings.soundfont.value, font);
}

TEST(SettingsFile, ABadLineSetsItsKeyBackToTheDefaultAndTheOthersStand) {
  Settings settings;
  // The third line is bad and ends in CR LF among lines that end in LF. The good gain on the first
  // line must not survive it: the value goes from "6" to "", not back to "6".
  read_settings_text("gain = 6\naudio_driver = alsa\ngain = loud\r\naudio_device = hw:1\n", "/c",
                     "", settings);
  EXPECT_EQ(settings.gain.value, "");
  // An empty value reads as 0 dB, the default gain.
  EXPECT_EQ(settings.gain_db(), 0);
  EXPECT_EQ(settings.audio_driver.value, "alsa");
  EXPECT_EQ(settings.audio_device.value, "hw:1");
  ASSERT_EQ(settings.problems.size(), 1u);
  EXPECT_EQ(settings.problems[0].rfind("/c:3: gain: ", 0), 0u) << settings.problems[0];
}

TEST(SettingsPrecedence, TheEnvironmentOverridesTheFileAndTheOptionsOverrideBoth) {
  TempFolder config;
  // XDG_CONFIG_HOME will name the temporary folder itself; the loader adds "picktune/config" to
  // it.
  std::filesystem::create_directories(config / "picktune");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before load_settings reads it.
  std::ofstream(config / "picktune/config")
      << "gain = 6\naudio_driver = alsa\naudio_file = /tmp/file.wav\nmidi_out = jack:synth\n";
  const std::string file = (config / "picktune/config").string();

  // Only the variables in the map are seen through this lookup, so a PICKTUNE_GAIN set in the
  // tester's shell does not change the result.
  Settings from_file = load_settings(lookup_in({{"XDG_CONFIG_HOME", config.path().string()}}));
  EXPECT_TRUE(from_file.problems.empty());
  EXPECT_EQ(from_file.gain_db(), 6);
  EXPECT_EQ(from_file.gain.source, file + ":1");

  // A variable that is set wins, also when empty (the default); a bad one
  // is left out, with a problem line, and the file's value stands.
  Settings overridden = load_settings(lookup_in({{"XDG_CONFIG_HOME", config.path().string()},
                                                 {"PICKTUNE_GAIN", "-3"},
                                                 {"PICKTUNE_AUDIO_FILE", ""},
                                                 {"PICKTUNE_AUDIO_DRIVER", "jack"}}));
  EXPECT_EQ(overridden.gain_db(), -3);
  // The source of a value from the environment is the bare variable name, where one from the file
  // has the path and a line number.
  EXPECT_EQ(overridden.gain.source, "PICKTUNE_GAIN");
  EXPECT_EQ(overridden.audio_file.value, "");
  EXPECT_EQ(overridden.audio_driver.value, "jack");
  // No variable is given for this key, so the file's value comes through.
  EXPECT_EQ(overridden.midi_out.value, "jack:synth");
  EXPECT_TRUE(overridden.problems.empty());

  Settings bad_variable = load_settings(
      lookup_in({{"XDG_CONFIG_HOME", config.path().string()}, {"PICKTUNE_GAIN", "11 dBFS"}}));
  // Unlike a bad line in the file, which sets its key back to the default, a bad variable leaves
  // what was there: 6, not 0.
  EXPECT_EQ(bad_variable.gain_db(), 6);
  ASSERT_EQ(bad_variable.problems.size(), 1u);
  EXPECT_EQ(bad_variable.problems[0].rfind("PICKTUNE_GAIN: \"11 dBFS\" is not a whole number", 0),
            0u)
      << bad_variable.problems[0];

  // Both ways to give a value are here: as the next argument and after "=". "-12" begins with a
  // dash and must still be taken as the value of -g.
  std::vector<std::string> args = {"picktune-play",        "-g",      "-12", "-a", "pulseaudio",
                                   "--midi-out=alsa:20:0", "song.mid"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not grow or change while argv is in
  // use.
  for (std::string& arg : args) argv.push_back(arg.data());
  const player::PlayerOptions options =
      player::parse_player_options(static_cast<int>(argv.size()), argv.data());
  ASSERT_EQ(options.error, "");
  // The options go on top of settings that already hold file and environment, so the gain has gone
  // from 6 to -3 and now to -12.
  player::apply_player_options(options, overridden);
  EXPECT_EQ(overridden.gain_db(), -12);
  EXPECT_EQ(overridden.gain.source, "-g");
  EXPECT_EQ(overridden.audio_driver.value, "pulseaudio");
  EXPECT_EQ(overridden.midi_out.value, "alsa:20:0");
  // No option names the audio file, so the empty value from the environment stays and the file's
  // /tmp/file.wav does not come back.
  EXPECT_EQ(overridden.audio_file.value, "");
}

// The example the package installs: every setting in it, once its comment
// signs are taken away, is a good line.
TEST(SettingsFile, TheExampleFileHoldsGoodLinesOnly) {
  auto example = read_file(std::filesystem::path(PICKTUNE_TEST_SOURCE_DIR) / "docs/config.example");
  ASSERT_TRUE(example);
  Settings commented;
  read_settings_text(*example, "example", "/home/listener", commented);
  EXPECT_TRUE(commented.problems.empty());
  // As installed, the example changes nothing: its gain line is still a comment.
  EXPECT_EQ(commented.gain.value, "");

  std::string settings_lines;
  int count = 0;
  std::stringstream lines(*example);
  for (std::string line; std::getline(lines, line);) {
    // A commented setting is told from prose by the " = " in it, so a sentence in the example that
    // holds " = " would be taken for a setting and counted.
    if (!line.starts_with("#") || line.find(" = ") == std::string::npos) continue;
    // A soundfont that cannot be read is a problem, and the example's path need not exist on this
    // machine, so the test font takes its place.
    if (line.starts_with("#soundfont")) line = std::string("#soundfont = ") + kTestSoundfont;
    settings_lines += line.substr(1) + "\n";
    ++count;
  }
  // Without the count, a filter that matched nothing would pass with an empty text. It has to
  // change when a setting is added to the example or taken out.
  EXPECT_EQ(count, 7);
  Settings uncommented;
  read_settings_text(settings_lines, "example", "/home/listener", uncommented);
  EXPECT_TRUE(uncommented.problems.empty()) << uncommented.problems.front();
  // The example's own gain shows that the uncommented lines really took effect.
  EXPECT_EQ(uncommented.gain_db(), 12);
}

TEST(SettingsFile, ItsPlaceFollowsXdgConfigHomeElseHome) {
  EXPECT_EQ(settings_file_path(lookup_in({{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}})),
            "/x/picktune/config");
  // A relative XDG_CONFIG_HOME is not one.
  EXPECT_EQ(settings_file_path(lookup_in({{"XDG_CONFIG_HOME", "x"}, {"HOME", "/h"}})),
            "/h/.config/picktune/config");
  // With neither variable set there is no place to look, and the path is empty.
  EXPECT_EQ(settings_file_path(lookup_in({})), "");
}

TEST(SettingsFile, AMissingFileIsNoProblemAndOneThatIsNoFileIsOneLine) {
  TempFolder folder;
  Settings missing;
  // The folder exists but no "config" was made in it; that is the usual state of a listener
  // without settings.
  read_settings_file((folder / "config").string(), "", missing);
  EXPECT_TRUE(missing.problems.empty());

  std::filesystem::create_directory(folder / "a folder");
  // Opening a FIFO to read normally blocks until a writer comes, and none does here, so a reader
  // that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo((folder / "a fifo").c_str(), 0600), 0);
  for (const char* name : {"a folder", "a fifo"}) {
    Settings settings;
    read_settings_file((folder / name).string(), "", settings);  // never waits on the FIFO
    ASSERT_EQ(settings.problems.size(), 1u) << name;
    // The problem has the path but no line number, since it is about the file as a whole.
    EXPECT_EQ(settings.problems[0], (folder / name).string() +
                                        ": is not a settings file (a regular file of at most 64 "
                                        "KB); the defaults are used.");
  }
}

}  // namespace
}  // namespace picktune::test
