// SPDX-License-Identifier: MIT
// The end rule on the real synthesizer: songs whose last notes make no
// sound, and a held chord under a lowered volume, written to WAV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "player/midi_file.h"
#include "player/playback.h"
#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

namespace fs = std::filesystem;

// At most this long after its last sample above -60 dBFS.
constexpr double kEndsWithinSeconds = 0.5;

TEST(SongEndRender, LastNotesThatMakeNoSoundDoNotHoldTheSong) {
  // Two seconds of piano, then, seconds later, notes that add nothing a
  // listener can hear.
  struct Case {
    const char* what;
    void (*last_notes)(midi::TrackWriter&);
  } cases[] = {
      {"a drum note of velocity 1", [](midi::TrackWriter& t) { t.note(9, 38, 1, 4800, 120); }},
      {"a hi-hat on a drum channel faded to volume 3",
       [](midi::TrackWriter& t) {
         t.control(9, 7, 3, 3800).note(9, 42, 100, 4800, 60).note(9, 42, 90, 5280, 60);
       }},
      {"a chord of velocity 2",
       [](midi::TrackWriter& t) { t.note(1, 60, 2, 4800, 480).note(1, 64, 2, 4800, 480); }},
      // Loud enough by velocity and volume to be rendered on its own to be judged.
      {"piano notes of velocity 30 on a channel at volume 30",
       [](midi::TrackWriter& t) {
         t.program(2, 0)
             .control(2, 7, 30, 3800)
             .note(2, 60, 30, 4800, 240)
             .note(2, 64, 30, 5280, 240);
       }},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    midi::SongWriter song(0, 480);
    auto& track = song.add_track().tempo_bpm(120).program(0, 0).program(1, 48);
    for (int beat = 0; beat < 4; ++beat) {
      track.note(0, 60 + 2 * beat, 100, static_cast<std::uint32_t>(beat * 480), 400);
    }
    c.last_notes(track);
    track.end_at(5760);
    write_song(folder / "tail.mid", song);
    RunResult run = render(folder.path(), "TAIL.mid", folder / "tail.wav");
    ASSERT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
    auto wav = read_wav(folder / "tail.wav");
    ASSERT_TRUE(wav) << c.what;
    EXPECT_GT(wav->last_loud_s, 1.9) << c.what << ": cut before its last audible note";
    EXPECT_LT(wav->last_loud_s, 4.5) << c.what << ": the last notes are heard after all";
    EXPECT_LE(wav->seconds(), wav->last_loud_s + kEndsWithinSeconds) << c.what;
  }
}

TEST(SongEndRender, AHeldChordPlaysToItsEndUnderAVolumeLoweredFarBelowTheLevel) {
  // A soft organ chord held for eight seconds; after the first 0.64 s the
  // volume goes down 30 dB, which puts the output below -60 dBFS.
  midi::SongWriter song(0, 480);
  auto& track = song.add_track().tempo_bpm(120).program(0, 19);
  for (int key : {60, 64, 67}) track.note(0, key, 40, 0, 16 * 480);
  track.end_at(16 * 480);
  auto bytes = song.bytes();
  auto read = player::read_midi(bytes);
  ASSERT_TRUE(read.song);
  TempFolder folder;
  for (int db : {0, -30}) {
    const fs::path wav_path = folder / ("chord" + std::to_string(-db) + ".wav");
    player::Playback playback;
    ASSERT_FALSE(
        playback.open(kTestSoundfont, bytes, read.song->length_seconds(), wav_path.string()));
    playback.judge_song_end(*read.song);
    bool lowered = false;
    auto failure = playback.render_to_file([&] {
      if (!lowered) playback.set_volume_db(db);
      lowered = true;
      return true;
    });
    ASSERT_FALSE(failure) << failure->message;
    auto wav = read_wav(wav_path);
    ASSERT_TRUE(wav);
    if (db == 0) {
      EXPECT_GT(wav->last_loud_s, 7.9) << "the chord is not heard to its end at full volume";
    } else {
      const auto samples = wav_samples(wav_path);
      int later_peak = 0;
      for (std::size_t i = 2 * 44100; i < samples.size(); ++i) {
        later_peak = std::max<int>(later_peak, std::abs(samples[i]));
      }
      EXPECT_LT(later_peak, 32) << "the lowered chord is still above -60 dBFS";
    }
    EXPECT_GE(wav->seconds(), 8.0)
        << "the song ended at " << wav->seconds() << " s at " << db << " dB";
    EXPECT_LE(wav->seconds(), 8.0 + 2.0) << db << " dB";
  }
}

}  // namespace
}  // namespace picktune::test
