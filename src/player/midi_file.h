// SPDX-License-Identifier: MIT
// Our own Standard MIDI File reader: just enough to trust a file before it is
// handed to the synthesizer, and to know what the synthesizer cannot tell us.
//
// It checks every chunk length against the file and walks every event of
// every track, so a truncated or damaged file is refused with one clear reason
// instead of half playing. From the walk it keeps the tempo map (the
// synthesizer only knows the tempo in force, so its own idea of the song's
// length and position is wrong as soon as the tempo changes), the title (the
// first track name), the track count and the last tick.
//
// Where the intent is plain it reads as leniently as common players, and
// hands the synthesizer a mended copy of the song (`MidiSong::playable`):
// data bytes of 0x80 or more are clamped to 127 (as this synthesizer reads
// them too, but not every version does); a last track
// whose declared length runs past the end of the file is taken as far as its
// last whole event; a song of more tracks than the synthesizer's file player
// takes (it plays nothing of a song of 128 tracks or more) is merged into one track of a type 0
// song, events in time order and, at one tick, in the order of their tracks.
//
// Types 0 and 1 with tick timing are read; type 2 and SMPTE timing are
// refused. Chunks of other kinds may follow the tracks (they are ignored, as
// is anything after the last track) but not stand between them: the
// synthesizer would find no song. Meta and system exclusive events end
// running status, as the file format says and the synthesizer reads it.
#pragma once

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

  const std::vector<TempoChange>& changes() const { return changes_; }

 private:
  int ticks_per_quarter_ = 480;
  std::vector<TempoChange> changes_;  // sorted by tick, stable
};

// A lyric or text event's text at its tick.
struct SongText {
  std::uint64_t tick = 0;
  int track = 0;
  std::string text;  // raw bytes
};

// The most tracks the synthesizer's file player takes (newer versions of the
// library take 255); songs of more are merged into one track.
constexpr int kMaxSynthTracks = 127;

// What the reader learnt about a valid file.
struct MidiSong {
  int format = 0;       // 0 or 1
  int track_count = 0;  // tracks read (as the header says)
  int ticks_per_quarter = 0;
  std::string title;                 // the first track name's raw bytes; may be empty
  std::uint64_t end_tick = 0;        // the last event of any track, end of track included
  std::uint64_t last_note_tick = 0;  // the last note on (velocity above 0) of any track
  TempoMap tempo;
  int note_count = 0;                  // note ons of a velocity above 0
  std::vector<SongText> lyric_events;  // lyric meta events (FF 05), in file order
  std::vector<SongText> text_events;   // text meta events (FF 01), in file order

  // What was mended; `playable` holds the mended song whenever one is true.
  int clamped_bytes = 0;               // data bytes of 0x80 or more, read as 127
  bool last_track_cut = false;         // the last track taken as far as the file goes
  bool merged = false;                 // more than kMaxSynthTracks tracks, merged into one
  std::vector<std::uint8_t> playable;  // empty: the file goes to the synthesizer as it is

  // The song's length in seconds by its tempo map.
  double length_seconds() const { return tempo.seconds_at(end_tick); }
};

// The reader's answer: a song, or the reason the file cannot be played.
struct MidiReadResult {
  std::optional<MidiSong> song;
  std::string error;  // one short phrase, e.g. "not a MIDI file (no MThd header)"
};

// Reads and checks a whole file held in memory.
MidiReadResult read_midi(std::span<const std::uint8_t> bytes);

// The words to show while the song plays, in time order. A karaoke song (its
// file name ends in ".kar", or a text event starts with "@KMIDI") has them as
// the text events of its words track (the one with that mark, else the one
// with most text events), without the "@" information lines; any other song
// as its lyric events. Empty when the song has none.
std::vector<SongText> song_lyrics(const MidiSong& song, bool karaoke_file_name);

}  // namespace picktune::player
