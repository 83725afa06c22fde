// SPDX-License-Identifier: MIT
// What the files of Playback share (the synthesizer's life in playback.cpp,
// the WAV file in playback_file.cpp, real time in playback_audio.cpp): the
// failures they report, and the count toward the song's end after each
// block rendered.
#pragma once

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "player/playback.h"

namespace picktune::player {

// The failure `problem`, with the line to show.
inline PlaybackFailure failure(PlaybackProblem problem, std::string message) {
  return PlaybackFailure{problem, std::move(message)};
}

// The largest magnitude of `count` samples.
inline float peak_of(const float* samples, std::size_t count) {
  float peak = 0;
  for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

template <typename Peak>
void Playback::note_block(std::uint64_t frames, float gain, const Peak& peak) {
  frames_.fetch_add(frames);
  if (!have_first_block_.load(std::memory_order_relaxed)) {
    auto now = std::chrono::system_clock::now();
    first_block_us_.store(
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count());
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    first_block_cpu_us_.store(std::int64_t{used.tv_sec} * 1'000'000 + used.tv_nsec / 1000);
    have_first_block_.store(true);
  }
  if (!judged_.load(std::memory_order_relaxed)) return;
  RenderedBlock block{frames, current_tick(), 0, gain, 0};
  if (song_end_.level_matters(block.tick)) {
    block.peak = peak();
    block.voices = fluid_synth_get_active_voice_count(synth_);
  }
  const EndStep step = song_end_.after_block(block);
  if (step.release_held_notes) release_all_notes();
  if (step.over) sound_ended_.store(true);
}

}  // namespace picktune::player
