// SPDX-License-Identifier: MIT
#include "player/midi_file.h"

#include <algorithm>
#include <array>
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

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

constexpr std::uint8_t kMetaText = 0x01;
constexpr std::uint8_t kMetaLyric = 0x05;
constexpr std::uint8_t kMaxDataByte = 0x7F;

// An event kept for merging tracks: its tick, status and where its bytes
// after the status byte lie in the file.
struct RawEvent {
  std::uint64_t tick = 0;
  std::uint8_t status = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// What the walks of all tracks gather besides the song's facts.
struct Gathered {
  std::vector<TempoChange> tempo;
  std::vector<std::size_t> clamped;  // file offsets of data bytes of 0x80 or more
  bool keep_events = false;          // the tracks are to be merged
  std::vector<RawEvent> events;      // then every event but the ends of track, track by track
};

// Reads the events of one track chunk, collecting what the song needs.
// Returns an empty string, or the reason the track is broken. A track that
// may be cut short (the last one, when the file ends before its declared
// length) ends quietly at its last whole event.
class TrackWalk {
 public:
  TrackWalk(std::span<const std::uint8_t> body, std::size_t body_offset, int track, bool may_be_cut,
            MidiSong& song, Gathered& gathered)
      : body_(body),
        body_offset_(body_offset),
        track_(track),
        may_be_cut_(may_be_cut),
        song_(song),
        gathered_(gathered) {}

  std::string run() {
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
      }
      bool ended = false;
      std::string problem = event(status, ended);
      if (!problem.empty()) return cut_or(problem);
      song_.end_tick = std::max(song_.end_tick, tick_);
      whole_ = pos_;
      if (ended) {
        ended_ = true;
        break;
      }
    }
    return {};
  }

  // The bytes of the track up to the end of its last whole event.
  std::size_t whole_length() const { return whole_; }
  // True when the track ended with its end of track event.
  bool ended() const { return ended_; }

 private:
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

  void keep(std::uint8_t status, std::size_t from) {
    if (gathered_.keep_events) {
      gathered_.events.push_back(RawEvent{tick_, status, body_offset_ + from, pos_ - from});
    }
  }

  std::string event(std::uint8_t status, bool& ended) {
    if (status >= 0xF0) {
      // Meta and system exclusive events end running status, as the file
      // format says (and the synthesizer reads files so).
      running_status_ = 0;
    }
    const std::size_t from = pos_;
    if (status == kMetaEvent) {
      if (pos_ >= body_.size()) return ran_out();
      std::uint8_t type = body_[pos_++];
      std::span<const std::uint8_t> data;
      if (!sized_data(data)) return error_;
      if (const char* name = misfit_meta(type, data.size())) {
        return std::string("a ") + name + " event has a wrong length";
      }
      meta(type, data);
      ended = type == kMetaEndOfTrack;
      if (!ended) keep(status, from);
      return {};
    }
    if (status == kSysEx || status == kSysExContinued) {
      std::span<const std::uint8_t> data;
      if (!sized_data(data)) return error_;
      keep(status, from);
      return {};
    }
    if (status >= 0xF0) return "a track holds an event that files cannot hold";
    running_status_ = status;
    std::size_t data_bytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    if (body_.size() - pos_ < data_bytes) return ran_out();
    for (std::size_t i = 0; i < data_bytes; ++i) {
      // Read as 127, as players do: files of some editors hold 255 for
      // "loudest", and keeping the low bits could turn that into silence.
      if (body_[pos_ + i] > kMaxDataByte) {
        gathered_.clamped.push_back(body_offset_ + pos_ + i);
        ++song_.clamped_bytes;
      }
    }
    if ((status & 0xF0) == 0x90 && body_[pos_ + 1] != 0) {
      ++song_.note_count;
      song_.last_note_tick = std::max(song_.last_note_tick, tick_);
    }
    pos_ += data_bytes;
    keep(status, from);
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
    if (type == kMetaTrackName && track_ == 0 && !have_name_) {
      song_.title.assign(data.begin(), data.end());
      have_name_ = true;
    } else if (type == kMetaTempo) {
      std::uint32_t us = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
      // A tempo of zero has no meaning (every beat would take no time); it is ignored.
      if (us > 0) gathered_.tempo.push_back(TempoChange{tick_, us});
    } else if (type == kMetaLyric || type == kMetaText) {
      auto& list = type == kMetaLyric ? song_.lyric_events : song_.text_events;
      list.push_back(SongText{tick_, track_, std::string(data.begin(), data.end())});
    }
  }

  std::span<const std::uint8_t> body_;
  std::size_t body_offset_ = 0;
  int track_ = 0;
  bool may_be_cut_ = false;
  MidiSong& song_;
  Gathered& gathered_;
  std::size_t pos_ = 0;
  std::size_t whole_ = 0;
  std::uint64_t tick_ = 0;
  std::uint8_t running_status_ = 0;
  bool have_name_ = false;
  bool ended_ = false;
  bool ran_out_ = false;
  std::string error_;
};

void put_be32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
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

// The start of a type 0 song: the header (format 0, one track, the
// division in bytes 12 and 13) and the track's chunk head, its length in
// the last four bytes filled in at the end.
constexpr std::array<std::uint8_t, 22> kType0Start = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 'M', 'T', 'r', 'k', 0, 0, 0, 0};

// One type 0 song of all the events, in time order; at one tick in the order
// of their tracks, as the synthesizer's player would have sent them. Every
// event carries its status byte; data bytes are clamped.
std::vector<std::uint8_t> merged_song(std::span<const std::uint8_t> bytes, const MidiSong& song,
                                      std::vector<RawEvent> events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });
  std::vector<std::uint8_t> out(kType0Start.begin(), kType0Start.end());
  out[12] = static_cast<std::uint8_t>(song.ticks_per_quarter >> 8);
  out[13] = static_cast<std::uint8_t>(song.ticks_per_quarter);
  const std::size_t body_at = out.size();
  std::uint64_t now = 0;
  for (const RawEvent& e : events) {
    // Consecutive merged events are never further apart than one delta time
    // of some track, so the gap fits a delta time.
    put_variable_length(out, e.tick - now);
    now = e.tick;
    out.push_back(e.status);
    for (std::size_t i = 0; i < e.length; ++i) {
      std::uint8_t b = bytes[e.offset + i];
      out.push_back(e.status < 0xF0 ? std::min(b, kMaxDataByte) : b);
    }
  }
  put_variable_length(out, song.end_tick - now);
  out.insert(out.end(), {kMetaEvent, kMetaEndOfTrack, 0x00});
  put_be32(out, body_at - 4, static_cast<std::uint32_t>(out.size() - body_at));
  return out;
}

MidiReadResult refuse(std::string reason) {
  return MidiReadResult{std::nullopt, std::move(reason)};
}

// Checks the header chunk and takes the format and the ticks per beat into
// `song`; `header_length` and `declared_tracks` as it says. Returns why the
// file cannot be played, or "" when it can.
std::string read_header(std::span<const std::uint8_t> bytes, MidiSong& song,
                        std::uint32_t& header_length, int& declared_tracks) {
  if (bytes.empty()) return "the file is empty, not a MIDI file";
  if (bytes.size() < 8 ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "MThd") {
    return "not a MIDI file (no MThd header)";
  }
  header_length = be32(bytes.data() + 4);
  if (header_length < 6) return "broken MIDI file: its header is too short";
  if (header_length > bytes.size() - 8) return "broken MIDI file: it ends inside its header";
  song.format = be16(bytes.data() + 8);
  declared_tracks = be16(bytes.data() + 10);
  const std::uint16_t division = be16(bytes.data() + 12);
  if (song.format == 2) {
    return "MIDI type 2 (independent patterns) cannot be played, only types 0 and 1";
  }
  if (song.format > 2) return "unknown MIDI file type " + std::to_string(song.format);
  if (division & 0x8000) return "SMPTE timing cannot be played, only beat timing";
  if (division == 0) return "broken MIDI file: zero ticks per beat";
  if (declared_tracks == 0) return "broken MIDI file: it has no tracks";
  song.ticks_per_quarter = division;
  return "";
}

// Where the last track was cut short, in the file.
struct CutTrack {
  std::size_t length_at = 0;  // its length field
  std::size_t whole_end = 0;  // the end of its last whole event
  bool ended = false;         // whether that event ends the track
};

// The file as the synthesizer gets it: data bytes above 127 as 127, and a
// last track cut short ended after its last whole event, its length mended.
std::vector<std::uint8_t> mended_song(std::span<const std::uint8_t> bytes, const MidiSong& song,
                                      const std::vector<std::size_t>& clamped,
                                      const CutTrack& cut) {
  const std::size_t end = song.last_track_cut ? cut.whole_end : bytes.size();
  std::vector<std::uint8_t> playable(bytes.begin(),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
  for (std::size_t at : clamped) {
    if (at < end) playable[at] = kMaxDataByte;
  }
  if (song.last_track_cut) {
    if (!cut.ended) playable.insert(playable.end(), {0x00, kMetaEvent, kMetaEndOfTrack, 0x00});
    put_be32(playable, cut.length_at,
             static_cast<std::uint32_t>(playable.size() - (cut.length_at + 4)));
  }
  return playable;
}

}  // namespace

MidiReadResult read_midi(std::span<const std::uint8_t> bytes) {
  MidiSong song;
  std::uint32_t header_length = 0;
  int declared_tracks = 0;
  if (std::string problem = read_header(bytes, song, header_length, declared_tracks);
      !problem.empty()) {
    return refuse(std::move(problem));
  }

  Gathered gathered;
  gathered.keep_events = declared_tracks > kMaxSynthTracks;
  std::size_t pos = 8 + std::size_t{header_length};
  std::string cut_reason;
  CutTrack cut_track;
  int track = 0;
  while (track < declared_tracks) {
    if (bytes.size() - pos < 8) {
      return refuse("broken MIDI file: it ends after " + std::to_string(track) + " of " +
                    std::to_string(declared_tracks) + " tracks");
    }
    std::string_view kind(reinterpret_cast<const char*>(bytes.data() + pos), 4);
    std::uint32_t length = be32(bytes.data() + pos + 4);
    pos += 8;
    const bool last = track + 1 == declared_tracks;
    const bool cut = length > bytes.size() - pos;
    if (cut) {
      std::string reason = "broken MIDI file: a chunk claims " + std::to_string(length) +
                           " bytes but only " + std::to_string(bytes.size() - pos) + " are left";
      // Only the last track is taken as far as the file goes: a track cut
      // short before others would leave those others missing.
      if (!last || kind != "MTrk") return refuse(reason);
      cut_reason = std::move(reason);
      length = static_cast<std::uint32_t>(bytes.size() - pos);
    }
    auto body = bytes.subspan(pos, length);
    const std::size_t body_at = pos;
    pos += length;
    if (kind != "MTrk") {
      // Chunks of other kinds may follow the tracks; among them the
      // synthesizer finds no track at all.
      return refuse("broken MIDI file: a chunk of another kind stands where track " +
                    std::to_string(track + 1) + " should be");
    }
    TrackWalk walk(body, body_at, track, cut, song, gathered);
    std::string problem = walk.run();
    if (!problem.empty()) {
      return refuse("broken MIDI file: track " + std::to_string(track + 1) + ": " + problem);
    }
    if (cut) {
      song.last_track_cut = true;
      cut_track = {body_at - 4, body_at + walk.whole_length(), walk.ended()};
    }
    ++track;
  }
  // A file cut so short that no note is left is broken, not a song.
  if (song.last_track_cut && song.note_count == 0) return refuse(cut_reason);
  song.track_count = track;
  song.tempo = TempoMap(song.ticks_per_quarter, std::move(gathered.tempo));

  if (gathered.keep_events) {
    song.merged = true;
    song.playable = merged_song(bytes, song, std::move(gathered.events));
  } else if (song.last_track_cut || song.clamped_bytes > 0) {
    song.playable = mended_song(bytes, song, gathered.clamped, cut_track);
  }
  return MidiReadResult{std::move(song), {}};
}

std::vector<SongText> song_lyrics(const MidiSong& song, bool karaoke_file_name) {
  auto starts_with = [](const std::string& text, std::string_view start) {
    return text.compare(0, start.size(), start) == 0;
  };
  bool karaoke = karaoke_file_name;
  int words_track = -1;
  for (const SongText& t : song.text_events) {
    if (starts_with(t.text, "@KMIDI")) {
      karaoke = true;
      words_track = t.track;
      break;
    }
  }
  if (karaoke && words_track < 0 && !song.text_events.empty()) {
    // The track with most text events holds the words.
    std::vector<int> counts(static_cast<std::size_t>(song.track_count), 0);
    for (const SongText& t : song.text_events) ++counts[static_cast<std::size_t>(t.track)];
    words_track = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  }
  std::vector<SongText> words;
  if (words_track >= 0) {
    for (const SongText& t : song.text_events) {
      if (t.track == words_track && !starts_with(t.text, "@")) words.push_back(t);
    }
  }
  if (words.empty()) words = song.lyric_events;
  std::stable_sort(words.begin(), words.end(),
                   [](const SongText& a, const SongText& b) { return a.tick < b.tick; });
  return words;
}

}  // namespace picktune::player
