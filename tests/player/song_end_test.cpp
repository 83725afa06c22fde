// SPDX-License-Identifier: MIT
// The end rule on its own: sequences of rendered blocks, and the block
// after which the song is over and the held notes are released.
#include "player/song_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace picktune::player {
namespace {

constexpr double kRate = 44100;
constexpr std::uint64_t kTenth = 4410;  // frames of a block of 0.1 s
constexpr float kStartGain = 0.2F;

// The gain `db` decibels from the starting gain.
float gain_at(int db) { return kStartGain * static_cast<float>(std::pow(10.0, db / 20.0)); }

// `count` blocks of 0.1 s from `tick` on, 10 ticks apart.
std::vector<RenderedBlock> blocks(int count, std::uint64_t tick, float peak, int voices = 4,
                                  float gain = kStartGain) {
  std::vector<RenderedBlock> out;
  for (int i = 0; i < count; ++i) out.push_back({kTenth, tick + 10 * i, peak, gain, voices});
  return out;
}

std::vector<RenderedBlock> operator+(std::vector<RenderedBlock> a,
                                     const std::vector<RenderedBlock>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* what;
  std::vector<NoteAhead> notes;
  std::uint64_t end_tick;
  std::vector<RenderedBlock> blocks;
  int over_after;     // index of the block after which the song is over; -1: never
  int release_after;  // index of the block after which the held notes go; -1: never
};

TEST(SongEnd, EndsWhenNothingAudibleCanStillComeAndNotBefore) {
  const float kLoud = 0.3F;
  const float kFaint = 0.0005F;  // -66 dBFS
  const Case cases[] = {
      {"the output stays below -60 dBFS for 200 ms after the last note on",
       {{0, 0.5F}, {100, 0.5F}},
       10'000,
       blocks(5, 10, kLoud) + blocks(5, 200, kFaint),
       6,
       -1},
      {"a note on of velocity 1 on the drums after the sound does not hold the song",
       {{100, 0.5F}, {900, 0.00002F}},
       1000,
       blocks(5, 10, kLoud) + blocks(5, 200, kFaint) + blocks(10, 300, 0),
       6,
       -1},
      {"an audible note ahead holds the song through a quiet passage",
       {{100, 0.5F}, {900, 0.2F}},
       1000,
       blocks(2, 50, kLoud) + blocks(10, 200, kFaint) + blocks(2, 900, kLoud) +
           blocks(3, 920, kFaint),
       15,
       -1},
      {"a held chord under a volume 22 dB down plays on below -60 dBFS at the output",
       {{0, 0.3F}},
       100'000,
       blocks(2, 10, kLoud) + blocks(20, 100, 0.0004F, 6, gain_at(-22)),
       -1,
       -1},
      {"under that volume the song ends when the sound before it would be inaudible",
       {{0, 0.3F}},
       100'000,
       blocks(2, 10, kLoud) + blocks(3, 100, 0.00005F, 6, gain_at(-22)),
       3,
       -1},
      {"a louder block in the effects' tail starts the 200 ms again",
       {{100, 0.5F}},
       1000,
       blocks(2, 100, kLoud) + blocks(1, 200, kFaint) + blocks(1, 210, 0.002F) +
           blocks(2, 220, kFaint),
       5,
       -1},
      {"silence with no voice left ends the song at once",
       {{100, 0.5F}},
       1000,
       blocks(2, 100, kLoud) + blocks(1, 200, 0, 0),
       2,
       -1},
      {"silence with a voice left waits the 200 ms",
       {{100, 0.5F}},
       1000,
       blocks(2, 100, kLoud) + blocks(3, 200, 0, 1),
       3,
       -1},
      {"before the song has started nothing ends it",
       {},
       1000,
       std::vector<RenderedBlock>(5, {kTenth, 0, 0, kStartGain, 0}) + blocks(1, 10, 0, 0),
       5,
       -1},
      {"held notes are released once, a second after the last event",
       {{0, 0.5F}},
       100,
       blocks(2, 50, kLoud) + blocks(14, 100, kLoud),
       -1,
       11},
  };
  for (const Case& c : cases) {
    SongEnd end(c.notes, c.end_tick, kRate, kStartGain);
    int over_after = -1, release_after = -1, releases = 0;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      const EndStep step = end.after_block(c.blocks[i]);
      if (step.over && over_after < 0) over_after = static_cast<int>(i);
      if (step.release_held_notes) {
        ++releases;
        if (release_after < 0) release_after = static_cast<int>(i);
      }
    }
    EXPECT_EQ(over_after, c.over_after) << c.what;
    EXPECT_EQ(release_after, c.release_after) << c.what;
    EXPECT_LE(releases, 1) << c.what;
  }
}

TEST(SongEnd, ASeekStartsTheCountsAgain) {
  SongEnd end({{100, 0.5F}}, 100, kRate, kStartGain);
  for (const auto& block : blocks(12, 100, 0.3F)) end.after_block(block);
  EXPECT_FALSE(end.after_block({kTenth, 220, 0.0005F, kStartGain, 4}).over);
  end.restart();
  // Back in the song: the quiet block before the seek no longer counts,
  // and the held notes are released a second after the end again.
  EXPECT_FALSE(end.after_block({kTenth, 300, 0.0005F, kStartGain, 4}).over);
  int releases = 0;
  for (const auto& block : blocks(10, 300, 0.3F))
    releases += end.after_block(block).release_held_notes;
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(end.last_audible_tick(), 100u);
}

}  // namespace
}  // namespace picktune::player
