// SPDX-License-Identifier: MIT
#include "player/midi_file.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "player/playable_song.h"
#include "player/song_words.h"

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

std::uint64_t TempoMap::tick_at(double seconds) const {
  if (!(seconds > 0)) return 0;
  const double ticks_per_quarter = ticks_per_quarter_;
  double at_s = 0;
  std::uint64_t from = 0;
  std::uint32_t tempo = 500'000;
  for (const auto& change : changes_) {
    double next_s =
        at_s + static_cast<double>(change.tick - from) * tempo / 1e6 / ticks_per_quarter;
    if (next_s > seconds) break;
    at_s = next_s;
    from = change.tick;
    tempo = change.us_per_quarter;
  }
  double ticks = (seconds - at_s) * 1e6 * ticks_per_quarter / std::max<std::uint32_t>(tempo, 1);
  constexpr double kLargest = 1.8e19;  // within std::uint64_t
  return from + static_cast<std::uint64_t>(std::min(std::floor(ticks), kLargest));
}

namespace {

constexpr std::uint8_t kMaxDataByte = 0x7F;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint32_t le32(const std::uint8_t* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
         std::uint32_t{p[0]};
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The Standard MIDI File in `bytes`: the bytes themselves, the data chunk
// of a RIFF file of form RMID (as far as the file goes, should it claim
// more), or what follows the 128-byte header of a MacBinary file. Sets
// `error` when a RIFF file holds no MIDI data.
std::span<const std::uint8_t> midi_data(std::span<const std::uint8_t> bytes, bool& wrapped,
                                        std::string& error) {
  constexpr std::size_t kMacBinaryHeader = 128;
  if (bytes.size() > kMacBinaryHeader && bytes[0] == 0 && !starts_with(bytes, "MThd") &&
      starts_with(bytes.subspan(kMacBinaryHeader), "MThd")) {
    wrapped = true;
    return bytes.subspan(kMacBinaryHeader);
  }
  wrapped = starts_with(bytes, "RIFF");
  if (!wrapped) return bytes;
  if (bytes.size() < 12 || !starts_with(bytes.subspan(8), "RMID")) {
    error = "not a MIDI file (a RIFF file of another kind than RMID)";
    return {};
  }
  std::size_t pos = 12;
  while (bytes.size() - pos >= 8) {
    const auto kind = bytes.subspan(pos, 4);
    const std::size_t length =
        std::min<std::size_t>(le32(bytes.data() + pos + 4), bytes.size() - pos - 8);
    pos += 8;
    if (starts_with(kind, "data")) return bytes.subspan(pos, length);
    pos += length + (length & 1);  // chunks are padded to an even length
    pos = std::min(pos, bytes.size());
  }
  error = "broken MIDI file: its RIFF wrapping holds no MIDI data";
  return {};
}

// The one tempo that makes a song timed in SMPTE frames play at their rate
// at `song.ticks_per_quarter` ticks a beat: a beat of one second, or of 1.001
// seconds for 29.97 frames a second counted as 30.
constexpr std::uint32_t smpte_us_per_quarter(int frames) {
  return frames == 29 ? 1'001'001 : 1'000'000;
}

// What the walks of all tracks gather besides the song's facts.
struct Gathered {
  std::vector<TempoChange> tempo;
  bool have_name = false;
};

// Reads the events of one track chunk into the song. A track that ends
// inside an event, or where it can no longer be read (a data byte with no
// status before it, a number of more than four bytes), ends at its last
// whole event, as common players read it; `cut_reason` then says why.
class TrackWalk {
 public:
  TrackWalk(std::span<const std::uint8_t> body, int track, std::uint64_t start_tick, MidiSong& song,
            Gathered& gathered)
      : body_(body),
        track_(track),
        song_(song),
        gathered_(gathered),
        tick_(start_tick),
        last_tick_(start_tick) {}

  void run() {
    cut_reason_ = events();
    // Every track ends with its end of track, in the song as it plays.
    if (!ended_) {
      add(MidiEvent{.tick = last_tick_, .status = kMetaEvent, .meta_type = kMetaEndOfTrack});
    }
  }

  // The tick of the track's last event.
  std::uint64_t last_tick() const { return last_tick_; }
  // Why the track ended before its end; empty when it did not.
  const std::string& cut_reason() const { return cut_reason_; }

 private:
  // Reads the events; returns why they end before the track, or "".
  std::string events() {
    while (pos_ < body_.size()) {
      std::uint32_t delta = 0;
      if (!variable_length(delta)) return error_;
      tick_ += delta;
      if (pos_ >= body_.size()) return kRanOut;
      std::uint8_t status = body_[pos_];
      if (status >= 0x80) {
        ++pos_;
      } else if (running_status_ == 0) {
        return "an event has no status byte";
      } else {
        status = running_status_;
        if (status_interrupted_) ++song_.carried_status;
      }
      if (std::string problem = event(status); !problem.empty()) return problem;
      last_tick_ = tick_;
      if (ended_) break;
    }
    return {};
  }

  static constexpr const char* kRanOut = "a track ends in the middle of an event";

  // Reads a variable-length quantity of at most four bytes.
  bool variable_length(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= body_.size()) {
        error_ = kRanOut;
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

  void add(MidiEvent event, std::span<const std::uint8_t> data = {}) {
    event.track = static_cast<std::uint16_t>(track_);
    event.data_at = static_cast<std::uint32_t>(song_.event_data.size());
    event.data_length = static_cast<std::uint32_t>(data.size());
    song_.event_data.insert(song_.event_data.end(), data.begin(), data.end());
    song_.events.push_back(event);
  }

  std::string event(std::uint8_t status) {
    if (status == kMetaEvent) {
      if (pos_ >= body_.size()) return kRanOut;
      std::uint8_t type = body_[pos_++];
      std::span<const std::uint8_t> data;
      if (!sized_data(data)) return error_;
      // Running status goes on after a meta or system exclusive event: the
      // file format ends it there, but files that go on with it are meant so.
      status_interrupted_ = running_status_ != 0;
      if (misfit_meta(type, data.size())) {
        // The synthesizer refuses the whole file for such an event; without
        // it the song is whole (an end of track with data still ends the track).
        ++song_.dropped_events;
        if (type != kMetaEndOfTrack) return {};
        data = {};
      }
      meta(type, data);
      return {};
    }
    if (status == kSysEx || status == kSysExContinued) {
      std::span<const std::uint8_t> data;
      if (!sized_data(data)) return error_;
      status_interrupted_ = running_status_ != 0;
      if (status == kSysExContinued) ++song_.escapes;
      add(MidiEvent{.tick = tick_, .status = status}, data);
      return {};
    }
    if (status >= 0xF0) {
      // A system common or real-time message (a clock, active sensing) has
      // no place in a file, nor meaning in a song: it is left out, with the
      // data bytes it carries.
      const std::size_t data_bytes = status == 0xF2 ? 2 : status == 0xF1 || status == 0xF3 ? 1 : 0;
      if (body_.size() - pos_ < data_bytes) return kRanOut;
      pos_ += data_bytes;
      ++song_.dropped_events;
      status_interrupted_ = running_status_ != 0;
      return {};
    }
    running_status_ = status;
    status_interrupted_ = false;
    const std::size_t data_bytes = channel_data_bytes(status);
    if (body_.size() - pos_ < data_bytes) return kRanOut;
    std::uint8_t data[2] = {0, 0};
    for (std::size_t i = 0; i < data_bytes; ++i) {
      // Read as 127, as players do: files of some editors hold 255 for
      // "loudest", and keeping the low bits could turn that into silence.
      data[i] = body_[pos_ + i];
      if (data[i] > kMaxDataByte) {
        data[i] = kMaxDataByte;
        ++song_.clamped_bytes;
      }
    }
    pos_ += data_bytes;
    if ((status & 0xF0) == 0x90 && data[1] != 0) {
      ++song_.note_count;
      song_.last_note_tick = std::max(song_.last_note_tick, tick_);
    }
    add(MidiEvent{.tick = tick_, .status = status, .data1 = data[0], .data2 = data[1]});
    return {};
  }

  // True for a meta event of fixed size whose length is wrong.
  static bool misfit_meta(std::uint8_t type, std::size_t length) {
    switch (type) {
      case 0x00:  // sequence number
        return length != 0 && length != 2;
      case kMetaEndOfTrack:
        return length != 0;
      case kMetaTempo:
        return length != 3;
      case 0x54:  // SMPTE offset
        return length != 5;
      case 0x58:  // time signature
        return length != 4;
      case 0x59:  // key signature
        return length != 2;
      default:
        return false;
    }
  }

  void meta(std::uint8_t type, std::span<const std::uint8_t> data) {
    if (type == kMetaTempo) {
      // A song timed in frames keeps the one tempo of its frame rate.
      if (song_.smpte_frames != 0) return;
      std::uint32_t us = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
      // A tempo of zero has no meaning (every beat would take no time); it is ignored.
      if (us > 0) gathered_.tempo.push_back(TempoChange{tick_, us});
    } else if (type == kMetaTrackName && track_ == 0 && !gathered_.have_name) {
      song_.title = text_as_utf8(data);
      gathered_.have_name = true;
    } else if (type == kMetaLyric || type == kMetaText) {
      auto& list = type == kMetaLyric ? song_.lyric_events : song_.text_events;
      list.push_back(SongText{tick_, track_, text_as_utf8(data)});
    } else if (type == kMetaEndOfTrack) {
      ended_ = true;
    }
    add(MidiEvent{.tick = tick_, .status = kMetaEvent, .meta_type = type}, data);
  }

  std::span<const std::uint8_t> body_;
  int track_ = 0;
  MidiSong& song_;
  Gathered& gathered_;
  std::size_t pos_ = 0;
  std::uint64_t tick_ = 0;
  std::uint64_t last_tick_ = 0;
  std::uint8_t running_status_ = 0;
  bool status_interrupted_ = false;  // a meta or sysex event came since the last status byte
  bool ended_ = false;
  std::string error_;
  std::string cut_reason_;
};

MidiReadResult refuse(std::string reason) {
  return MidiReadResult{std::nullopt, std::move(reason)};
}

// Checks the header chunk and takes the format and the timing into `song`;
// `header_length` and `declared_tracks` as it says. Returns why the file
// cannot be played, or "" when it can.
std::string read_header(std::span<const std::uint8_t> bytes, MidiSong& song,
                        std::uint32_t& header_length, int& declared_tracks) {
  if (bytes.empty()) return "the file is empty, not a MIDI file";
  if (bytes.size() < 8 || !starts_with(bytes, "MThd")) return "not a MIDI file (no MThd header)";
  header_length = be32(bytes.data() + 4);
  if (header_length < 6) return "broken MIDI file: its header is too short";
  if (header_length > bytes.size() - 8) return "broken MIDI file: it ends inside its header";
  song.format = be16(bytes.data() + 8);
  declared_tracks = be16(bytes.data() + 10);
  const std::uint16_t division = be16(bytes.data() + 12);
  if (song.format > 2) return "unknown MIDI file type " + std::to_string(song.format);
  // A type 0 file has its one track, whatever its header says.
  if (declared_tracks == 0 && song.format == 0) declared_tracks = 1;
  if (declared_tracks == 0) return "broken MIDI file: it has no tracks";
  if (division & 0x8000) {
    // Frames a second as a negative number: 24, 25, 29 (for 29.97) and 30
    // are the rates there are, but any is read as the rate it says.
    song.smpte_frames = -static_cast<std::int8_t>(division >> 8);
    const int ticks_per_frame = division & 0xFF;
    if (ticks_per_frame == 0) return "broken MIDI file: zero ticks per frame";
    song.ticks_per_quarter = (song.smpte_frames == 29 ? 30 : song.smpte_frames) * ticks_per_frame;
    return "";
  }
  if (division == 0) return "broken MIDI file: zero ticks per beat";
  song.ticks_per_quarter = division;
  return "";
}

// Whether the synthesizer must get the song written anew rather than the file.
bool needs_writing(const MidiSong& song) {
  return song.clamped_bytes > 0 || song.carried_status > 0 || song.dropped_events > 0 ||
         song.skipped_chunks > 0 || song.escapes > 0 || song.cut_short || song.merged ||
         song.format == 2 || song.smpte_frames != 0;
}

}  // namespace

MidiReadResult read_midi(std::span<const std::uint8_t> file) {
  MidiSong song;
  std::string container_problem;
  const std::span<const std::uint8_t> bytes = midi_data(file, song.wrapped, container_problem);
  if (!container_problem.empty()) return refuse(std::move(container_problem));
  std::uint32_t header_length = 0;
  int declared_tracks = 0;
  if (std::string problem = read_header(bytes, song, header_length, declared_tracks);
      !problem.empty()) {
    return refuse(std::move(problem));
  }

  Gathered gathered;
  if (song.smpte_frames != 0) {
    gathered.tempo.push_back(TempoChange{0, smpte_us_per_quarter(song.smpte_frames)});
    // The frames' tempo as the first event of the first track, so the song
    // plays at their rate wherever it goes.
    std::uint8_t tempo[3];
    for (int i = 0; i < 3; ++i) {
      tempo[i] = static_cast<std::uint8_t>(gathered.tempo.front().us_per_quarter >> (16 - 8 * i));
    }
    song.event_data.assign(tempo, tempo + 3);
    song.events.push_back(
        MidiEvent{.data_length = 3, .status = kMetaEvent, .meta_type = kMetaTempo});
  }
  std::size_t pos = 8 + std::size_t{header_length};
  std::string cut_reason;           // why the song is cut short, if it is
  std::uint64_t pattern_start = 0;  // of a type 2 file: where the next pattern begins
  int track = 0;
  while (track < declared_tracks) {
    if (bytes.size() - pos < 8) {
      if (cut_reason.empty()) {
        cut_reason = "broken MIDI file: it ends after " + std::to_string(track) + " of " +
                     std::to_string(declared_tracks) + " tracks";
      }
      break;
    }
    const auto kind = bytes.subspan(pos, 4);
    std::size_t length = be32(bytes.data() + pos + 4);
    pos += 8;
    const bool cut = length > bytes.size() - pos;
    if (cut && cut_reason.empty()) {
      cut_reason = "broken MIDI file: a chunk claims " + std::to_string(length) +
                   " bytes but only " + std::to_string(bytes.size() - pos) + " are left";
    }
    if (cut) length = bytes.size() - pos;
    if (!starts_with(kind, "MTrk")) {
      // Chunks of other kinds are skipped, as the file format says.
      if (cut) break;
      pos += length;
      ++song.skipped_chunks;
      continue;
    }
    auto body = bytes.subspan(pos, length);
    if (cut) {
      // A length past the end of the file is wrong: where another track's
      // chunk starts, this one has ended.
      constexpr std::string_view kMark = "MTrk";
      const auto next =
          std::search(body.begin(), body.end(), kMark.begin(), kMark.end(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
      body = body.first(static_cast<std::size_t>(next - body.begin()));
    }
    pos += body.size();
    TrackWalk walk(body, track, pattern_start, song, gathered);
    walk.run();
    if (!walk.cut_reason().empty() && cut_reason.empty()) {
      cut_reason =
          "broken MIDI file: track " + std::to_string(track + 1) + ": " + walk.cut_reason();
    }
    song.end_tick = std::max(song.end_tick, walk.last_tick());
    if (song.format == 2) pattern_start = walk.last_tick();
    ++track;
    if (cut && pos == bytes.size()) break;
  }
  song.cut_short = !cut_reason.empty();
  // A file cut so short that no note is left is broken, not a song.
  if (track == 0 || (song.cut_short && song.note_count == 0)) return refuse(cut_reason);
  song.track_count = track;
  song.tempo = TempoMap(song.ticks_per_quarter, std::move(gathered.tempo));
  if (auto title = karaoke_title(song)) song.title = std::move(*title);
  std::stable_sort(song.events.begin(), song.events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });

  song.merged = track > kMaxSynthTracks;
  if (needs_writing(song)) {
    song.playable = playable_song_bytes(
        song, song.merged || song.format == 2 ? SongLayout::OneTrack : SongLayout::TracksAsRead);
  } else if (song.wrapped) {
    song.playable.assign(bytes.begin(), bytes.end());
  }
  return MidiReadResult{std::move(song), {}};
}

}  // namespace picktune::player
