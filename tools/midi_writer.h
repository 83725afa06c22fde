// SPDX-License-Identifier: MIT
// A small Standard MIDI File writer: the demo songs and the player's test files
// are written with it, so the project needs no outside MIDI files.
//
// A song is a list of tracks, each a list of events at absolute ticks. Writing
// sorts each track's events by tick (stable, so events at one tick keep the
// order they were added in), turns ticks into delta times and adds the end of
// track. Nothing here checks musical sense; it writes what it is given, which
// is also how the tests build deliberately odd files (a note that never ends).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace picktune::midi {

// One event of a track: its absolute tick and its bytes after the delta time
// (status byte included, always written out in full: no running status).
struct WriterEvent {
  std::uint32_t tick = 0;
  std::vector<std::uint8_t> bytes;
};

// One track of a song under construction.
class TrackWriter {
 public:
  // Sequence/track name meta event (FF 03) at `tick`.
  TrackWriter& name(std::string_view text, std::uint32_t tick = 0);
  // Text meta event (FF 01) at `tick`: the words of karaoke files are such texts.
  TrackWriter& text(std::string_view text, std::uint32_t tick = 0);
  // Lyric meta event (FF 05) at `tick`.
  TrackWriter& lyric(std::string_view text, std::uint32_t tick = 0);
  // Tempo meta event (FF 51) in beats per minute, at `tick`.
  TrackWriter& tempo_bpm(double bpm, std::uint32_t tick = 0);
  // Tempo meta event with the raw microseconds per quarter note.
  TrackWriter& tempo_us(std::uint32_t us_per_quarter, std::uint32_t tick = 0);
  // Program change on `channel` (0-15).
  TrackWriter& program(int channel, int program, std::uint32_t tick = 0);
  // Control change on `channel`.
  TrackWriter& control(int channel, int controller, int value, std::uint32_t tick = 0);
  // Note on at `tick` and its note off `length_ticks` later.
  TrackWriter& note(int channel, int key, int velocity, std::uint32_t tick,
                    std::uint32_t length_ticks);
  // A note on only: the note never ends (for testing the player's stuck-note guard).
  TrackWriter& note_on(int channel, int key, int velocity, std::uint32_t tick);
  // Any event bytes at `tick`.
  TrackWriter& raw(std::uint32_t tick, std::vector<std::uint8_t> bytes);
  // Places the end of track at `tick` at the earliest (later when events follow it).
  TrackWriter& end_at(std::uint32_t tick);

  // The MTrk chunk: header, delta-timed events, end of track.
  std::vector<std::uint8_t> chunk() const;
  // The tick of the last event, end of track included.
  std::uint32_t end_tick() const;

 private:
  TrackWriter& meta_text(std::uint8_t type, std::string_view text, std::uint32_t tick);

  std::vector<WriterEvent> events_;
  std::uint32_t end_tick_ = 0;
};

// A whole file: header and tracks.
class SongWriter {
 public:
  // `format` 0 or 1 (others are written as asked, for tests); `ticks_per_quarter` > 0.
  SongWriter(int format, int ticks_per_quarter);

  // Adds a track and returns it for filling in.
  TrackWriter& add_track();
  // The complete file.
  std::vector<std::uint8_t> bytes() const;
  // Writes the file; false (and errno set) when it cannot be written.
  bool write(const std::string& path) const;

  int ticks_per_quarter() const { return ticks_per_quarter_; }

 private:
  int format_ = 0;
  int ticks_per_quarter_ = 480;
  std::vector<TrackWriter> tracks_;
};

// The variable-length quantity of a delta time (at most 0x0FFFFFFF).
std::vector<std::uint8_t> variable_length(std::uint32_t value);

}  // namespace picktune::midi
