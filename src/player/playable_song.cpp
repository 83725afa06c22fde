// SPDX-License-Identifier: MIT
#include "player/playable_song.h"

namespace picktune::player {
namespace {

void put_be(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out[at + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
  }
}

void put_variable_length(std::vector<std::uint8_t>& out, std::uint64_t value) {
  std::uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

// Writes a delta time. A gap longer than a delta time can be (events left
// out between two, or a merged song's) is bridged by empty sequencer
// events, which players pass over.
void put_delta(std::vector<std::uint8_t>& out, std::uint64_t ticks) {
  constexpr std::uint64_t kLongestDelta = 0x0FFF'FFFF;  // four bytes of seven bits
  for (; ticks > kLongestDelta; ticks -= kLongestDelta) {
    put_variable_length(out, kLongestDelta);
    out.insert(out.end(), {kMetaEvent, 0x7F, 0x00});
  }
  put_variable_length(out, ticks);
}

// Writes the track chunk of `events` (in play order); with `end_tick` set,
// their own ends of track are left out and one closes the track there.
void put_track(std::vector<std::uint8_t>& out, const MidiSong& song,
               const std::vector<const MidiEvent*>& events, const std::uint64_t* end_tick) {
  out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
  const std::size_t body_at = out.size();
  std::uint64_t now = 0;
  for (const MidiEvent* e : events) {
    if (end_tick != nullptr && e->meta(kMetaEndOfTrack)) continue;
    // The synthesizer's file player reads no file with an F7 event.
    if (e->status == kSysExContinued) continue;
    put_delta(out, e->tick - now);
    now = e->tick;
    out.push_back(e->status);
    if (e->channel_message()) {
      out.push_back(e->data1);
      if (channel_data_bytes(e->status) == 2) out.push_back(e->data2);
      continue;
    }
    if (e->status == kMetaEvent) out.push_back(e->meta_type);
    put_variable_length(out, e->data_length);
    const auto data = song.data_of(*e);
    out.insert(out.end(), data.begin(), data.end());
  }
  if (end_tick != nullptr) {
    put_delta(out, *end_tick - now);
    out.insert(out.end(), {kMetaEvent, kMetaEndOfTrack, 0x00});
  }
  put_be(out, body_at - 4, static_cast<std::uint32_t>(out.size() - body_at), 4);
}

}  // namespace

std::vector<std::uint8_t> playable_song_bytes(const MidiSong& song, SongLayout layout) {
  const bool one = layout == SongLayout::OneTrack;
  const auto tracks = static_cast<std::size_t>(one ? 1 : song.track_count);
  std::vector<std::uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
  put_be(out, 8, one ? 0 : static_cast<std::uint32_t>(song.format), 2);
  put_be(out, 10, static_cast<std::uint32_t>(tracks), 2);
  put_be(out, 12, static_cast<std::uint32_t>(song.ticks_per_quarter), 2);
  std::vector<std::vector<const MidiEvent*>> by_track(tracks);
  for (const MidiEvent& e : song.events) by_track[one ? 0 : e.track].push_back(&e);
  for (const auto& events : by_track) put_track(out, song, events, one ? &song.end_tick : nullptr);
  return out;
}

}  // namespace picktune::player
