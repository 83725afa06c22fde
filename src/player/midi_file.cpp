#include "player/midi_file.h"

#include <algorithm>
#include <string_view>

namespace picktune::player {

TempoMap::TempoMap(int ticks_per_quarter, std::vector<TempoChange> changes)
    : ticks_per_quarter_(ticks_per_quarter > 0 ? ticks_per_quarter : 480),
      changes_(std::move(changes)) {
  std::stable_sort(changes_.begin(), changes_.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
}

double TempoMap::seconds_at(std::uint64_t tick) const {
  double seconds = 0;
  std::uint64_t from = 0;
  std::uint32_t tempo = 500'000;
  for (const auto& change : changes_) {
    if (change.tick >= tick) break;
    seconds += static_cast<double>(change.tick - from) * tempo;
    from = change.tick;
    tempo = change.us_per_quarter;
  }
  seconds += static_cast<double>(tick - from) * tempo;
  return seconds / 1e6 / ticks_per_quarter_;
}

namespace {

constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kSysEx = 0xF0;
constexpr std::uint8_t kSysExContinued = 0xF7;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Reads the events of one track chunk, collecting what the song needs.
// Returns an empty string, or the reason the track is broken.
class TrackWalk {
 public:
  TrackWalk(std::span<const std::uint8_t> body, bool first_track, MidiSong& song,
            std::vector<TempoChange>& tempo)
      : body_(body), first_track_(first_track), song_(song), tempo_(tempo) {}

  std::string run() {
    while (pos_ < body_.size()) {
      std::uint32_t delta = 0;
      if (!variable_length(delta)) return error_;
      tick_ += delta;
      if (pos_ >= body_.size()) return "a track ends in the middle of an event";
      std::uint8_t status = body_[pos_];
      if (status >= 0x80) {
        ++pos_;
      } else if (running_status_ == 0) {
        return "an event has no status byte";
      } else {
        status = running_status_;
      }
      bool ended = false;
      std::string problem = event(status, ended);
      if (!problem.empty()) return problem;
      song_.end_tick = std::max(song_.end_tick, tick_);
      if (ended) break;
    }
    return {};
  }

 private:
  // Reads a variable-length quantity of at most four bytes.
  bool variable_length(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= body_.size()) {
        error_ = "a track ends in the middle of an event";
        return false;
      }
      std::uint8_t b = body_[pos_++];
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    error_ = "a number in a track is longer than four bytes";
    return false;
  }

  // Reads the length and data of a meta or system exclusive event.
  bool sized_data(std::span<const std::uint8_t>& data) {
    std::uint32_t length = 0;
    if (!variable_length(length)) return false;
    if (length > body_.size() - pos_) {
      error_ = "an event runs past the end of its track";
      return false;
    }
    data = body_.subspan(pos_, length);
    pos_ += length;
    return true;
  }

  std::string event(std::uint8_t status, bool& ended) {
    if (status >= 0xF0) {
      // Meta and system exclusive events end running status, as the file
      // format says (and the synthesizer reads files so).
      running_status_ = 0;
    }
    if (status == kMetaEvent) {
      if (pos_ >= body_.size()) return "a track ends in the middle of an event";
      std::uint8_t type = body_[pos_++];
      std::span<const std::uint8_t> data;
      if (!sized_data(data)) return error_;
      if (const char* name = misfit_meta(type, data.size())) {
        return std::string("a ") + name + " event has a wrong length";
      }
      meta(type, data);
      ended = type == kMetaEndOfTrack;
      return {};
    }
    if (status == kSysEx || status == kSysExContinued) {
      std::span<const std::uint8_t> data;
      if (!sized_data(data)) return error_;
      return {};
    }
    if (status >= 0xF0) return "a track holds an event that files cannot hold";
    running_status_ = status;
    std::size_t data_bytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    if (body_.size() - pos_ < data_bytes) return "a track ends in the middle of an event";
    for (std::size_t i = 0; i < data_bytes; ++i) {
      if (body_[pos_ + i] >= 0x80) return "a note or controller value is out of range";
    }
    if ((status & 0xF0) == 0x90 && body_[pos_ + 1] != 0) {
      song_.last_note_tick = std::max(song_.last_note_tick, tick_);
    }
    pos_ += data_bytes;
    return {};
  }

  // The name of a meta event of fixed size whose length is wrong, else
  // nullptr (the synthesizer refuses the whole file for such an event).
  static const char* misfit_meta(std::uint8_t type, std::size_t length) {
    switch (type) {
      case 0x00: return length == 0 || length == 2 ? nullptr : "sequence number";
      case kMetaEndOfTrack: return length == 0 ? nullptr : "end of track";
      case kMetaTempo: return length == 3 ? nullptr : "tempo";
      case 0x54: return length == 5 ? nullptr : "SMPTE offset";
      case 0x58: return length == 4 ? nullptr : "time signature";
      case 0x59: return length == 2 ? nullptr : "key signature";
      default: return nullptr;
    }
  }

  void meta(std::uint8_t type, std::span<const std::uint8_t> data) {
    if (type == kMetaTrackName && first_track_ && !have_name_) {
      song_.title.assign(data.begin(), data.end());
      have_name_ = true;
    } else if (type == kMetaTempo) {
      std::uint32_t us = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
      // A tempo of zero has no meaning (every beat would take no time); it is ignored.
      if (us > 0) tempo_.push_back(TempoChange{tick_, us});
    }
  }

  std::span<const std::uint8_t> body_;
  bool first_track_ = false;
  MidiSong& song_;
  std::vector<TempoChange>& tempo_;
  std::size_t pos_ = 0;
  std::uint64_t tick_ = 0;
  std::uint8_t running_status_ = 0;
  bool have_name_ = false;
  std::string error_;
};

MidiReadResult refuse(std::string reason) { return MidiReadResult{std::nullopt, std::move(reason)}; }

}  // namespace

MidiReadResult read_midi(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return refuse("the file is empty, not a MIDI file");
  if (bytes.size() < 8 || std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "MThd") {
    return refuse("not a MIDI file (no MThd header)");
  }
  std::uint32_t header_length = be32(bytes.data() + 4);
  if (header_length < 6) return refuse("broken MIDI file: its header is too short");
  if (header_length > bytes.size() - 8) return refuse("broken MIDI file: it ends inside its header");

  MidiSong song;
  song.format = be16(bytes.data() + 8);
  int declared_tracks = be16(bytes.data() + 10);
  std::uint16_t division = be16(bytes.data() + 12);
  if (song.format == 2) {
    return refuse("MIDI type 2 (independent patterns) cannot be played, only types 0 and 1");
  }
  if (song.format > 2) return refuse("unknown MIDI file type " + std::to_string(song.format));
  if (division & 0x8000) return refuse("SMPTE timing cannot be played, only beat timing");
  if (division == 0) return refuse("broken MIDI file: zero ticks per beat");
  if (declared_tracks == 0) return refuse("broken MIDI file: it has no tracks");
  song.ticks_per_quarter = division;

  std::vector<TempoChange> tempo;
  std::size_t pos = 8 + std::size_t{header_length};
  int track = 0;
  while (track < declared_tracks) {
    if (bytes.size() - pos < 8) {
      return refuse("broken MIDI file: it ends after " + std::to_string(track) + " of " +
                    std::to_string(declared_tracks) + " tracks");
    }
    std::string_view kind(reinterpret_cast<const char*>(bytes.data() + pos), 4);
    std::uint32_t length = be32(bytes.data() + pos + 4);
    pos += 8;
    if (length > bytes.size() - pos) {
      return refuse("broken MIDI file: a chunk claims " + std::to_string(length) +
                    " bytes but only " + std::to_string(bytes.size() - pos) + " are left");
    }
    auto body = bytes.subspan(pos, length);
    pos += length;
    if (kind != "MTrk") {
      // Chunks of other kinds may follow the tracks; among them the
      // synthesizer finds no track at all.
      return refuse("broken MIDI file: a chunk of another kind stands where track " +
                    std::to_string(track + 1) + " should be");
    }
    std::string problem = TrackWalk(body, track == 0, song, tempo).run();
    if (!problem.empty()) {
      return refuse("broken MIDI file: track " + std::to_string(track + 1) + ": " + problem);
    }
    ++track;
  }
  song.track_count = track;
  song.tempo = TempoMap(song.ticks_per_quarter, std::move(tempo));
  return MidiReadResult{std::move(song), {}};
}

}  // namespace picktune::player
