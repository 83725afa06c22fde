// SPDX-License-Identifier: MIT
#include "player/midi_sequencer.h"

#include <algorithm>

namespace picktune::player {
namespace {

constexpr std::uint16_t kAllChannels = 0xFFFF;
constexpr std::uint8_t kAllNotesOff = 123;
constexpr std::uint8_t kResetAllControllers = 121;

// The bytes of a channel message of `status`, the status byte included.
std::size_t message_length(std::uint8_t status) { return channel_data_bytes(status) + 1; }

}  // namespace

SongMessages song_messages(const MidiSong& song) {
  SongMessages result;
  result.end_s = song.length_seconds();
  result.messages.reserve(song.events.size());
  // The events are in time order: the tempo map is walked along with them.
  const auto& changes = song.tempo.changes();
  const double ticks_per_quarter = std::max(song.tempo.ticks_per_quarter(), 1);
  std::size_t next_change = 0;
  std::uint64_t from_tick = 0;
  double from_s = 0;
  double us_per_quarter = 500'000;
  for (const MidiEvent& event : song.events) {
    // from_tick and from_s mark the last tempo change passed. At 480 ticks a quarter, with a
    // change to 250,000 at tick 480, an event at tick 960 lies at 0.5 + 0.25 = 0.75 s. A change at
    // the event's own tick can wait, as no time has passed under it yet.
    while (next_change < changes.size() && changes[next_change].tick < event.tick) {
      from_s += static_cast<double>(changes[next_change].tick - from_tick) * us_per_quarter / 1e6 /
                ticks_per_quarter;
      from_tick = changes[next_change].tick;
      us_per_quarter = changes[next_change].us_per_quarter;
      ++next_change;
    }
    const double at_s = from_s + static_cast<double>(event.tick - from_tick) * us_per_quarter /
                                     1e6 / ticks_per_quarter;
    TimedMessage message{at_s, event.tick, event.status, event.data1, event.data2, 0, 0};
    if (event.status == kSysEx) {
      // The whole message: F0, its data, and the F7 that ends it.
      const auto data = song.data_of(event);
      message.sysex_at = static_cast<std::uint32_t>(result.sysex.size());
      result.sysex.push_back(kSysEx);
      result.sysex.insert(result.sysex.end(), data.begin(), data.end());
      if (result.sysex.back() != kSysExContinued) result.sysex.push_back(kSysExContinued);
      message.sysex_length = static_cast<std::uint32_t>(result.sysex.size() - message.sysex_at);
    } else if (!event.channel_message()) {
      continue;  // meta events, and the escapes of continued system exclusive messages
    }
    result.messages.push_back(message);
  }
  return result;
}

// The song is held by reference and must outlive the sequencer. Its messages are timed once, at
// the song's own tempo; render scales them to the listener's.
MidiSequencer::MidiSequencer(const MidiSong& song) : song_(song), messages_(song_messages(song)) {}

// states_ notes what the transform lets out rather than what went in, so channels() shows what was
// sent. The bytes lie on the stack: `send` must use or copy them before it returns.
void MidiSequencer::send_message(const ChannelMessage& message, double offset_s,
                                 const MidiSend& send) {
  transform_.apply(message, [&](const ChannelMessage& out) {
    states_.note(out);
    const std::uint8_t data[3] = {out.status, out.data1, out.data2};
    send(offset_s, std::span<const std::uint8_t>(data, message_length(out.status)));
  });
}

void MidiSequencer::send_state(const std::vector<StateEvent>& events, std::uint16_t channels,
                               const MidiSend& send) {
  for (const StateEvent& event : events) {
    if (event.status == 0xF0) {
      // System exclusive messages belong to no one channel, so muting a few channels does not send
      // them again.
      if (channels != kAllChannels) continue;
      scratch_.assign(1, 0xF0);
      scratch_.insert(scratch_.end(), event.sysex.begin(), event.sysex.end());
      scratch_.push_back(0xF7);
      send(0, scratch_);
      continue;
    }
    if ((channels >> (event.status & 0x0F) & 1) == 0) continue;
    send_message(ChannelMessage{event.status, event.data1, event.data2}, 0, send);
  }
}

// Note offs go first, then the two controllers, which pass by the transform straight to `send`.
// Since this resets the controllers, a caller that wants the music to go on must follow it with
// send_state.
void MidiSequencer::silence(std::uint16_t channels, const MidiSend& send, double at) {
  transform_.release(channels, [&](const ChannelMessage& off) {
    states_.note(off);
    const std::uint8_t data[3] = {off.status, off.data1, off.data2};
    send(at, data);
  });
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    if ((channels >> channel & 1) == 0) continue;
    const auto status = static_cast<std::uint8_t>(0xB0 | channel);
    for (std::uint8_t controller : {kAllNotesOff, kResetAllControllers}) {
      const ChannelMessage message{status, controller, 0};
      states_.note(message);
      const std::uint8_t data[3] = {status, controller, 0};
      send(at, data);
    }
  }
}

void MidiSequencer::play_message(const TimedMessage& message, double offset_s,
                                 const MidiSend& send) {
  if (message.status == 0xF0) {
    send(offset_s, std::span<const std::uint8_t>(messages_.sysex)
                       .subspan(message.sysex_at, message.sysex_length));
    return;
  }
  send_message(ChannelMessage{message.status, message.data1, message.data2}, offset_s, send);
}

void MidiSequencer::apply_requests(const MidiSend& send) {
  Request request;
  // Leaves a blank request behind, so that each is acted on once; render holds mutex_ here.
  std::swap(request, request_);
  if (request.stop || (finished_ && !request.seek)) {
    if (!request.stop) return;
    if (!finished_) silence(kAllChannels, send);
    finished_ = true;
    return;
  }
  if (request.transpose_change) {
    transform_.set_transpose(request.transpose, [&](const ChannelMessage& off) {
      states_.note(off);
      const std::uint8_t data[3] = {off.status, off.data1, off.data2};
      send(0, data);
    });
  }
  if (request.audible_change) {
    // The channels heard until now that go quiet: 0xFFFF with a request of 0xFFFE gives 0x0001.
    // Their state is sent again after the reset, and before the new mask is set, while the
    // transform still has the old one.
    const auto silenced = static_cast<std::uint16_t>(transform_.audible() & ~request.audible);
    if (silenced != 0) {
      silence(silenced, send);
      send_state(request.channel_state, silenced, send);
    }
    transform_.set_audible(request.audible, [](const ChannelMessage&) {});
  }
  if (request.pause_change && paused_) silence(kAllChannels, send);
  if (request.seek) {
    // A seek while paused only moves the position: the pause has silenced the notes, and
    // set_paused gathers the state for the new place on resume.
    if (!paused_) silence(kAllChannels, send);
    const double target_s = song_.tempo.seconds_at(request.seek_tick);
    position_s_ = std::min(target_s, messages_.end_s);
    // The first message at the target tick or later, so those on the tick itself are played.
    next_ = static_cast<std::size_t>(
        std::lower_bound(messages_.messages.begin(), messages_.messages.end(), request.seek_tick,
                         [](const TimedMessage& m, std::uint64_t tick) { return m.tick < tick; }) -
        messages_.messages.begin());
    finished_ = false;
    if (!paused_) send_state(request.seek_state, kAllChannels, send);
  } else if (request.pause_change && !paused_) {
    send_state(request.resume_state, kAllChannels, send);
  }
}

void MidiSequencer::render(double wall_s, const MidiSend& send) {
  std::lock_guard lock(mutex_);
  renders_.fetch_add(1);
  // The first held render silences, the later ones do nothing. Letting go is not enough to play
  // on: hold_silenced_ stays set until resume_after_hold has put the state in the request.
  if (held_.load() || hold_silenced_.load()) {
    if (!hold_silenced_.load()) {
      if (!paused_ && !finished_) silence(kAllChannels, send);
      hold_silenced_.store(true);
    }
    return;
  }
  apply_requests(send);
  if (paused_ || finished_) return;
  // In song seconds: 0.01 s at 150 percent covers 0.015, and a message 0.006 into them goes out at
  // 0.004. One exactly at `end` is left for the next stretch.
  const double end = position_s_ + wall_s * tempo_;
  while (next_ < messages_.messages.size() && messages_.messages[next_].at_s < end) {
    const TimedMessage& message = messages_.messages[next_];
    play_message(message, std::max(0.0, (message.at_s - position_s_) / tempo_), send);
    ++next_;
  }
  const double start = position_s_;
  position_s_ = end;
  // The last event may be a meta event after the last message, so the song runs on to end_s.
  if (next_ < messages_.messages.size() || position_s_ < messages_.end_s) return;
  silence(kAllChannels, send, std::max(0.0, (messages_.end_s - start) / tempo_));
  finished_ = true;
}

void MidiSequencer::set_paused(bool paused) {
  std::vector<StateEvent> state;
  // Gathered before the lock: current_tick takes mutex_ itself, which is not recursive, and the
  // walk through the song would hold up render.
  if (!paused) state = state_events_until(song_, current_tick());
  std::lock_guard lock(mutex_);
  if (paused == paused_) return;
  paused_ = paused;
  // Toggled, so a pause and a resume between two renders cancel out.
  request_.pause_change = !request_.pause_change;
  request_.resume_state = std::move(state);
}

void MidiSequencer::resume_after_hold() {
  std::vector<StateEvent> state = state_events_until(song_, current_tick());
  std::lock_guard lock(mutex_);
  if (held_.load() || !hold_silenced_.load()) return;
  if (!paused_ && !finished_) {
    // As a resume from the pause key: the state first, then the music.
    request_.pause_change = true;
    request_.resume_state = std::move(state);
  }
  // Cleared under the lock that guards the request, so the next render to play finds the state
  // waiting.
  hold_silenced_.store(false);
}

bool MidiSequencer::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void MidiSequencer::seek_to(std::uint64_t tick) {
  tick = std::min(tick, song_.end_tick);
  auto state = state_events_until(song_, tick);
  std::lock_guard lock(mutex_);
  request_.seek = true;
  request_.seek_tick = tick;
  request_.seek_state = std::move(state);
}

void MidiSequencer::set_tempo_percent(int percent) {
  std::lock_guard lock(mutex_);
  // render divides by this, so `percent` must be above 0.
  tempo_ = percent / 100.0;
}

void MidiSequencer::set_transpose(int semitones) {
  std::lock_guard lock(mutex_);
  request_.transpose_change = true;
  request_.transpose = semitones;
}

void MidiSequencer::set_audible(std::uint16_t channels) {
  auto state = state_events_until(song_, current_tick());
  std::lock_guard lock(mutex_);
  request_.audible_change = true;
  request_.audible = channels;
  request_.channel_state = std::move(state);
}

void MidiSequencer::stop() {
  std::lock_guard lock(mutex_);
  request_.stop = true;
}

bool MidiSequencer::finished() const {
  std::lock_guard lock(mutex_);
  // A seek not yet acted on will bring the song back, so it counts as unfinished.
  return finished_ && !request_.seek;
}

std::uint64_t MidiSequencer::current_tick() const {
  std::lock_guard lock(mutex_);
  // A pending seek answers with its target, so state gathered for a resume or a mute fits where
  // the song will be.
  if (request_.seek) return request_.seek_tick;
  return tick_at_seconds(song_, position_s_);
}

std::array<ChannelState, kMidiChannels> MidiSequencer::channels() const {
  std::lock_guard lock(mutex_);
  return states_.channels();
}

}  // namespace picktune::player
