// SPDX-License-Identifier: MIT
#include "player/seek.h"

#include <algorithm>
#include <cmath>

namespace picktune::player {

std::uint64_t tick_at_seconds(const MidiSong& song, double seconds) {
  // Written as a negation so that NaN also gives 0, as it fails every comparison.
  if (!(seconds > 0) || song.ticks_per_quarter <= 0) return 0;
  if (seconds >= song.length_seconds()) return song.end_tick;
  const double ticks_per_quarter = song.ticks_per_quarter;
  double at_s = 0;
  std::uint64_t from = 0;
  std::uint32_t tempo = 500'000;
  // Walks the tempo changes in tick order, keeping the second, tick and tempo of the last one at
  // or before the target. With 480 ticks per quarter at 500000 us, a change at tick 960 falls at 1
  // s; if it sets 250000 us, a target of 1.5 s lies 0.5 * 1e6 * 480 / 250000 = 960 ticks further
  // on, at tick 1920.
  for (const auto& change : song.tempo.changes()) {
    double next_s =
        at_s + static_cast<double>(change.tick - from) * tempo / 1e6 / ticks_per_quarter;
    if (next_s > seconds) break;
    at_s = next_s;
    from = change.tick;
    tempo = change.us_per_quarter;
  }
  // The lower bound of 1 keeps a tempo of zero from dividing by zero.
  double ticks = (seconds - at_s) * 1e6 * ticks_per_quarter / std::max<std::uint32_t>(tempo, 1);
  auto tick = from + static_cast<std::uint64_t>(std::llround(std::floor(ticks)));
  return std::min(tick, song.end_tick);
}

}  // namespace picktune::player

namespace picktune::player {
namespace {

// The caller must have checked that four bytes are there. Each byte is widened before its shift,
// since shifting a promoted int by 24 could reach its sign bit.
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct TimedEvent {
  std::uint64_t tick;
  StateEvent event;
};

// Walks one track, keeping the state events at ticks up to `until`.
void walk_track(std::span<const std::uint8_t> body, std::uint64_t until,
                std::vector<TimedEvent>& out) {
  std::size_t pos = 0;
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  // Reads a variable-length number, seven bits a byte with the high bit meaning more follow: 0x81
  // 0x48 is 1 * 128 + 72 = 200. It fails when the track runs out or the fourth byte still asks for
  // more.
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
    if (!number(delta)) return;
    tick += delta;
    // Ticks never go down within a track, so the first event past the target ends the walk.
    if (tick > until || pos >= body.size()) return;
    std::uint8_t status = body[pos];
    // A byte below 0x80 is already data under the running status, so it is left in place to be
    // read as such.
    if (status >= 0x80) {
      ++pos;
    } else if (running == 0) {
      return;
    } else {
      status = running;
    }
    if (status >= 0xF0) {
      running = 0;
      if (status == 0xFF) {
        if (pos >= body.size()) return;
        std::uint8_t type = body[pos++];
        std::uint32_t length = 0;
        if (!number(length) || length > body.size() - pos) return;
        pos += length;
        if (type == 0x2F) return;
        continue;
      }
      std::uint32_t length = 0;
      // The length is read only for the two statuses that carry one; any other status from 0xF1 up
      // ends the walk, as its size is not known here.
      if ((status != 0xF0 && status != 0xF7) || !number(length) || length > body.size() - pos) {
        return;
      }
      if (status == 0xF0) {
        StateEvent event{0xF0, 0, 0, {body.begin() + pos, body.begin() + pos + length}};
        if (!event.sysex.empty() && event.sysex.back() == 0xF7) event.sysex.pop_back();
        out.push_back({tick, std::move(event)});
      }
      pos += length;
      continue;
    }
    running = status;
    const std::size_t data_bytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    if (body.size() - pos < data_bytes) return;
    // The synthesizer is given songs whose data bytes are clamped to 127;
    // in any other song a byte above 127 keeps its low 7 bits.
    StateEvent event{status,
                     static_cast<std::uint8_t>(body[pos] & 0x7F),
                     static_cast<std::uint8_t>(data_bytes == 2 ? body[pos + 1] & 0x7F : 0),
                     {}};
    pos += data_bytes;
    const std::uint8_t kind = status & 0xF0;
    // Notes are parsed to keep the position right but not kept, as replaying them would sound the
    // song's past at the jump.
    if (kind != 0x80 && kind != 0x90) out.push_back({tick, std::move(event)});
  }
}

}  // namespace

std::vector<StateEvent> state_events_until(std::span<const std::uint8_t> bytes,
                                           std::uint64_t tick) {
  std::vector<TimedEvent> timed;
  if (bytes.size() < 14) return {};
  // Skips the header by its own stated length, so one longer than the usual six bytes still leads
  // to the first track.
  std::size_t pos = 8 + std::size_t{be32(bytes.data() + 4)};
  // The first test must come first: a large header length can put the position past the end, and
  // the unsigned subtraction would then wrap.
  while (pos <= bytes.size() && bytes.size() - pos >= 8) {
    const bool track = std::equal(bytes.begin() + pos, bytes.begin() + pos + 4, "MTrk");
    std::size_t length = be32(bytes.data() + pos + 4);
    pos += 8;
    length = std::min(length, bytes.size() - pos);  // a short last track as far as it goes
    if (track) walk_track(bytes.subspan(pos, length), tick, timed);
    pos += length;
  }
  // Tracks were appended one after another, so a stable sort keeps track order at equal ticks and
  // the order within a track, such as a bank select before its program change.
  std::stable_sort(timed.begin(), timed.end(),
                   [](const TimedEvent& a, const TimedEvent& b) { return a.tick < b.tick; });
  std::vector<StateEvent> events;
  events.reserve(timed.size());
  for (auto& t : timed) events.push_back(std::move(t.event));
  return events;
}

}  // namespace picktune::player
