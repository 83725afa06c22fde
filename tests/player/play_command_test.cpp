// SPDX-License-Identifier: MIT
// picktune-play as a listener runs it: the same WAV as the menu's PLAY, the
// settings file and its gain, a list of songs, and its command line.
#include <gtest/gtest.h>

#include <fstream>

#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

namespace fs = std::filesystem;

std::string interpreter_path() {
  return fs::path(player_path()).parent_path().string() + "/command";
}

// A song folder, a settings folder and the variables that point at them.
class PlayCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(config_ / "picktune");
    write_song(songs_ / "tune.mid", simple_song(4));
    write_song(songs_ / "other.mid", simple_song(2, "Other tune"));
  }

  void write_settings(const std::string& text) {
    std::ofstream(config_ / "picktune/config") << text;
  }

  RunResult run(const std::string& program, std::vector<std::string> args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    RunOptions options;
    options.args = std::move(args);
    options.cwd = songs_.path();
    options.env = std::move(env);
    options.env.emplace_back("XDG_CONFIG_HOME", config_.path().string());
    options.unset_env = {"PICKTUNE_GAIN", "PICKTUNE_AUDIO_FILE", "PICKTUNE_AUDIO_DRIVER",
                         "PICKTUNE_MIDI_OUT"};
    return run_program(program, options);
  }

  // The samples of `wav` (in the song folder); fails the test when it is missing.
  std::vector<std::int16_t> samples(const std::string& wav) {
    auto found = wav_samples(songs_ / wav);
    EXPECT_FALSE(found.empty()) << wav;
    return found;
  }

  TempFolder songs_;
  TempFolder config_;
};

TEST_F(PlayCommand, WritesTheSameWavAsTheMenusPlayWithTheSettingsGain) {
  write_settings("# louder\nsoundfont = " + std::string(kTestSoundfont) + "\ngain = 6\n");
  const RunResult command = run(play_command_path(), {"-o", "command.wav", "tune.mid"});
  ASSERT_EQ(command.exit_code, 0) << command.err;
  const RunResult play =
      run(interpreter_path(), {"/C", "PLAY tune.mid"}, {{"PICKTUNE_AUDIO_FILE", "play.wav"}});
  ASSERT_EQ(play.exit_code, 0) << play.out << play.err;
  EXPECT_EQ(read_file(songs_ / "command.wav"), read_file(songs_ / "play.wav"));

  // 6 dB is twice the amplitude of the synthesizer's own level (-g 0).
  const RunResult plain = run(play_command_path(), {"-g", "0", "-o", "plain.wav", "tune.mid"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const auto louder = read_wav(songs_ / "command.wav");
  const auto level = read_wav(songs_ / "plain.wav");
  ASSERT_TRUE(louder && level);
  EXPECT_NEAR(static_cast<double>(louder->peak) / level->peak, 1.995, 0.02);

  // PICKTUNE_GAIN over the file: -6 dB, half the amplitude.
  const RunResult softer =
      run(play_command_path(), {"-o", "softer.wav", "tune.mid"}, {{"PICKTUNE_GAIN", "-6"}});
  ASSERT_EQ(softer.exit_code, 0) << softer.err;
  const auto soft = read_wav(songs_ / "softer.wav");
  ASSERT_TRUE(soft);
  EXPECT_NEAR(static_cast<double>(soft->peak) / level->peak, 0.501, 0.01);
}

TEST_F(PlayCommand, ABadSettingsLineIsOneLineAndTheSongPlaysWithTheDefault) {
  write_settings("soundfont = " + std::string(kTestSoundfont) + "\ngain = loud\n");
  const RunResult bad = run(play_command_path(), {"-o", "bad.wav", "tune.mid"});
  ASSERT_EQ(bad.exit_code, 0) << bad.err;
  const std::string file = (config_ / "picktune/config").string();
  EXPECT_EQ(bad.err, "picktune-play: " + file +
                         ":2: gain: \"loud\" is not a whole number of dB from -40 to +20; the "
                         "default is used.\n");
  write_settings("soundfont = " + std::string(kTestSoundfont) + "\n");
  const RunResult good = run(play_command_path(), {"-o", "good.wav", "tune.mid"});
  ASSERT_EQ(good.exit_code, 0) << good.err;
  EXPECT_EQ(samples("bad.wav"), samples("good.wav"));

  // PLAY says it too, without the program's name, on the rows the menu shows.
  write_settings("soundfont = " + std::string(kTestSoundfont) + "\nvolume = 6\n");
  const RunResult play = run(player_path(), {"tune.mid"}, {{"PICKTUNE_AUDIO_FILE", "p.wav"}});
  ASSERT_EQ(play.exit_code, 0) << play.err;
  EXPECT_EQ(play.err.rfind(file + ":2: unknown key \"volume\"", 0), 0u) << play.err;
}

TEST_F(PlayCommand, PlaysItsFilesOneAfterAnotherAndEndsWithTheFirstFailure) {
  write_settings("soundfont = " + std::string(kTestSoundfont) + "\n");
  // Each song is written in turn into the one file: the last stays.
  const RunResult list = run(play_command_path(), {"tune.mid", "NOSUCH.mid", "other.mid"},
                             {{"PICKTUNE_AUDIO_FILE", "list.wav"}});
  EXPECT_EQ(list.exit_code, 2) << list.err;
  EXPECT_NE(list.out.find("Writing Test tune to list.wav\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Writing Other tune to list.wav\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.err, "picktune-play: File not found: NOSUCH.mid is not in this folder.\n");
  const RunResult other = run(play_command_path(), {"-o", "other.wav", "other.mid"});
  ASSERT_EQ(other.exit_code, 0) << other.err;
  EXPECT_EQ(samples("list.wav"), samples("other.wav"));
}

// The synthesizer names the driver by its variable; given otherwise, the
// line names it as it was given.
TEST_F(PlayCommand, AnAudioDriverItLacksIsNamedAsItWasGiven) {
  const std::string file = (config_ / "picktune/config").string();
  struct Case {
    const char* settings;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string starts;
  };
  const Case cases[] = {
      {"", {"-a", "nosuch", "tune.mid"}, {}, "picktune-play: -a nosuch is no audio driver"},
      {"audio_driver = nosuch\n",
       {"tune.mid"},
       {},
       "picktune-play: " + file + ":2: audio_driver = nosuch is no audio driver"},
      {"audio_driver = alsa\n",
       {"tune.mid"},
       {{"PICKTUNE_AUDIO_DRIVER", "nosuch"}},
       "picktune-play: PICKTUNE_AUDIO_DRIVER=nosuch is no audio driver"},
  };
  for (const Case& c : cases) {
    write_settings(std::string("soundfont = ") + kTestSoundfont + "\n" + c.settings);
    const RunResult result = run(play_command_path(), c.args, c.env);
    EXPECT_EQ(result.exit_code, 5) << c.starts;
    EXPECT_EQ(one_message(result.err).rfind(c.starts, 0), 0u) << result.err;
  }
}

TEST_F(PlayCommand, CommandLineErrorsAndTheDosCommandThatTakesNoOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{}, "no MIDI file given"},
      {{"-o", "a.wav", "tune.mid", "other.mid"}, "-o writes one song: give one MIDI file"},
      {{"-g", "0.5", "tune.mid"}, "-g takes the gain in whole dB, from -40 to +20 (not '0.5')"},
      {{"-x", "tune.mid"}, "unknown option '-x'"},
      {{"--gain"}, "option '--gain' needs a value"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(play_command_path(), c.args);
    EXPECT_EQ(result.exit_code, 1) << c.error;
    EXPECT_EQ(result.err,
              std::string("picktune-play: ") + c.error + " (try 'picktune-play --help')\n");
  }
  const RunResult help = run(play_command_path(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: picktune-play [OPTION]... FILE.mid...\n", 0), 0u) << help.out;

  // Started as PLAY, "-o x.wav" is a song's name, as the menu passes what
  // was typed: it writes nothing.
  write_song(songs_ / "x.mid", simple_song(1));
  const RunResult play = run(player_path(), {"-o x.mid"}, {{"PICKTUNE_AUDIO_FILE", "p.wav"}});
  EXPECT_EQ(play.exit_code, 2);
  EXPECT_EQ(one_message(play.err), "File not found: -o x.mid is not in this folder.");
  EXPECT_FALSE(fs::exists(songs_ / "p.wav"));
}

}  // namespace
}  // namespace picktune::test
