// SPDX-License-Identifier: MIT
#include "player/song_end.h"

#include <algorithm>

namespace picktune::player {

SongEnd::SongEnd(const std::vector<NoteAhead>& notes, std::uint64_t end_tick, double sample_rate,
                 float start_gain)
    : end_tick_(end_tick), sample_rate_(sample_rate), start_gain_(start_gain) {
  for (const NoteAhead& note : notes) {
    if (note.level >= kInaudible) last_audible_tick_ = std::max(last_audible_tick_, note.tick);
  }
}

void SongEnd::restart() {
  frames_after_end_ = 0;
  quiet_frames_ = 0;
  released_ = false;
  over_ = false;
}

EndStep SongEnd::after_block(const RenderedBlock& block) {
  EndStep step;
  if (block.tick < end_tick_) {
    frames_after_end_ = 0;
  } else {
    frames_after_end_ += block.frames;
    if (!released_ &&
        static_cast<double>(frames_after_end_) >= kHeldNoteGraceSeconds * sample_rate_) {
      released_ = true;
      step.release_held_notes = true;
    }
  }
  // Until the last audible note on has come, the song goes on whatever it
  // sounds like; after it, note offs, controllers and silent notes cannot
  // make it audible again once it has fallen silent.
  if (!level_matters(block.tick)) {
    quiet_frames_ = 0;
    step.over = over_;
    return step;
  }
  // The level as it would be at the starting gain: the listener's volume
  // does not end the song.
  const float level =
      block.gain > 0 ? block.peak * (start_gain_ / block.gain) : (block.peak > 0 ? 1.0F : 0.0F);
  quiet_frames_ = level < kInaudible ? quiet_frames_ + block.frames : 0;
  // With no voice left the effects' tail still sounds, and a block of it
  // may fall below the level between louder ones: only silence ends the
  // song at once.
  if (static_cast<double>(quiet_frames_) >= kQuietEndSeconds * sample_rate_ ||
      (level < kSilent && block.voices == 0)) {
    over_ = true;
  }
  step.over = over_;
  return step;
}

}  // namespace picktune::player
