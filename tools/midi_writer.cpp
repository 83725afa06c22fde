// SPDX-License-Identifier: MIT
#include "midi_writer.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace picktune::midi {
namespace {

// Shifts rather than copying memory, so the most significant byte comes first, as MIDI files
// require, whatever the byte order of the host.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Clamps instead of masking: a data byte must keep its top bit clear, or a reader would take it
// for a status byte. A value of 200 becomes 127, and -5 becomes 0.
std::uint8_t data_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 127)); }

// The channel wraps instead of clamping: only its low four bits are kept, so 16 lands on channel 0
// and the event kind in the high bits stays intact.
std::uint8_t status(int kind, int channel) {
  return static_cast<std::uint8_t>(kind | (channel & 0x0F));
}

}  // namespace

std::vector<std::uint8_t> variable_length(std::uint32_t value) {
  // Four bytes of seven bits each are the most the format allows, so higher bits are dropped.
  value &= 0x0FFFFFFF;
  std::vector<std::uint8_t> out;
  // The lowest seven bits go in first, without the continuation bit, because they end up last
  // after the reversal. This also gives zero its single byte 00. For 480, 0x60 is pushed, then
  // 0x83, and the result is 83 60.
  out.push_back(static_cast<std::uint8_t>(value & 0x7F));
  while ((value >>= 7) != 0) {
    out.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

TrackWriter& TrackWriter::meta_text(std::uint8_t type, std::string_view text, std::uint32_t tick) {
  std::vector<std::uint8_t> bytes{0xFF, type};
  auto length = variable_length(static_cast<std::uint32_t>(text.size()));
  bytes.insert(bytes.end(), length.begin(), length.end());
  bytes.insert(bytes.end(), text.begin(), text.end());
  return raw(tick, std::move(bytes));
}

TrackWriter& TrackWriter::name(std::string_view text, std::uint32_t tick) {
  return meta_text(0x03, text, tick);
}

TrackWriter& TrackWriter::text(std::string_view text, std::uint32_t tick) {
  return meta_text(0x01, text, tick);
}

TrackWriter& TrackWriter::lyric(std::string_view text, std::uint32_t tick) {
  return meta_text(0x05, text, tick);
}

TrackWriter& TrackWriter::tempo_bpm(double bpm, std::uint32_t tick) {
  // Rounds to the nearest microsecond: 120 bpm gives 500000, 90 bpm gives 666667. The bpm must be
  // above zero.
  return tempo_us(static_cast<std::uint32_t>(std::lround(60'000'000.0 / bpm)), tick);
}

TrackWriter& TrackWriter::tempo_us(std::uint32_t us_per_quarter, std::uint32_t tick) {
  // The 03 is the payload length. The tempo has 24 bits, so 500000 is stored as 07 A1 20, and a
  // value must stay below 0x1000000 to survive.
  return raw(tick, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us_per_quarter >> 16),
                    static_cast<std::uint8_t>(us_per_quarter >> 8),
                    static_cast<std::uint8_t>(us_per_quarter)});
}

TrackWriter& TrackWriter::program(int channel, int program_number, std::uint32_t tick) {
  return raw(tick, {status(0xC0, channel), data_byte(program_number)});
}

TrackWriter& TrackWriter::control(int channel, int controller, int value, std::uint32_t tick) {
  return raw(tick, {status(0xB0, channel), data_byte(controller), data_byte(value)});
}

TrackWriter& TrackWriter::note(int channel, int key, int velocity, std::uint32_t tick,
                               std::uint32_t length_ticks) {
  note_on(channel, key, velocity, tick);
  // Added after its note on, so the stable sort in chunk() keeps the pair in order even when the
  // length is zero.
  return raw(tick + length_ticks, {status(0x80, channel), data_byte(key), 0x40});
}

TrackWriter& TrackWriter::note_on(int channel, int key, int velocity, std::uint32_t tick) {
  return raw(tick, {status(0x90, channel), data_byte(key), data_byte(velocity)});
}

TrackWriter& TrackWriter::raw(std::uint32_t tick, std::vector<std::uint8_t> bytes) {
  events_.push_back(WriterEvent{tick, std::move(bytes)});
  return *this;
}

TrackWriter& TrackWriter::end_at(std::uint32_t tick) {
  // Only ever moves the end later, so repeated calls keep the largest tick.
  end_tick_ = std::max(end_tick_, tick);
  return *this;
}

std::uint32_t TrackWriter::end_tick() const {
  std::uint32_t end = end_tick_;
  for (const auto& e : events_) end = std::max(end, e.tick);
  return end;
}

std::vector<std::uint8_t> TrackWriter::chunk() const {
  // Sorts a copy, leaving the track unchanged, so more events can be added and chunk() called
  // again.
  std::vector<WriterEvent> sorted = events_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const WriterEvent& a, const WriterEvent& b) { return a.tick < b.tick; });
  std::vector<std::uint8_t> body;
  std::uint32_t now = 0;
  for (const auto& e : sorted) {
    // Cannot underflow, since the events are sorted and the count starts at zero.
    auto delta = variable_length(e.tick - now);
    body.insert(body.end(), delta.begin(), delta.end());
    body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    now = e.tick;
  }
  // end_tick() is at least the last event's tick, so this gap is zero unless end_at() asked for a
  // later end.
  auto delta = variable_length(end_tick() - now);
  body.insert(body.end(), delta.begin(), delta.end());
  body.insert(body.end(), {0xFF, 0x2F, 0x00});

  std::vector<std::uint8_t> out{'M', 'T', 'r', 'k'};
  // Counts the body alone, without the eight bytes of chunk name and size, so the body has to be
  // complete first.
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

SongWriter::SongWriter(int format, int ticks_per_quarter)
    : format_(format), ticks_per_quarter_(ticks_per_quarter) {}

// The reference points into a vector that may move its elements as it grows: finish with one track
// before adding the next.
TrackWriter& SongWriter::add_track() { return tracks_.emplace_back(); }

std::vector<std::uint8_t> SongWriter::bytes() const {
  std::vector<std::uint8_t> out{'M', 'T', 'h', 'd'};
  // The header's length: three 16-bit fields follow.
  put_u32(out, 6);
  put_u16(out, static_cast<std::uint32_t>(format_));
  put_u16(out, static_cast<std::uint32_t>(tracks_.size()));
  put_u16(out, static_cast<std::uint32_t>(ticks_per_quarter_));
  for (const auto& t : tracks_) {
    auto c = t.chunk();
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

bool SongWriter::write(const std::string& path) const {
  auto data = bytes();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Closing flushes the buffered bytes, so a disk that fills up at that point still shows in the
  // stream state tested next.
  file.close();
  return static_cast<bool>(file);
}

}  // namespace picktune::midi
