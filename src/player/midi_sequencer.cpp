// SPDX-License-Identifier: MIT
#include "player/midi_sequencer.h"

#include <algorithm>

namespace picktune::player {
namespace {

constexpr std::uint16_t kAllChannels = 0xFFFF;
constexpr std::uint8_t kAllNotesOff = 123;
constexpr std::uint8_t kResetAllControllers = 121;

// The bytes of a channel message of `status`, the status byte included.
std::size_t message_length(std::uint8_t status) {
  return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Walks one track into `out`, ticks only (timed afterwards); a damaged part ends it.
void walk_track(std::span<const std::uint8_t> body, int track, std::vector<TimedMessage>& out,
                std::vector<int>& tracks, std::vector<std::uint8_t>& sysex) {
  std::size_t pos = 0;
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  auto number = [&](std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4 && pos < body.size(); ++i) {
      std::uint8_t b = body[pos++];
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  };
  while (pos < body.size()) {
    std::uint32_t delta = 0;
    if (!number(delta) || pos >= body.size()) return;
    tick += delta;
    std::uint8_t status = body[pos];
    if (status >= 0x80) {
      ++pos;
    } else if (running == 0) {
      return;
    } else {
      status = running;
    }
    if (status >= 0xF0) {
      running = 0;
      std::uint8_t type = 0;
      if (status == 0xFF) {
        if (pos >= body.size()) return;
        type = body[pos++];
      } else if (status != 0xF0 && status != 0xF7) {
        return;
      }
      std::uint32_t length = 0;
      if (!number(length) || length > body.size() - pos) return;
      if (status == 0xF0) {
        TimedMessage message{0, tick, 0xF0, 0, 0, static_cast<std::uint32_t>(sysex.size()), 0};
        sysex.push_back(0xF0);
        sysex.insert(sysex.end(), body.begin() + pos, body.begin() + pos + length);
        if (sysex.back() != 0xF7) sysex.push_back(0xF7);
        message.sysex_length = static_cast<std::uint32_t>(sysex.size() - message.sysex_at);
        out.push_back(message);
        tracks.push_back(track);
      }
      pos += length;
      if (status == 0xFF && type == 0x2F) return;
      continue;
    }
    running = status;
    const std::size_t data_bytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    if (body.size() - pos < data_bytes) return;
    out.push_back(
        TimedMessage{0, tick, status, static_cast<std::uint8_t>(body[pos] & 0x7F),
                     static_cast<std::uint8_t>(data_bytes == 2 ? body[pos + 1] & 0x7F : 0), 0, 0});
    tracks.push_back(track);
    pos += data_bytes;
  }
}

}  // namespace

SongMessages song_messages(std::span<const std::uint8_t> bytes, const MidiSong& song) {
  SongMessages result;
  result.end_s = song.length_seconds();
  if (bytes.size() < 14) return result;
  std::vector<TimedMessage> messages;
  std::vector<int> tracks;
  std::size_t pos = 8 + std::size_t{be32(bytes.data() + 4)};
  int track = 0;
  while (pos <= bytes.size() && bytes.size() - pos >= 8) {
    const bool is_track = std::equal(bytes.begin() + pos, bytes.begin() + pos + 4, "MTrk");
    std::size_t length = be32(bytes.data() + pos + 4);
    pos += 8;
    length = std::min(length, bytes.size() - pos);
    if (is_track) walk_track(bytes.subspan(pos, length), track++, messages, tracks, result.sysex);
    pos += length;
  }
  std::vector<std::size_t> order(messages.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (messages[a].tick != messages[b].tick) return messages[a].tick < messages[b].tick;
    return tracks[a] < tracks[b];
  });
  result.messages.reserve(messages.size());
  for (std::size_t i : order) {
    TimedMessage message = messages[i];
    message.at_s = song.tempo.seconds_at(message.tick);
    result.messages.push_back(message);
  }
  return result;
}

MidiSequencer::MidiSequencer(const MidiSong& song, std::span<const std::uint8_t> bytes)
    : song_(song), bytes_(bytes), messages_(song_messages(bytes, song)) {}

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
    const auto silenced = static_cast<std::uint16_t>(transform_.audible() & ~request.audible);
    if (silenced != 0) {
      silence(silenced, send);
      send_state(request.channel_state, silenced, send);
    }
    transform_.set_audible(request.audible, [](const ChannelMessage&) {});
  }
  if (request.pause_change && paused_) silence(kAllChannels, send);
  if (request.seek) {
    if (!paused_) silence(kAllChannels, send);
    const double target_s = song_.tempo.seconds_at(request.seek_tick);
    position_s_ = std::min(target_s, messages_.end_s);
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
  apply_requests(send);
  if (paused_ || finished_) return;
  const double end = position_s_ + wall_s * tempo_;
  while (next_ < messages_.messages.size() && messages_.messages[next_].at_s < end) {
    const TimedMessage& message = messages_.messages[next_];
    play_message(message, std::max(0.0, (message.at_s - position_s_) / tempo_), send);
    ++next_;
  }
  const double start = position_s_;
  position_s_ = end;
  if (next_ < messages_.messages.size() || position_s_ < messages_.end_s) return;
  silence(kAllChannels, send, std::max(0.0, (messages_.end_s - start) / tempo_));
  finished_ = true;
}

void MidiSequencer::set_paused(bool paused) {
  std::vector<StateEvent> state;
  if (!paused) state = state_events_until(bytes_, current_tick());
  std::lock_guard lock(mutex_);
  if (paused == paused_) return;
  paused_ = paused;
  request_.pause_change = !request_.pause_change;
  request_.resume_state = std::move(state);
}

bool MidiSequencer::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void MidiSequencer::seek_to(std::uint64_t tick) {
  tick = std::min(tick, song_.end_tick);
  auto state = state_events_until(bytes_, tick);
  std::lock_guard lock(mutex_);
  request_.seek = true;
  request_.seek_tick = tick;
  request_.seek_state = std::move(state);
}

void MidiSequencer::set_tempo_percent(int percent) {
  std::lock_guard lock(mutex_);
  tempo_ = percent / 100.0;
}

void MidiSequencer::set_transpose(int semitones) {
  std::lock_guard lock(mutex_);
  request_.transpose_change = true;
  request_.transpose = semitones;
}

void MidiSequencer::set_audible(std::uint16_t channels) {
  auto state = state_events_until(bytes_, current_tick());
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
  return finished_ && !request_.seek;
}

std::uint64_t MidiSequencer::current_tick() const {
  std::lock_guard lock(mutex_);
  if (request_.seek) return request_.seek_tick;
  return tick_at_seconds(song_, position_s_);
}

std::array<ChannelState, kMidiChannels> MidiSequencer::channels() const {
  std::lock_guard lock(mutex_);
  return states_.channels();
}

}  // namespace picktune::player
