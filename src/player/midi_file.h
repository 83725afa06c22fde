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

// What the reader learnt about a valid file.
struct MidiSong {
  int format = 0;                 // 0 or 1
  int track_count = 0;            // tracks read (as the header says)
  int ticks_per_quarter = 0;
  std::string title;              // the first track name's raw bytes; may be empty
  std::uint64_t end_tick = 0;     // the last event of any track, end of track included
  std::uint64_t last_note_tick = 0;  // the last note on (velocity above 0) of any track
  TempoMap tempo;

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

}  // namespace picktune::player
