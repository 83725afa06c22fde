// SPDX-License-Identifier: MIT
#include "player/stop_pause.h"

#include <time.h>

#include <atomic>
#include <cstdint>

#include "player/midi_sequencer.h"
#include "player/playback.h"
#include "system/raw_input.h"

namespace picktune::player {
namespace {

// The blocks the audio driver asks for after the pause: the second one
// starts only once the first, silent one has been written to the device.
constexpr std::uint64_t kSilentBlocks = 2;
// A driver that asks for nothing (a stalled audio server) is not waited for
// longer than this.
constexpr int kLongestWaitMs = 250;
constexpr int kWaitStepMs = 2;

// Waits until `count()` has grown by kSilentBlocks from `before`, at most
// kLongestWaitMs. Safe in a signal handler: nanosleep only.
template <typename Count>
void wait_for_silent_blocks(const Count& count, std::uint64_t before) {
  const timespec step{0, kWaitStepMs * 1000000L};
  for (int waited_ms = 0; waited_ms < kLongestWaitMs && count() < before + kSilentBlocks;
       waited_ms += kWaitStepMs) {
    ::nanosleep(&step, nullptr);
  }
}

std::atomic<Playback*> held_playback{nullptr};
// Whether the stop paused the song (the user had not).
std::atomic<bool> paused_by_stop{false};

static_assert(std::atomic<Playback*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// Both run inside the SIGTSTP handler: atomics and nanosleep only.
void pause_before_stop() {
  Playback* playback = held_playback.load();
  if (playback == nullptr || playback->paused()) return;
  const std::uint64_t before = playback->silent_blocks();
  playback->set_paused(true);
  paused_by_stop = true;
  wait_for_silent_blocks([playback] { return playback->silent_blocks(); }, before);
}

void go_on_after_continue() {
  Playback* playback = held_playback.load();
  if (playback != nullptr && paused_by_stop.exchange(false)) playback->set_paused(false);
}

std::atomic<MidiSequencer*> held_sequencer{nullptr};

// Inside the SIGTSTP handler too: the next render sends the silence; it is
// waited for as the audio's silent blocks are.
void hold_before_stop() {
  MidiSequencer* sequencer = held_sequencer.load();
  if (sequencer == nullptr) return;
  const std::uint64_t before = sequencer->renders();
  sequencer->hold(true);
  wait_for_silent_blocks([sequencer] { return sequencer->renders(); }, before);
}

void let_go_after_continue() {
  MidiSequencer* sequencer = held_sequencer.load();
  if (sequencer != nullptr) sequencer->hold(false);
}

}  // namespace

void hold_song_while_stopped(MidiSequencer& sequencer) {
  held_sequencer = &sequencer;
  set_stop_hooks(hold_before_stop, let_go_after_continue);
}

void hold_song_while_stopped(Playback& playback) {
  held_playback = &playback;
  set_stop_hooks(pause_before_stop, go_on_after_continue);
}

}  // namespace picktune::player
