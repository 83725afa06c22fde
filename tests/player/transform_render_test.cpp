// SPDX-License-Identifier: MIT
// The listener's changes as the file renderer plays them: a song rendered
// at another tempo, in another key, with a channel muted or played twice
// sounds as a copy of the song written that way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

namespace fs = std::filesystem;

// What a copy of the song changes.
struct Change {
  double tempo_factor = 1.0;  // the tempo multiplied by it
  int transpose = 0;          // semitones, never on the drum channel
  int silent_channel = -1;    // its notes left out
};

// Three channels (piano, bass, drums) and a tempo change half-way.
midi::SongWriter fixture(const Change& change = {}) {
  midi::SongWriter song(1, 480);
  auto& conductor = song.add_track().name("Changes");
  conductor.tempo_us(static_cast<std::uint32_t>(std::lround(500'000 / change.tempo_factor)));
  conductor.tempo_us(static_cast<std::uint32_t>(std::lround(400'000 / change.tempo_factor)), 1920);
  auto& music = song.add_track().program(0, 0).program(1, 33).control(0, 7, 110);
  auto note = [&](int channel, int key, std::uint32_t tick, std::uint32_t length) {
    if (channel == change.silent_channel) return;
    music.note(channel, channel == 9 ? key : key + change.transpose, 100, tick, length);
  };
  for (std::uint32_t beat = 0; beat < 8; ++beat) {
    note(0, 60 + static_cast<int>(beat % 4) * 2, beat * 480, 400);
    note(1, 36 + static_cast<int>(beat % 2) * 7, beat * 480, 460);
    note(9, beat % 2 == 0 ? 36 : 38, beat * 480, 120);
  }
  music.end_at(8 * 480);
  return song;
}

// The samples of the song rendered with `env`, and of `copy` rendered as it is.
std::pair<std::vector<std::int16_t>, std::vector<std::int16_t>> both_renders(
    const std::vector<std::pair<std::string, std::string>>& env, const midi::SongWriter& copy) {
  TempFolder folder;
  write_song(folder / "song.mid", fixture());
  write_song(folder / "copy.mid", copy);
  RunResult changed = render(folder.path(), "song.mid", folder / "changed.wav", env);
  EXPECT_EQ(changed.exit_code, 0) << changed.err;
  RunResult written = render(folder.path(), "copy.mid", folder / "copy.wav");
  EXPECT_EQ(written.exit_code, 0) << written.err;
  return {wav_samples(folder / "changed.wav"), wav_samples(folder / "copy.wav")};
}

TEST(TransformRender, TempoKeyAndMuteSoundAsACopyWrittenThatWay) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    Change change;
  } cases[] = {
      {"faster", {{"PICKTUNE_TEMPO", "125"}}, {1.25, 0, -1}},
      {"slower", {{"PICKTUNE_TEMPO", "80"}}, {0.8, 0, -1}},
      {"up a fifth", {{"PICKTUNE_TRANSPOSE", "7"}}, {1.0, 7, -1}},
      {"down an octave", {{"PICKTUNE_TRANSPOSE", "-12"}}, {1.0, -12, -1}},
      {"bass muted", {{"PICKTUNE_MUTE", "2"}}, {1.0, 0, 1}},
      {"drums muted", {{"PICKTUNE_MUTE", "10"}}, {1.0, 0, 9}},
      {"all but the drums soloed", {{"PICKTUNE_SOLO", "1,2"}}, {1.0, 0, 9}},
  };
  for (const auto& c : cases) {
    auto [changed, copy] = both_renders(c.env, fixture(c.change));
    ASSERT_GT(copy.size(), 44100u) << c.what;
    EXPECT_EQ(changed.size(), copy.size()) << c.what;
    EXPECT_TRUE(changed == copy) << c.what << ": the two renders differ";
  }
}

// The root mean square of the samples from `from`, a tenth of a second of stereo at a time.
std::vector<double> loudness(const std::vector<std::int16_t>& samples, std::size_t from,
                             std::size_t count) {
  constexpr std::size_t kTenth = 8820;
  std::vector<double> out;
  for (std::size_t at = 0; at + kTenth <= count; at += kTenth) {
    double sum = 0;
    for (std::size_t i = from + at; i < from + at + kTenth; ++i)
      sum += static_cast<double>(samples[i]) * samples[i];
    out.push_back(std::sqrt(sum / kTenth));
  }
  return out;
}

TEST(TransformRender, ALoopPlaysTheSongAgainFromItsStart) {
  TempFolder folder;
  write_song(folder / "song.mid", fixture());
  RunResult once = render(folder.path(), "song.mid", folder / "once.wav");
  ASSERT_EQ(once.exit_code, 0) << once.err;
  RunResult twice =
      render(folder.path(), "song.mid", folder / "twice.wav", {{"PICKTUNE_LOOP", "2"}});
  ASSERT_EQ(twice.exit_code, 0) << twice.err;
  const auto a = wav_samples(folder / "once.wav"), b = wav_samples(folder / "twice.wav");
  ASSERT_GT(a.size(), 44100u);
  ASSERT_EQ(b.size(), 2 * a.size()) << "the song twice over, each to the end of its sound";
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "the first time differs";
  // The second time starts where a block of the synthesizer does, so its
  // notes fall a fraction of a millisecond otherwise: the same music, its
  // loudness the same a tenth of a second at a time.
  const std::vector<double> first = loudness(a, 0, a.size()),
                            second = loudness(b, a.size(), a.size());
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_NEAR(second[i], first[i], 0.03 * first[i] + 2)
        << "the second time differs at " << i * 0.1 << " s";
  }
}

}  // namespace
}  // namespace picktune::test
