// SPDX-License-Identifier: MIT
// When a song is over, decided block by block from what the synthesizer
// renders: no audio library here, only the numbers, so every sequence of
// blocks can be tried in a test.
//
// A song ends with its sound, not with its last event: once nothing audible
// can still come. That is when no note on ahead adds anything audible to
// the output (a note of velocity 1, or one on a channel faded to nearly
// nothing, is judged by what it adds, not by being a note), and the output
// has stayed below -60 dBFS for 200 ms, or is silent with no voice left.
// The level is judged before the listener's volume: the block's peak is
// scaled back to the synthesizer's starting gain, so a quiet listener hears
// the whole song.
//
// A second after the song's last event the notes still held are to be
// released, so a note without its note off ends too.
#pragma once

#include <cstdint>
#include <vector>

namespace picktune::player {

// A note on of the song and the most it adds to the output on its own
// (peak magnitude, full scale 1.0, at the starting gain).
struct NoteAhead {
  std::uint64_t tick = 0;
  float level = 0;
};

// One block as rendered.
struct RenderedBlock {
  std::uint64_t frames = 0;
  std::uint64_t tick = 0;  // the song's position after it
  float peak = 0;          // its largest sample magnitude, effects included
  float gain = 0;          // the smallest synthesizer gain in force while it was rendered
  int voices = 0;          // voices still active after it
};

// What to do after a block.
struct EndStep {
  bool release_held_notes = false;  // once, a second after the last event
  bool over = false;                // the song has ended
};

class SongEnd {
 public:
  // The output is inaudible below this peak (-60 dBFS).
  static constexpr float kInaudible = 0.001F;
  // Below half a step of a 16-bit sample: silence.
  static constexpr float kSilent = 0.5F / 32768;
  static constexpr double kQuietEndSeconds = 0.2;
  static constexpr double kHeldNoteGraceSeconds = 1.0;

  SongEnd() = default;
  // `notes`: the song's note ons that matter for its end (any order; those
  // below kInaudible add nothing); `end_tick`: its last event;
  // `start_gain`: the gain the levels are judged at.
  SongEnd(const std::vector<NoteAhead>& notes, std::uint64_t end_tick, double sample_rate,
          float start_gain);

  // Takes the next block; says whether to release the held notes and
  // whether the song is over.
  EndStep after_block(const RenderedBlock& block);

  // Whether the block's peak counts at `tick` (the caller may skip measuring it).
  bool level_matters(std::uint64_t tick) const { return tick >= last_audible_tick_ && tick > 0; }

  // After a seek: the counts start again where the song now stands.
  void restart();

  // The tick of the last note on that adds anything audible (0 without one).
  std::uint64_t last_audible_tick() const { return last_audible_tick_; }

 private:
  std::uint64_t last_audible_tick_ = 0;
  std::uint64_t end_tick_ = UINT64_MAX;
  double sample_rate_ = 44100;
  float start_gain_ = 0.2F;
  std::uint64_t frames_after_end_ = 0;
  std::uint64_t quiet_frames_ = 0;
  bool released_ = false;
  bool over_ = false;
};

}  // namespace picktune::player
