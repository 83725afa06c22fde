// SPDX-License-Identifier: MIT
// Seeking: where a jump lands by the tempo map, and what the synthesizer
// plays after it, against a render of a song that starts in the target's state.
#include "player/seek.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "player/midi_file.h"
#include "player/playback.h"
#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

namespace fs = std::filesystem;

player::MidiSong read_song(const midi::SongWriter& writer) {
  auto bytes = writer.bytes();
  auto result = player::read_midi(bytes);
  EXPECT_TRUE(result.song) << result.error;
  return result.song.value_or(player::MidiSong{});
}

TEST(SeekTarget, FollowsTheTempoMapAndStaysWithinTheSong) {
  midi::SongWriter writer(0, 480);
  // 2 beats at 120 (1 s), then 60 beats a minute: a beat takes a second.
  writer.add_track().tempo_bpm(120).tempo_bpm(60, 960).note(0, 60, 100, 0, 100).end_at(960 + 4800);
  const player::MidiSong song = read_song(writer);
  struct Case {
    double seconds;
    std::uint64_t tick;
  } cases[] = {{-5, 0},          {0, 0},           {0.5, 480},       {1.0, 960},
               {2.5, 960 + 720}, {11, 960 + 4800}, {1e9, 960 + 4800}};
  for (const auto& c : cases) {
    EXPECT_EQ(player::tick_at_seconds(song, c.seconds), c.tick) << c.seconds << " s";
    if (c.seconds >= 0 && c.seconds <= 11) {
      EXPECT_NEAR(song.tempo.seconds_at(c.tick), c.seconds, 1e-9) << c.seconds << " s";
    }
  }
}

// Renders `writer` into `wav` with the real synthesizer; with a `target`,
// the song jumps there at the `check`th time the renderer asks whether to go
// on (after `check` times kCheckFrames of song), or, for 0, before the first
// block.
constexpr std::size_t kCheckFrames = 441 * 64;
void render(const midi::SongWriter& writer, const fs::path& wav, std::int64_t target = -1,
            int check = 1) {
  const player::MidiSong song = read_song(writer);
  const auto bytes = writer.bytes();
  player::Playback playback;
  // As the player does: a song the reader mended goes to the synthesizer mended.
  auto failure = playback.open(kTestSoundfont, song.playable.empty() ? bytes : song.playable,
                               song.length_seconds(), wav.string());
  ASSERT_FALSE(failure) << failure->message;
  playback.judge_song_end(song);
  int checks = 0;
  if (target >= 0 && check == 0) playback.seek_to(static_cast<std::uint64_t>(target));
  failure = playback.render_to_file([&] {
    if (target >= 0 && ++checks == check) playback.seek_to(static_cast<std::uint64_t>(target));
    return true;
  });
  ASSERT_FALSE(failure) << failure->message;
}

// Two notes a beat from `from` on, moved `shift` ticks earlier.
void music(midi::TrackWriter& track, std::uint32_t from, std::uint32_t shift) {
  for (std::uint32_t beat = 0; beat < 12; ++beat) {
    std::uint32_t tick = beat * 480;
    if (tick < from) continue;
    track.note(0, 60 + static_cast<int>(beat % 5), 100, tick - shift, 400);
    track.note(1, 48 + static_cast<int>(beat % 3), 90, tick - shift + 240, 200);
  }
}

// How far `a` is from `b`: the root mean square of their difference over that
// of `b`, from half a second in (while the notes sounding at a jump fade
// out) to the end of the shorter. fluidsynth's reverb and chorus modulate
// their delays on a clock of their own, which a jump does not set back, so
// the same music differs by a few per cent; a state missed differs by half or more.
double difference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  constexpr std::size_t kFrom = 44100;  // samples: half a second of stereo
  double error = 0, power = 0;
  for (std::size_t i = kFrom; i < std::min(a.size(), b.size()); ++i) {
    double d = static_cast<double>(a[i]) - b[i];
    error += d * d;
    power += static_cast<double>(b[i]) * b[i];
  }
  return power > 0 ? std::sqrt(error / power) : 1.0;
}

// `jumping` jumps to `target` at the `check`th check; what follows must be
// `from_target`'s music, and `stateless` (the music without the state) must
// not be.
void expect_the_jump_plays(const midi::SongWriter& jumping, const midi::SongWriter& from_target,
                           std::uint32_t target, int check) {
  midi::SongWriter stateless(1, 480);
  stateless.add_track();
  music(stateless.add_track(), target, target);
  TempFolder folder;
  render(jumping, folder / "jumping.wav", target, check);
  render(from_target, folder / "from_target.wav");
  render(stateless, folder / "stateless.wav");
  const auto jumped = wav_samples(folder / "jumping.wav");
  const auto reference = wav_samples(folder / "from_target.wav");
  const std::size_t jump_at = kCheckFrames * 2 * static_cast<std::size_t>(check);
  ASSERT_GT(jumped.size(), jump_at + 88200);
  // Before the jump the song played.
  const auto loudest = std::max_element(jumped.begin(), jumped.begin() + jump_at,
                                        [](int a, int b) { return std::abs(a) < std::abs(b); });
  EXPECT_GT(std::abs(int{*loudest}), 500);
  const std::vector<std::int16_t> after(jumped.begin() + jump_at, jumped.end());
  EXPECT_NEAR(static_cast<double>(after.size()), static_cast<double>(reference.size()), 2 * 4410.0)
      << "the two songs end at different times";
  EXPECT_LT(difference(after, reference), 0.05);
  EXPECT_GT(difference(wav_samples(folder / "stateless.wav"), reference), 0.5)
      << "the fixture does not tell the state apart";
}

// A song with a tempo change, programs, a held controller, pan and a pitch
// bend before `kForwardTarget`, and the same music from there on as a song
// that starts in that state.
constexpr std::uint32_t kForwardTarget = 6 * 480;
midi::SongWriter song_with_state() {
  midi::SongWriter jumping(1, 480);
  jumping.add_track().tempo_bpm(120).tempo_bpm(100, 960);
  auto& played = jumping.add_track()
                     .program(0, 0)
                     .control(0, 7, 110)
                     .program(1, 32)
                     .program(0, 11, 1440)
                     .control(0, 11, 70, 1500)
                     .control(1, 10, 20, 1700)
                     .raw(1800, {0xE1, 0x00, 0x50});
  played.note(0, 72, 100, 1900, 2000);  // still sounding at a jump at 1.28 s
  music(played, 0, 0);
  return jumping;
}

// The song that starts in the state in force at the forward target, with
// `expression` as the expression controller's value there.
midi::SongWriter song_from_forward_target(int expression = 70) {
  midi::SongWriter from_target(1, 480);
  from_target.add_track().tempo_bpm(100);
  auto& state = from_target.add_track()
                    .program(0, 11)
                    .control(0, 7, 110)
                    .control(0, 11, expression)
                    .program(1, 32)
                    .control(1, 10, 20)
                    .raw(0, {0xE1, 0x00, 0x50});
  music(state, kForwardTarget, kForwardTarget);
  return from_target;
}

TEST(Seek, ASeekAskedForBeforeTheFirstBlockIsMadeAfterIt) {
  // fluidsynth's player reads the song in its first block and takes no seek
  // before it: the seek waits for that block, and the song then ends as
  // the one that starts at the target does. (Its events then fall 64 frames
  // off fluidsynth's millisecond clock, so the samples are not compared.)
  TempFolder folder;
  render(song_with_state(), folder / "jumping.wav", kForwardTarget, 0);
  render(song_with_state(), folder / "whole.wav");
  render(song_from_forward_target(), folder / "from_target.wav");
  const auto jumped = wav_samples(folder / "jumping.wav");
  const auto whole = wav_samples(folder / "whole.wav");
  const auto reference = wav_samples(folder / "from_target.wav");
  EXPECT_NEAR(static_cast<double>(jumped.size()), static_cast<double>(reference.size()),
              2 * 4410.0);
  EXPECT_LT(jumped.size() + 2 * 44100, whole.size()) << "the seek was lost";
}

TEST(Seek, AfterAJumpForwardTheMusicIsThatOfASongThatStartsInTheTargetsState) {
  // Before the target (beat 6): a tempo change, programs changed, a held
  // expression controller, pan and a pitch bend; a note sounds at the jump.
  expect_the_jump_plays(song_with_state(), song_from_forward_target(), kForwardTarget, 1);
}

TEST(Seek, InASongOfManyTracksTheStateIsThatOfTheMergedSong) {
  // Each state event on a track of its own, an expression of 0xC6 (read as
  // 127), and tracks enough to be merged into one.
  midi::SongWriter jumping(1, 480);
  jumping.add_track().tempo_bpm(120).tempo_bpm(100, 960);
  jumping.add_track().program(0, 0);
  jumping.add_track().control(0, 7, 110);
  jumping.add_track().program(1, 32);
  jumping.add_track().program(0, 11, 1440);
  jumping.add_track().raw(1500, {0xB0, 11, 0xC6});
  jumping.add_track().control(1, 10, 20, 1700);
  jumping.add_track().raw(1800, {0xE1, 0x00, 0x50});
  jumping.add_track().note(0, 72, 100, 1900, 2000);
  music(jumping.add_track(), 0, 0);
  while (jumping.bytes().size() < 200 * 12) jumping.add_track();  // 200 tracks or more
  ASSERT_TRUE(read_song(jumping).merged);

  expect_the_jump_plays(jumping, song_from_forward_target(127), kForwardTarget, 1);
}

TEST(Seek, AfterAJumpBackTheStateSetAfterTheTargetIsGone) {
  // The jump comes at 1.28 s (beat 2.56) and goes back to beat 1; after the
  // target the program, expression, pan and pitch bend change again.
  constexpr std::uint32_t kTarget = 480;
  midi::SongWriter jumping(1, 480);
  jumping.add_track().tempo_bpm(120);
  auto& played = jumping.add_track()
                     .program(0, 0)
                     .program(0, 11, 200)
                     .control(0, 11, 70, 300)
                     .program(0, 40, 600)
                     .control(0, 11, 127, 700)
                     .control(1, 10, 0, 800)
                     .raw(900, {0xE0, 0x00, 0x20});
  music(played, 0, 0);

  midi::SongWriter from_target(1, 480);
  from_target.add_track().tempo_bpm(120);
  auto& state = from_target.add_track()
                    .program(0, 11)
                    .control(0, 11, 70)
                    .program(0, 40, 600 - kTarget)
                    .control(0, 11, 127, 700 - kTarget)
                    .control(1, 10, 0, 800 - kTarget)
                    .raw(900 - kTarget, {0xE0, 0x00, 0x20});
  music(state, kTarget, kTarget);
  expect_the_jump_plays(jumping, from_target, kTarget, 2);
}

}  // namespace
}  // namespace picktune::test
