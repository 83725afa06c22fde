// SPDX-License-Identifier: MIT
// The player in real time: heard through a private PulseAudio server, and
// driven by keys on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>

#include "e2e/harness.h"
#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;

// Each test here gets a fresh scratch folder but shares the one server of the suite, since gtest
// builds a new fixture object per test while `server_` is static. `SetUp()` of the base skips the
// test when that server is not running, so the bodies may use `server_` without a check. Sessions
// are locals of a test's body and so are gone before `folder_` is removed.
class RealTime : public WithPulseServer {
 protected:
  // The player on an 80 x 25 pseudo-terminal, playing `song` in the scratch folder.
  std::unique_ptr<e2e::PtySession> start_on_terminal(const std::string& song) {
    e2e::SessionOptions options;
    options.argv = {player_path(), song};
    options.working_dir = folder_.path();
    // The server's variables come first and the soundfont is added to them, so the player reaches
    // the private server and not the desktop's own.
    options.set_env = server_->client_env();
    options.set_env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
    // With this variable inherited from the caller the player would write a WAV file instead of
    // playing, and nothing would be heard or timed.
    options.unset_env = {"PICKTUNE_AUDIO_FILE"};
    return std::make_unique<e2e::PtySession>(options);
  }

  TempFolder folder_;
};

// The file is written as tune.mid and asked for as TUNE.mid, so the test also needs the player to
// find a name in another case.
TEST_F(RealTime, PlaysTheSongToTheEndAndItIsHeard) {
  write_song(folder_ / "tune.mid", simple_song(2));
  Recorder recorder(*server_, folder_ / "recording.raw");
  // The player must not start until samples arrive, or the beginning of the song could be missing
  // from the recording.
  ASSERT_TRUE(recorder.wait_started(milliseconds(10000))) << "parec recorded nothing";
  RunOptions options;
  options.args = {"TUNE.mid"};
  options.cwd = folder_.path();
  options.env = server_->client_env();
  options.env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
  options.unset_env = {"PICKTUNE_AUDIO_FILE"};
  RunResult run = run_program(player_path(), options);
  // Stopped only after the player has ended, so the recording covers the whole run.
  std::string recording = recorder.stop();
  ASSERT_TRUE(run.finished) << "the player did not end by itself";
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "") << "library messages reached the screen";
  // Two beats at 120 a minute last 1 s, so a shorter run means the song was cut off.
  EXPECT_GE(run.took.count(), 1000) << "one second of song: it played whole";
  WavInfo heard = raw_stereo_info(recording);
  // More than 44100 frames is more than one second at 44100 Hz. Silence counts as frames too,
  // which is why the peak is checked as well.
  EXPECT_GT(heard.frames, 44100u);
  EXPECT_GT(heard.peak, 500) << "the recording is silent";
}

TEST_F(RealTime, ShowsItsRowAndPausesResumesAndStopsByKeys) {
  write_song(folder_ / "long tune.mid", simple_song(40, "Long Tune"));  // 20 s
  // The song is asked for by a DOS-style short name: the first six letters without the blank, then
  // ~1.
  auto session = start_on_terminal("LONGTU~1.mid");
  // Kept from before the player changed anything, to compare with the settings after it has ended.
  const std::string stty_before = session->initial_stty();
  ASSERT_TRUE(session->wait_for_text(
      1, "Space pauses, Esc or Q stops, arrows seek, + - volume, ? or H: every key."));
  ASSERT_TRUE(session->wait_for_text(2, "Long Tune"));
  // Waiting for 0:01 means the row has been drawn again since the start; had the redraw moved down
  // a row, row 3 would hold text.
  ASSERT_TRUE(session->wait_for_text(2, "0:01 / 0:20 ["));
  EXPECT_EQ(session->row_text(3), "") << "the row must be rewritten in place";

  session->type(" ");
  ASSERT_TRUE(session->wait_for_text(2, "Paused"));
  const std::string paused_row = session->row_text(2);
  // Longer than one second, so a clock still running would change the time shown at least once.
  session->pump(milliseconds(1200));
  EXPECT_EQ(session->row_text(2), paused_row) << "the song's clock ran on while paused";

  session->type(" ");
  // Losing the word "Paused" is not enough: the row must also differ from the paused row with its
  // note cut off. That holds only once the time or the bar has moved, which shows the song is
  // really playing again.
  ASSERT_TRUE(session->wait_for(
      [&](const e2e::PtySession& s) {
        return s.row_text(2).find("Paused") == std::string::npos &&
               s.row_text(2) != paused_row.substr(0, paused_row.find(" Paused"));
      },
      "playing on after the pause"));

  // A lone Esc byte is also the first byte of each arrow key's sequence, so the player has to tell
  // the two apart and still stop within the deadline.
  session->type("\x1B");
  auto status = session->wait_exit(milliseconds(3000));
  ASSERT_TRUE(status) << "Esc did not stop the song";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(session->current_stty(), stty_before) << "the terminal was not put back";
}

// picktune-play's list: the first song plays to its end, the second starts
// on the rows below; a stop key, or a stop signal to picktune-play itself,
// ends the list, and the terminal is put back.
TEST_F(RealTime, PicktunePlayPlaysItsSongsInTurnAndAStopEndsTheList) {
  write_song(folder_ / "short.mid", simple_song(2, "Short Tune"));
  write_song(folder_ / "long.mid", simple_song(40, "Long Tune"));
  // Both ways of stopping run the same list from the start in a session of their own.
  for (const char* stop : {"q", "SIGTERM"}) {
    e2e::SessionOptions options;
    // The third entry is there to be missed: if a stop ended only the current song, short.mid
    // would start again and fill row 6.
    options.argv = {play_command_path(), "short.mid", "long.mid", "short.mid"};
    options.working_dir = folder_.path();
    options.set_env = server_->client_env();
    options.set_env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
    // Points the configuration folder at the scratch folder, so settings in the user's own one do
    // not change the run.
    options.set_env.emplace_back("XDG_CONFIG_HOME", folder_.path().string());
    options.unset_env = {"PICKTUNE_AUDIO_FILE", "PICKTUNE_GAIN"};
    e2e::PtySession session(options);
    ASSERT_TRUE(session.wait_for_text(2, "Short Tune")) << stop;
    ASSERT_TRUE(session.wait_for_text(2, "0:01 / 0:01")) << stop << ": the first song ended";
    // The stop must come during the second song. Each song takes two rows, so the first has its
    // status on row 2, the second on row 4, and a third would have it on row 6.
    ASSERT_TRUE(session.wait_for_text(4, "Long Tune")) << session.dump();
    if (std::string(stop) == "q") {
      session.type("q");
    } else {
      session.send_signal(SIGTERM);
    }
    auto status = session.wait_exit(milliseconds(3000));
    ASSERT_TRUE(status) << stop << " did not end the list";
    EXPECT_TRUE(status->exited) << stop;
    // A stop by signal counts as a normal end as well: the program exits by itself with 0 and is
    // not killed by SIGTERM.
    EXPECT_EQ(status->code, 0) << stop;
    EXPECT_EQ(session.row_text(6), "") << stop << ": the third song started";
    EXPECT_EQ(session.current_stty(), session.initial_stty()) << stop;
  }
}

TEST_F(RealTime, ASongWhoseSoundEndsEarlyShowsWhereItFellSilentNotItsWholeLength) {
  // One beat of piano in a song whose last event comes at 1:00.
  midi::SongWriter song(0, 480);
  // At 480 ticks a beat and two beats a second, the end at tick 57600 is 60 s in, while the note
  // is released at tick 400, about 0.4 s.
  song.add_track().tempo_bpm(120).program(0, 0).note(0, 60, 100, 0, 400).end_at(120 * 480);
  write_song(folder_ / "early.mid", song);
  auto session = start_on_terminal("EARLY.mid");
  // The deadline is far below the minute the song lasts on paper, so a player that waited for the
  // last event would fail here.
  auto status = session->wait_exit(milliseconds(10000));
  ASSERT_TRUE(status) << "the song did not end with its sound";
  EXPECT_EQ(status->code, 0);
  const std::string row = session->row_text(2);
  // The length stays the song's full 1:00; only the time reached must be less.
  EXPECT_NE(row.find(" / 1:00 ["), std::string::npos) << row;
  EXPECT_EQ(row.find("1:00 / 1:00"), std::string::npos) << row;
}

TEST_F(RealTime, QCtrlCAndSigtermStopAtOnceAndPutTheTerminalBack) {
  write_song(folder_ / "tune.mid", simple_song(40));
  struct Case {
    const char* what;
    const char* keys;  // nullptr: SIGTERM
  } cases[] = {{"q", "q"}, {"Q", "Q"}, {"Ctrl-C", "\x03"}, {"SIGTERM", nullptr}};
  // A new session for each case, as the player ends each time and the terminal's settings are
  // compared afresh.
  for (const auto& c : cases) {
    auto session = start_on_terminal("tune.mid");
    // The status row shows that the song is under way before the stop is sent.
    ASSERT_TRUE(session->wait_for_text(2, "0:00 / 0:20")) << c.what;
    if (c.keys != nullptr) {
      session->type(c.keys);
    } else {
      session->send_signal(SIGTERM);
    }
    // Three seconds is well short of the 20 s song, so an exit in time comes from the stop and not
    // from the song's end.
    auto status = session->wait_exit(milliseconds(3000));
    ASSERT_TRUE(status) << c.what << " did not stop the song";
    // Ctrl-C is typed as the byte 3. Whether the terminal turns it into SIGINT or the player reads
    // it as a key, the player must exit normally with 0, not die of the signal.
    EXPECT_TRUE(status->exited) << c.what;
    EXPECT_EQ(status->code, 0) << c.what;
    EXPECT_EQ(session->current_stty(), session->initial_stty()) << c.what;
  }
}

TEST_F(RealTime, TheArrowsMoveInTheSongAndPlusAndMinusSetTheVolume) {
  write_song(folder_ / "tune.mid", simple_song(180));  // 1:30
  auto session = start_on_terminal("tune.mid");
  ASSERT_TRUE(session->wait_for_text(2, "0:00 / 1:30"));
  // Reads the elapsed time from the four characters before " / 1:30": in "1:12 / 1:30" the minute
  // is 1 and the seconds 12, which gives 72. One digit of minutes is enough for a song of 1:30. It
  // takes a range because the song plays on between the key and the check.
  auto shows_second = [&](int from, int to) {
    return session->wait_for(
        [&](const e2e::PtySession& s) {
          std::string row = s.row_text(2);
          std::size_t at = row.find(" / 1:30");
          if (at == std::string::npos || at < 4) return false;
          int minutes = row[at - 4] - '0', seconds = std::stoi(row.substr(at - 2, 2));
          int shown = minutes * 60 + seconds;
          return shown >= from && shown <= to;
        },
        "the time shown between " + std::to_string(from) + " and " + std::to_string(to) + " s");
  };
  session->type("\x1B[C");  // Right
  // Right moves 10 s ahead; the upper bound leaves room for the time that has played meanwhile.
  ASSERT_TRUE(shows_second(10, 13));
  session->type("\x1B[A");  // Up
  // Up adds 60 s, so about 10 s becomes about 70 s.
  ASSERT_TRUE(shows_second(70, 74));
  // Both sequences go out in one write, so the player must split them into two keys: 60 s back and
  // 10 s back lead to the start again.
  session->type("\x1B[B\x1B[D");  // Down, Left
  ASSERT_TRUE(shows_second(0, 4));
  session->type("\x1B[D");  // Left at the start stays there
  // Ten seconds back from the first few seconds would be below zero; the position stops at 0
  // instead.
  ASSERT_TRUE(shows_second(0, 5));

  session->type("+");
  ASSERT_TRUE(session->wait_for_text(2, "Volume +1 dB"));
  // Two keys typed together count as two steps of 1 dB: from +1 through 0 to -1.
  session->type("--");
  ASSERT_TRUE(session->wait_for_text(2, "Volume -1 dB"));
  ASSERT_TRUE(session->wait_for(
      [](const e2e::PtySession& s) { return s.row_text(2).find("Volume") == std::string::npos; },
      "the volume note gone after a moment"));

  // Up past the end: the song ends, and the player with it.
  session->type("\x1B[A\x1B[A");
  // Two steps of 60 s from the first seconds go past the song's 90 s, so the player must end now
  // rather than play on from some earlier place.
  auto status = session->wait_exit(milliseconds(3000));
  ASSERT_TRUE(status) << "the song did not end at its end";
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(session->current_stty(), session->initial_stty());
}

// Plays `name` (in the scratch folder) through the null sink and returns how
// long after its last loud sample was heard the player ended (from the
// recording's end, when the recorder stopped, and its length after it).
std::optional<double> heard_end_after_sound(const PulseServer& server, const fs::path& folder,
                                            const std::string& name) {
  Recorder recorder(server, folder / "recording.raw");
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns one.
  EXPECT_TRUE(recorder.wait_started(milliseconds(10000))) << "parec recorded nothing";
  RunOptions options;
  options.args = {name};
  options.cwd = folder;
  options.env = server.client_env();
  options.env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
  options.unset_env = {"PICKTUNE_AUDIO_FILE"};
  RunResult run = run_program(player_path(), options);
  // Taken as soon as the player has ended. Until `stopped` the recorder runs on without it, and
  // that stretch must not be counted as the player's silence.
  const auto exited = std::chrono::steady_clock::now();
  std::string recording = recorder.stop();
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  WavInfo heard = raw_stereo_info(recording);
  EXPECT_GT(heard.peak, 500) << "the recording is silent";
  // The EXPECTs above do not leave the function, so a failed or silent run is turned away here
  // before its times are used.
  if (!run.finished || heard.peak <= 500) return std::nullopt;
  // The quiet tail of the recording, less the part recorded after the exit. With 5.0 s recorded,
  // the last loud sample at 4.0 s and 0.3 s between exit and stop, the result is 1.0 - 0.3 = 0.7
  // s. A negative result means the player ended before its last loud sample was heard.
  const double heard_since_s = heard.seconds() - heard.last_loud_s;
  return heard_since_s - std::chrono::duration<double>(stopped - exited).count();
}

TEST_F(RealTime, ALongReleaseEndsTheSongWhenItCanNoLongerBeHeard) {
  // A vibraphone chord under a held pedal: its voices ring on for seconds.
  midi::SongWriter song(0, 480);
  // The keys are released at tick 240 (0.25 s) and the track ends at tick 480 (0.5 s), but
  // controller 64, the pedal, is never lifted. What sounds later is the chord ringing on.
  song.add_track()
      .tempo_bpm(120)
      .program(0, 11)
      .control(0, 64, 127)
      .note(0, 60, 120, 0, 240)
      .note(0, 64, 120, 0, 240)
      .note(0, 67, 120, 0, 240)
      .end_at(480);
  write_song(folder_ / "ring.mid", song);
  // The song is first rendered to a WAV file, without the server, to prove that the fixture rings
  // at all. Without that, the timing below could pass on a chord that died at once.
  RunOptions options;
  options.args = {"RING.mid"};
  options.cwd = folder_.path();
  options.env = {{"PICKTUNE_SOUNDFONT", kTestSoundfont},
                 {"PICKTUNE_AUDIO_FILE", (folder_ / "ring.wav").string()}};
  RunResult rendered = run_program(player_path(), options);
  ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
  auto wav = read_wav(folder_ / "ring.wav");
  ASSERT_TRUE(wav);
  // The last event is at 0.5 s, so a loud sample after 1.0 s comes from the ringing.
  ASSERT_GT(wav->last_loud_s, 1.0) << "the fixture does not ring";

  auto exit_after_s = heard_end_after_sound(*server_, folder_.path(), "RING.mid");
  ASSERT_TRUE(exit_after_s);
  // The two bounds work together: no more than half a second of silence before the exit, and no
  // exit before the sound is over, with 50 ms allowed for the inexact clock readings.
  EXPECT_LT(*exit_after_s, 0.5) << "silence after the sound";
  EXPECT_GT(*exit_after_s, -0.05) << "the player ended before its sound was heard";
}

TEST_F(RealTime, ALastNoteThatMakesNoSoundDoesNotHoldTheSong) {
  // A second of piano, and two seconds later a drum note of velocity 1.
  midi::SongWriter song(0, 480);
  // The second piano note ends at tick 880, about 0.9 s. The drum note, on the drum channel 9
  // counted from 0, starts at tick 2880, which is 3 s.
  song.add_track()
      .tempo_bpm(120)
      .program(0, 0)
      .note(0, 60, 100, 0, 400)
      .note(0, 64, 100, 480, 400)
      .note(9, 38, 1, 2880, 120)
      .end_at(3000);
  write_song(folder_ / "drum.mid", song);
  auto exit_after_s = heard_end_after_sound(*server_, folder_.path(), "DRUM.mid");
  ASSERT_TRUE(exit_after_s);
  // Waiting for the unheard drum note would add about two seconds of silence, far over this limit.
  EXPECT_LT(*exit_after_s, 0.5) << "silence after the sound";
  EXPECT_GT(*exit_after_s, -0.05) << "the player ended before its sound was heard";
}

TEST_F(RealTime, TheAudioLibrarysOwnMessagesStayOffTheScreen) {
  // Without a cookie or a writable home, libpulse says so on standard error.
  write_song(folder_ / "tune.mid", simple_song(2));
  RunOptions options;
  options.args = {"TUNE.mid"};
  options.cwd = folder_.path();
  // Only the first of the server's variables is passed on, and the others are withheld. HOME is
  // /proc, where no file can be created.
  options.env = {
      server_->client_env().front(), {"HOME", "/proc"}, {"PICKTUNE_SOUNDFONT", kTestSoundfont}};
  options.unset_env = {"PICKTUNE_AUDIO_FILE", "XDG_RUNTIME_DIR", "PULSE_COOKIE"};
  RunResult run = run_program(player_path(), options);
  ASSERT_TRUE(run.finished);
  // Success is required as well as an empty error stream, so the messages may not be kept away by
  // failing to play.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// These cases need no sound server, so the test stands outside the fixture and is not skipped
// where PulseAudio cannot start.
TEST(PlayerFailure, AnAudioDriverThatIsNotThereOrDoesNotOpenIsOneLine) {
  TempFolder folder;
  write_song(folder / "tune.mid", simple_song(2));
  // `says` is looked for only when `status` is not 0. In the first case the driver's name holds an
  // escape sequence that would clear the screen, and the message must show its escape byte as a
  // question mark. In the last case the unknown driver does no harm, because the song goes to a
  // file.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    int status;
    const char* says;
  } cases[] = {
      {"no such driver",
       {{"PICKTUNE_AUDIO_DRIVER", "nosuch\x1B[2J"}},
       5,
       "PICKTUNE_AUDIO_DRIVER=nosuch?[2J is no audio driver of this synthesizer; it has "},
      {"the file driver is the renderer's",
       {{"PICKTUNE_AUDIO_DRIVER", "file"}},
       5,
       "is no audio driver of this synthesizer"},
      {"a JACK server that is not there",
       {{"PICKTUNE_AUDIO_DRIVER", "jack"},
        {"PICKTUNE_AUDIO_DEVICE", "picktune-none"},
        {"JACK_NO_START_SERVER", "1"}},
       5,
       "The audio driver jack with PICKTUNE_AUDIO_DEVICE=picktune-none cannot be opened"},
      {"the WAV renderer takes no driver",
       {{"PICKTUNE_AUDIO_DRIVER", "nosuch"}, {"PICKTUNE_AUDIO_FILE", (folder / "a.wav").string()}},
       0,
       ""},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.args = {"TUNE.mid"};
    options.cwd = folder.path();
    options.env = c.env;
    // Added to the case's own variables, so that a missing soundfont cannot be the reason for a
    // failure.
    options.env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
    options.env.emplace_back("HOME", folder.path().string());
    RunResult run = run_program(player_path(), options);
    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.exit_code, c.status) << c.what << ": " << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << c.what;
      continue;
    }
    // The message may be broken over several rows, so it is joined before the search.
    // `one_message()` gives "" for a row that is too wide, which fails here too.
    EXPECT_NE(one_message(run.err).find(c.says), std::string::npos) << c.what << ": " << run.err;
  }
  // The drivers named are the library's.
  RunOptions options;
  // Run once more to look at the list of drivers. Single words are not broken at a blank, so the
  // raw text can be searched, and "file" may not occur anywhere in it.
  options.args = {"TUNE.mid"};
  options.cwd = folder.path();
  options.env = {{"PICKTUNE_AUDIO_DRIVER", "nosuch"}, {"PICKTUNE_SOUNDFONT", kTestSoundfont}};
  RunResult run = run_program(player_path(), options);
  EXPECT_NE(run.err.find("pulseaudio"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("alsa"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("file"), std::string::npos) << run.err;
}

TEST_F(RealTime, ShowsAKaraokeSongsWordsALineAtATimeBelowTheStatusRowAndAfterASeek) {
  midi::SongWriter song(1, 480);  // 120 beats a minute: a beat is half a second
  song.add_track().name("Twinkle").tempo_bpm(120);
  auto& words = song.add_track().name("Words");
  // Texts that begin with @ describe the song and are not sung, so none of them may appear as
  // lyrics.
  words.text("@KMIDI KARAOKE FILE").text("@TTwinkle").text("@LENGL");
  // The leading backslash or slash marks the start of a new line of words and is not shown itself.
  // Syllables are joined just as they stand, so the blank in "kle " separates the words. Ticks 0
  // to 720 are the first 0.75 s, and the next line starts at tick 2400, 2.5 s in.
  words.text("\\Twin", 0).text("kle ", 240).text("twin", 480).text("kle", 720);
  words.text("/lit", 2400).text("tle star", 2640);
  words.text("\\H\xC3\xA4nschen \xE3\x81\x93", 4080);  // in the terminal's character set
  auto& tune = song.add_track();
  // Ten notes, one a beat: the last starts at tick 4320 and ends at 4720, about 4.9 s, which the
  // status row shows as 0:04.
  for (int beat = 0; beat < 10; ++beat) tune.note(0, 60 + beat % 5, 90, beat * 480u, 400);
  write_song(folder_ / "twinkle.kar", song);
  auto session = start_on_terminal("twinkle.kar");
  ASSERT_TRUE(session->wait_for_text(2, "Twinkle"));
  ASSERT_TRUE(session->wait_for_text(3, "Twinkle twinkle"));
  const auto first_line = std::chrono::steady_clock::now();
  EXPECT_NE(session->row_text(2).find("0:0"), std::string::npos) << "the status row moved";
  ASSERT_TRUE(session->wait_for_text(3, "little star"));
  const auto second_line = std::chrono::steady_clock::now();
  // The old line must be gone when the new one is there, not pushed along or written over in part.
  EXPECT_EQ(session->row_text(3).find("Twinkle"), std::string::npos) << "not a line at a time";
  // The second line comes 1.5 s after the first was complete.
  EXPECT_GT(second_line - first_line, milliseconds(1000));
  ASSERT_TRUE(session->wait_for_text(3, "H\xC3\xA4nschen \xE3\x81\x93"));
  EXPECT_EQ(session->row_text(4), "") << "the rows must be rewritten in place";
  // Back to the start: the words follow the seek.
  session->type("\x1B[D");  // Left
  // The song is less than 10 s in, so Left leads to its start and the first line has to come back.
  ASSERT_TRUE(session->wait_for_text(3, "Twin"));
  EXPECT_EQ(session->row_text(3).find("H\xC3\xA4nschen"), std::string::npos);
  // After the seek the words must run on in time again, not merely be redrawn once.
  ASSERT_TRUE(session->wait_for_text(3, "H\xC3\xA4nschen \xE3\x81\x93"));
  auto status = session->wait_exit(milliseconds(15000));
  ASSERT_TRUE(status) << "the song did not end";
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(session->row_text(2).find("0:04 / 0:04"), std::string::npos) << session->row_text(2);
  EXPECT_EQ(session->row_text(3), "") << "the lyrics row is left blank";
}

TEST_F(RealTime, ATitleInOtherScriptsTakesItsColumnsAndAHugeSongShowsItsRealLength) {
  // The title takes 18 columns though it has only 15 characters, as each of the last three is two
  // columns wide. Twelve blanks fill the field of 30 and one more separates it from the time,
  // which makes the 13 expected below. Padding by bytes or by characters would give another
  // number.
  const std::string name = "F\xC3\xBCr Elise \xE2\x80\x93 \xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF";
  midi::SongWriter song(0, 480);
  // "untitled" is no title; the one note lasts 0x0FFFFFFF ticks: 77 hours.
  song.add_track().name("untitled").program(0, 19).note(0, 60, 90, 0, 0x0FFFFFFF);
  // As "untitled" is not taken for a title, the file's name without its ending is shown. No tempo
  // is set, so MIDI's default of 120 beats a minute holds: 268435455 ticks at 960 a second are
  // 279620 s, or 77:40:20.
  write_song(folder_ / (name + ".mid"), song);
  auto session = start_on_terminal(name + ".mid");
  // 18 columns of title in a field of 30, then the times.
  ASSERT_TRUE(session->wait_for_text(2, name + std::string(13, ' ') + "0:00 / 77:40:20 ["));
  // The clock must still count single seconds beside so large a total.
  ASSERT_TRUE(session->wait_for_text(2, "0:01 / 77:40:20 ["));
  EXPECT_TRUE(session->ends_on("q", milliseconds(3000))) << "q did not stop the song";
}

TEST(PlayerFailure, OnATerminalTheLineWaitsForAKey) {
  TempFolder folder;
  e2e::SessionOptions options;
  // The folder is empty, so the player fails before any sound is needed and the test does without
  // a server.
  options.argv = {player_path(), "NOSUCH.mid"};
  options.working_dir = folder.path();
  e2e::PtySession session(options);
  ASSERT_TRUE(session.wait_for_text(1, "File not found: NOSUCH.mid"));
  // Keys typed before the wait begins are dropped: the key comes after its prompt.
  ASSERT_TRUE(session.wait_for_text("Press any key to go on."));
  // The player must still be there after half a second with no key typed.
  EXPECT_TRUE(session.pump(milliseconds(500))) << "it did not wait for a key";
  session.type("x");
  auto status = session.wait_exit(milliseconds(3000));
  ASSERT_TRUE(status) << "a key did not end the wait";
  // A missing song gives 2, while the audio failures in this group of tests give 5.
  EXPECT_EQ(status->code, 2);
  EXPECT_EQ(session.current_stty(), session.initial_stty());
}

TEST(PlayerFailure, WithoutAnAudioDeviceItSaysSoInItsOwnWords) {
  TempFolder folder;
  write_song(folder / "tune.mid", simple_song(2));
  // A configuration with nothing in it leaves ALSA without any device to open, even on a machine
  // with a sound card. The temporary stream is closed at the end of the statement, so the file is
  // complete before the player starts.
  std::ofstream(folder / "asound.conf") << "\n";
  RunOptions options;
  options.args = {"TUNE.mid"};
  options.cwd = folder.path();
  // Both ways to a device are closed: PulseAudio is sent to a socket that does not exist and ALSA
  // to the empty configuration. With only one of them closed, the player could still find sound
  // through the other.
  options.env = {{"PULSE_SERVER", "unix:" + (folder / "no-server").string()},
                 {"ALSA_CONFIG_PATH", (folder / "asound.conf").string()},
                 {"PICKTUNE_SOUNDFONT", kTestSoundfont}};
  options.unset_env = {"PICKTUNE_AUDIO_FILE"};
  RunResult run = run_program(player_path(), options);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 5);
  // Broken at a blank to fit 80 columns.
  EXPECT_EQ(run.err,
            "No audio device can be opened (tried PulseAudio and ALSA): check the sound\n"
            "settings, or set PICKTUNE_AUDIO_FILE=song.wav to write the song to a file.\n");
}

}  // namespace
}  // namespace picktune::test
