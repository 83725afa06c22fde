// SPDX-License-Identifier: MIT
// The song played to a MIDI port: its messages in the order they play, sent
// period by period at their times (the tempo changed as the listener asks),
// through the listener's transposition and mute and solo, with pause, seek
// and loop. The MIDI-out back ends (JACK, the ALSA sequencer) call `render`
// for each stretch of their own clock and stamp what comes out by its
// offset into it; the keys' thread calls the rest. One lock guards both.
//
// Whenever the music stops or jumps (pause, seek, the end, the loop's
// return) the synthesizer is silenced the standard way, All Notes Off and
// Reset All Controllers on every channel (the sustain pedal goes up with
// the controllers), and wherever it goes on the state in force there
// (programs, controllers, pitch bends, system exclusive messages) is sent
// before the notes. A channel muted gets the same on its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "player/channel_state.h"
#include "player/event_transform.h"
#include "player/midi_file.h"
#include "player/seek.h"

namespace picktune::player {

// One message of the song at its second by the tempo map.
struct TimedMessage {
  double at_s = 0;
  std::uint64_t tick = 0;
  std::uint8_t status = 0;  // a channel message's status, or 0xF0
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint32_t sysex_at = 0;  // of a system exclusive message: its bytes in `sysex`
  std::uint32_t sysex_length = 0;
};

struct SongMessages {
  std::vector<TimedMessage> messages;  // by time, and at one tick in track order
  std::vector<std::uint8_t> sysex;     // whole messages, 0xF0 to 0xF7
  double end_s = 0;                    // the song's last event
};

// The channel and system exclusive messages of `song`, from the reader's
// walk, timed by its tempo map.
SongMessages song_messages(const MidiSong& song);

// Where a message goes: `offset_s` seconds into the stretch being rendered.
// A reference to the caller's function, which it outlives: nothing is
// allocated in a back end's real-time thread.
class MidiSend {
 public:
  template <typename Function>
  requires(!std::is_same_v<std::decay_t<Function>, MidiSend>)
      MidiSend(Function&& function)  // NOLINT: made from any callable, as std::function is
      : target_(&function),
        call_([](void* target, double offset_s, std::span<const std::uint8_t> bytes) {
          (*static_cast<std::remove_reference_t<Function>*>(target))(offset_s, bytes);
        }) {}
  void operator()(double offset_s, std::span<const std::uint8_t> bytes) const {
    call_(target_, offset_s, bytes);
  }

 private:
  void* target_;
  void (*call_)(void*, double, std::span<const std::uint8_t>);
};

class MidiSequencer {
 public:
  explicit MidiSequencer(const MidiSong& song);

  // Plays the next `wall_s` seconds: every message due in them goes to `send`
  // at its offset, and what was asked for since the last call first, at 0.
  void render(double wall_s, const MidiSend& send);

  // What the keys ask for; acted on at the start of the next render.
  void set_paused(bool paused);
  bool paused() const;
  void seek_to(std::uint64_t tick);
  void set_tempo_percent(int percent);
  void set_transpose(int semitones);
  void set_audible(std::uint16_t channels);
  // Silences the synthesizer and ends the song (finished() once that is sent).
  void stop();

  // Job control, from a signal handler (lock-free): held, the synthesizer
  // is silenced at the next render and the song stands still; let go, it
  // waits for resume_after_hold() from the keys' thread, which sends the
  // state again (or leaves a song the listener paused paused).
  void hold(bool held) { held_.store(held); }
  std::uint64_t renders() const { return renders_.load(); }
  bool needs_resume() const { return !held_.load() && hold_silenced_.load(); }
  void resume_after_hold();

  bool finished() const;
  std::uint64_t current_tick() const;
  // The channels as sent so far.
  std::array<ChannelState, kMidiChannels> channels() const;

 private:
  struct Request {
    bool seek = false;
    std::uint64_t seek_tick = 0;
    std::vector<StateEvent> seek_state;
    bool pause_change = false;
    std::vector<StateEvent> resume_state;
    bool audible_change = false;
    std::uint16_t audible = 0xFFFF;
    std::vector<StateEvent> channel_state;  // for the channels heard again
    bool stop = false;
    bool transpose_change = false;
    int transpose = 0;
  };

  void send_message(const ChannelMessage& message, double offset_s, const MidiSend& send);
  void send_state(const std::vector<StateEvent>& events, std::uint16_t channels,
                  const MidiSend& send);
  void silence(std::uint16_t channels, const MidiSend& send, double at = 0);
  void play_message(const TimedMessage& message, double offset_s, const MidiSend& send);
  void apply_requests(const MidiSend& send);

  const MidiSong& song_;
  SongMessages messages_;
  mutable std::mutex mutex_;
  std::size_t next_ = 0;   // the next message to play
  double position_s_ = 0;  // the song's clock, at its own tempo
  double tempo_ = 1.0;
  bool paused_ = false;
  bool finished_ = false;
  Request request_;
  std::atomic<bool> held_{false};
  std::atomic<bool> hold_silenced_{false};
  std::atomic<std::uint64_t> renders_{0};
  EventTransform transform_;
  ChannelStates states_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace picktune::player
