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

// The Standard MIDI File in `bytes`: the bytes themselves, or the data chunk
// of a RIFF file of form RMID (as far as the file goes, should it claim
// more). Sets `error` when a RIFF file holds no MIDI data.
std::span<const std::uint8_t> midi_data(std::span<const std::uint8_t> bytes, bool& riff,
                                        std::string& error) {
  riff = starts_with(bytes, "RIFF");
  if (!riff) return bytes;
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

// The SMPTE frame rates a header may name, as the negative number it holds.
int smpte_frames(std::int8_t code) {
  switch (code) {
    case -24:
      return 24;
    case -25:
      return 25;
    case -29:
      return 29;
    case -30:
      return 30;
    default:
      return 0;
  }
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

// Reads the events of one track chunk into the song. Returns an empty
// string, or the reason the track is broken. A track that may be cut short
// (the last one, when the file ends before its declared length) ends quietly
// at its last whole event.
class TrackWalk {
 public:
  TrackWalk(std::span<const std::uint8_t> body, int track, std::uint64_t start_tick,
            bool may_be_cut, MidiSong& song, Gathered& gathered)
      : body_(body),
        track_(track),
        may_be_cut_(may_be_cut),
        song_(song),
        gathered_(gathered),
        tick_(start_tick),
        last_tick_(start_tick) {}

  std::string run() {
    std::string problem = events();
    if (!problem.empty()) return problem;
    // Every track ends with its end of track, in the song as it plays.
    if (!ended_)
      add(MidiEvent{.tick = last_tick_, .status = kMetaEvent, .meta_type = kMetaEndOfTrack});
    return {};
  }

  // The tick of the track's last event.
  std::uint64_t last_tick() const { return last_tick_; }

 private:
  std::string events() {
    while (pos_ < body_.size()) {
      std::uint32_t delta = 0;
      if (!variable_length(delta)) return cut_or(error_);
      tick_ += delta;
      if (pos_ >= body_.size()) return cut_or(ran_out());
      std::uint8_t status = body_[pos_];
      if (status >= 0x80) {
        ++pos_;
      } else if (running_status_ == 0) {
        return "an event has no status byte";
      } else {
        status = running_status_;
        if (status_interrupted_) ++song_.carried_status;
      }
      const std::size_t events_before = song_.events.size();
      std::string problem = event(status);
      if (!problem.empty()) {
        song_.events.resize(events_before);
        return cut_or(problem);
      }
      last_tick_ = tick_;
      if (ended_) break;
    }
    return {};
  }

  std::string ran_out() {
    ran_out_ = true;
    return "a track ends in the middle of an event";
  }

  // A track that may be cut short and ran out of bytes ends where its last
  // whole event did; any other problem stands.
  std::string cut_or(const std::string& problem) {
    if (ran_out_ && may_be_cut_) return {};
    return problem;
  }

  // Reads a variable-length quantity of at most four bytes.
  bool variable_length(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= body_.size()) {
        error_ = ran_out();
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
      ran_out_ = true;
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
      if (pos_ >= body_.size()) return ran_out();
      std::uint8_t type = body_[pos_++];
      std::span<const std::uint8_t> data;
      if (!sized_data(data)) return error_;
      if (const char* name = misfit_meta(type, data.size())) {
        return std::string("a ") + name + " event has a wrong length";
      }
      // Running status goes on after a meta or system exclusive event: the
      // file format ends it there, but files that go on with it are meant so.
      status_interrupted_ = running_status_ != 0;
      meta(type, data);
      return {};
    }
    if (status == kSysEx || status == kSysExContinued) {
      std::span<const std::uint8_t> data;
      if (!sized_data(data)) return error_;
      status_interrupted_ = running_status_ != 0;
      add(MidiEvent{.tick = tick_, .status = status}, data);
      return {};
    }
    if (status >= 0xF0) return "a track holds an event that files cannot hold";
    running_status_ = status;
    status_interrupted_ = false;
    const std::size_t data_bytes = channel_data_bytes(status);
    if (body_.size() - pos_ < data_bytes) return ran_out();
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

  // The name of a meta event of fixed size whose length is wrong, else
  // nullptr (the synthesizer refuses the whole file for such an event).
  static const char* misfit_meta(std::uint8_t type, std::size_t length) {
    switch (type) {
      case 0x00:
        return length == 0 || length == 2 ? nullptr : "sequence number";
      case kMetaEndOfTrack:
        return length == 0 ? nullptr : "end of track";
      case kMetaTempo:
        return length == 3 ? nullptr : "tempo";
      case 0x54:
        return length == 5 ? nullptr : "SMPTE offset";
      case 0x58:
        return length == 4 ? nullptr : "time signature";
      case 0x59:
        return length == 2 ? nullptr : "key signature";
      default:
        return nullptr;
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
  bool may_be_cut_ = false;
  MidiSong& song_;
  Gathered& gathered_;
  std::size_t pos_ = 0;
  std::uint64_t tick_ = 0;
  std::uint64_t last_tick_ = 0;
  std::uint8_t running_status_ = 0;
  bool status_interrupted_ = false;  // a meta or sysex event came since the last status byte
  bool ended_ = false;
  bool ran_out_ = false;
  std::string error_;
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
  if (declared_tracks == 0) return "broken MIDI file: it has no tracks";
  if (division & 0x8000) {
    song.smpte_frames = smpte_frames(static_cast<std::int8_t>(division >> 8));
    const int ticks_per_frame = division & 0xFF;
    if (song.smpte_frames == 0) {
      return "broken MIDI file: SMPTE timing of " +
             std::to_string(-static_cast<std::int8_t>(division >> 8)) + " frames a second";
    }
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
  return song.clamped_bytes > 0 || song.carried_status > 0 || song.last_track_cut || song.merged ||
         song.format == 2 || song.smpte_frames != 0;
}

}  // namespace

MidiReadResult read_midi(std::span<const std::uint8_t> file) {
  MidiSong song;
  std::string container_problem;
  const std::span<const std::uint8_t> bytes = midi_data(file, song.riff, container_problem);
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
  std::string cut_reason;
  std::uint64_t pattern_start = 0;  // of a type 2 file: where the next pattern begins
  int track = 0;
  while (track < declared_tracks) {
    if (bytes.size() - pos < 8) {
      return refuse("broken MIDI file: it ends after " + std::to_string(track) + " of " +
                    std::to_string(declared_tracks) + " tracks");
    }
    const auto kind = bytes.subspan(pos, 4);
    std::uint32_t length = be32(bytes.data() + pos + 4);
    pos += 8;
    const bool last = track + 1 == declared_tracks;
    const bool cut = length > bytes.size() - pos;
    if (cut) {
      std::string reason = "broken MIDI file: a chunk claims " + std::to_string(length) +
                           " bytes but only " + std::to_string(bytes.size() - pos) + " are left";
      // Only the last track is taken as far as the file goes: a track cut
      // short before others would leave those others missing.
      if (!last || !starts_with(kind, "MTrk")) return refuse(reason);
      cut_reason = std::move(reason);
      length = static_cast<std::uint32_t>(bytes.size() - pos);
    }
    auto body = bytes.subspan(pos, length);
    pos += length;
    if (!starts_with(kind, "MTrk")) {
      // Chunks of other kinds may follow the tracks; among them the
      // synthesizer finds no track at all.
      return refuse("broken MIDI file: a chunk of another kind stands where track " +
                    std::to_string(track + 1) + " should be");
    }
    TrackWalk walk(body, track, pattern_start, cut, song, gathered);
    std::string problem = walk.run();
    if (!problem.empty()) {
      return refuse("broken MIDI file: track " + std::to_string(track + 1) + ": " + problem);
    }
    song.end_tick = std::max(song.end_tick, walk.last_tick());
    if (song.format == 2) pattern_start = walk.last_tick();
    song.last_track_cut = cut;
    ++track;
  }
  // A file cut so short that no note is left is broken, not a song.
  if (song.last_track_cut && song.note_count == 0) return refuse(cut_reason);
  song.track_count = track;
  song.tempo = TempoMap(song.ticks_per_quarter, std::move(gathered.tempo));
  if (auto title = karaoke_title(song)) song.title = std::move(*title);
  std::stable_sort(song.events.begin(), song.events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });

  song.merged = track > kMaxSynthTracks;
  if (needs_writing(song)) {
    song.playable = playable_song_bytes(
        song, song.merged || song.format == 2 ? SongLayout::OneTrack : SongLayout::TracksAsRead);
  } else if (song.riff) {
    song.playable.assign(bytes.begin(), bytes.end());
  }
  return MidiReadResult{std::move(song), {}};
}

}  // namespace picktune::player
