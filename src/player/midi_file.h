// SPDX-License-Identifier: MIT
// Our own Standard MIDI File reader: the one walk over a song's events that
// the player trusts a file by, seeks by and plays from, and what the
// synthesizer cannot tell us.
//
// It checks every chunk length against the file and walks every event of
// every track, so a truncated or damaged file is refused with one clear reason
// instead of half playing. The walk gives every event of the song in the
// order it plays (`MidiSong::events`), the tempo map (the synthesizer only
// knows the tempo in force, so its own idea of the song's length and
// position is wrong as soon as the tempo changes), the title, the words, the
// track count and the last tick.
//
// Where the intent is plain it reads as leniently as common players, and
// hands the synthesizer a mended copy of the song (`MidiSong::playable`):
// - data bytes of 0x80 or more are read as 127 (as this synthesizer reads
//   them too, but not every version does);
// - a file that ends inside a track is taken as far as the last whole event
//   (the tracks after it missing), and so is a track that ends inside an
//   event or can no longer be read (a data byte with no status before it, a
//   number of more than four bytes); a track whose length runs past the end
//   of the file ends where the next track's chunk is found in it;
// - running status is kept across meta and system exclusive events (some
//   sequencers write files that way, and common players read them so);
// - meta events of a fixed size with a wrong one and system messages that
//   have no place in a file (clock, active sensing) are left out, an end of
//   track with data is an end of track;
// - chunks of other kinds are skipped wherever they are, as the file format
//   says; system exclusive continuations and escapes (F7 events) are left
//   out of the synthesizer's copy (it reads no file that holds one);
// - the patterns of a type 2 file play one after another; a file timed in
//   SMPTE frames plays at their rate; a file wrapped in RIFF (`RMID`, ".rmi")
//   or in a MacBinary header plays its MIDI data;
// - a song of more tracks than the synthesizer's file player takes (it plays
//   nothing of a song of 128 tracks or more) is merged into one track of a
//   type 0 song, events in time order and, at one tick, in the order of
//   their tracks.
// A file of which no note is left once it is cut short is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace picktune::player {

// A tempo set by a tempo meta event at `tick`.
struct TempoChange {
  std::uint64_t tick = 0;
  std::uint32_t us_per_quarter = 500'000;
};

// Turns ticks into seconds for a song with a given tick rate and tempo changes.
class TempoMap {
 public:
  TempoMap() = default;
  // `changes` in any order; the tempo before the first change is 120 beats a minute.
  TempoMap(int ticks_per_quarter, std::vector<TempoChange> changes);

  // Seconds from the start of the song to `tick`.
  double seconds_at(std::uint64_t tick) const;
  // The tick `seconds` into the song (the last whole tick by then); 0 for a
  // time at or before the start.
  std::uint64_t tick_at(double seconds) const;

  int ticks_per_quarter() const { return ticks_per_quarter_; }
  const std::vector<TempoChange>& changes() const { return changes_; }

 private:
  int ticks_per_quarter_ = 480;
  std::vector<TempoChange> changes_;  // sorted by tick, stable
};

// Status bytes of the events that are no channel message.
constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kSysEx = 0xF0;
constexpr std::uint8_t kSysExContinued = 0xF7;
// Meta event types the player reads.
constexpr std::uint8_t kMetaText = 0x01;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaLyric = 0x05;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;

// One event of a song, at the tick it plays.
struct MidiEvent {
  std::uint64_t tick = 0;
  // A meta or system exclusive event's data (after its length), in MidiSong::event_data.
  std::uint32_t data_at = 0;
  std::uint32_t data_length = 0;
  std::uint16_t track = 0;  // the track it is in (of a type 2 file: the pattern)
  // A channel message's status with its channel (0x80-0xEF), else kSysEx,
  // kSysExContinued or kMetaEvent.
  std::uint8_t status = 0;
  std::uint8_t meta_type = 0;  // of a meta event
  // A channel message's data bytes, each 127 at most; data2 is 0 for
  // messages of one data byte (program change, channel pressure).
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;

  bool channel_message() const { return status < kSysEx; }
  bool meta(std::uint8_t type) const { return status == kMetaEvent && meta_type == type; }
};

// The data bytes a channel message of `status` carries: 1 or 2.
constexpr std::size_t channel_data_bytes(std::uint8_t status) {
  return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
}

// A lyric or text event's text at its tick.
struct SongText {
  std::uint64_t tick = 0;
  int track = 0;
  std::string text;  // UTF-8: the event's bytes, read as Windows-1252 where they are no UTF-8
};

// The most tracks the synthesizer's file player takes (newer versions of the
// library take 255); songs of more are merged into one track.
constexpr int kMaxSynthTracks = 127;

// What the reader learnt about a valid file.
struct MidiSong {
  int format = 0;       // 0, 1 or 2 (independent patterns, played one after another)
  int track_count = 0;  // tracks read (as the header says)
  // Ticks a beat, as the song plays: of a file timed in SMPTE frames, the
  // ticks of a second's frames at whole frames a second (29.97 as 30), with
  // one tempo in `events` that makes them take their time.
  int ticks_per_quarter = 0;
  int smpte_frames = 0;  // 24, 25, 29 (29.97 drop frame) or 30 when timed in frames, else 0
  // The song's title: the first "@T" line of a karaoke song, else the first
  // track name (of a type 2 file: the first pattern's); UTF-8 as SongText, may be empty.
  std::string title;
  std::uint64_t end_tick = 0;        // the last event of any track, end of track included
  std::uint64_t last_note_tick = 0;  // the last note on (velocity above 0) of any track
  TempoMap tempo;
  int note_count = 0;                  // note ons of a velocity above 0
  std::vector<SongText> lyric_events;  // lyric meta events (FF 05), in file order
  std::vector<SongText> text_events;   // text meta events (FF 01), in file order

  // Every event of the song in the order it plays: by tick, and at one tick
  // in the order of the tracks (a track's own events in file order). Each
  // track ends with its end of track event, added where the file has none.
  std::vector<MidiEvent> events;
  std::vector<std::uint8_t> event_data;  // the data of the meta and system exclusive events

  // What was mended; `playable` holds the mended song whenever one is set.
  int clamped_bytes = 0;   // data bytes of 0x80 or more, read as 127
  int carried_status = 0;  // events that took running status across a meta or sysex event
  int dropped_events = 0;  // meta events of a wrong length, system messages no file holds
  int skipped_chunks = 0;  // chunks of other kinds between the tracks
  // System exclusive continuations and escapes (F7 events): the synthesizer's
  // file player reads no file that holds one, so its copy is without them.
  int escapes = 0;
  // The file ends inside an event or a track, or before its last track, or
  // a track ends inside an event: the song as far as it goes.
  bool cut_short = false;
  bool merged = false;                 // more than kMaxSynthTracks tracks, merged into one
  bool wrapped = false;                // the MIDI data of a RIFF (RMID) or MacBinary file
  std::vector<std::uint8_t> playable;  // empty: the file goes to the synthesizer as it is

  // The song's length in seconds by its tempo map.
  double length_seconds() const { return tempo.seconds_at(end_tick); }
  // The data of a meta or system exclusive event (empty for a channel message).
  std::span<const std::uint8_t> data_of(const MidiEvent& event) const {
    return std::span<const std::uint8_t>(event_data).subspan(event.data_at, event.data_length);
  }
};

// The reader's answer: a song, or the reason the file cannot be played.
struct MidiReadResult {
  std::optional<MidiSong> song;
  std::string error;  // one short phrase, e.g. "not a MIDI file (no MThd header)"
};

// Reads and checks a whole file held in memory.
MidiReadResult read_midi(std::span<const std::uint8_t> bytes);

}  // namespace picktune::player
