// SPDX-License-Identifier: MIT
// Writes the demo songs into a folder: a dozen short public-domain tunes,
// some under long or lower-case names so that the menu shows their 8.3 aliases.
//
//   picktune_make_songs FOLDER
//
// Each tune is written in a small note language: space-separated tokens of a
// pitch (c d e f g a b, then # or b, then the octave; r for a rest; several
// pitches joined by + sound together) and a length (w h q e s, t for an eighth
// triplet, a trailing . for dotted), e.g. "c#4q e4e. r q a3+e4h".
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "midi_writer.h"

namespace {

using picktune::midi::SongWriter;
using picktune::midi::TrackWriter;

constexpr int kTicksPerQuarter = 480;

struct Voice {
  const char* name = "";
  int channel = 0;
  int program = 0;
  int velocity = 90;
  const char* notes = "";
  double start_beats = 0;  // where the voice comes in
};

struct TempoChange {
  double beat = 0;
  double bpm = 120;
};

struct Tune {
  const char* file = "";
  const char* title = "";
  int format = 1;
  double bpm = 120;
  std::vector<TempoChange> tempo_changes;
  std::vector<Voice> voices;
};

// The length in ticks of a length code such as "q" or "e.", or nullopt.
std::optional<std::uint32_t> length_ticks(const std::string& code) {
  if (code.empty()) return std::nullopt;
  std::uint32_t ticks = 0;
  switch (code[0]) {
    case 'w':
      ticks = 4 * kTicksPerQuarter;
      break;
    case 'h':
      ticks = 2 * kTicksPerQuarter;
      break;
    case 'q':
      ticks = kTicksPerQuarter;
      break;
    case 'e':
      ticks = kTicksPerQuarter / 2;
      break;
    case 's':
      ticks = kTicksPerQuarter / 4;
      break;
    case 't':
      ticks = kTicksPerQuarter / 3;
      break;
    default:
      return std::nullopt;
  }
  if (code.size() == 2 && code[1] == '.') return ticks * 3 / 2;
  if (code.size() != 1) return std::nullopt;
  return ticks;
}

// The MIDI key of a pitch such as "c#4" (middle C is c4 = 60), or nullopt.
std::optional<int> key_number(const std::string& pitch) {
  static const int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  if (pitch.size() < 2 || pitch[0] < 'a' || pitch[0] > 'g') return std::nullopt;
  int key = kSteps[pitch[0] - 'a'];
  std::size_t i = 1;
  if (pitch[i] == '#')
    ++key, ++i;
  else if (pitch[i] == 'b' && i + 1 < pitch.size())
    --key, ++i;
  if (i + 1 != pitch.size() || !std::isdigit(static_cast<unsigned char>(pitch[i]))) {
    return std::nullopt;
  }
  return key + 12 * (pitch[i] - '0' + 1);
}

// Adds one voice's notes to `track`; false with a message on a bad token.
bool add_voice(TrackWriter& track, const Voice& voice, const char* file) {
  track.program(voice.channel, voice.program);
  auto tick = static_cast<std::uint32_t>(voice.start_beats * kTicksPerQuarter);
  std::string text = voice.notes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(pos, end - pos);
    pos = end + 1;
    if (token.empty()) continue;
    // The length code starts at the last letter among w h q e s t.
    std::size_t split = token.find_last_of("whqest");
    if (split == std::string::npos || split == 0) {
      std::fprintf(stderr, "%s: bad note \"%s\"\n", file, token.c_str());
      return false;
    }
    auto ticks = length_ticks(token.substr(split));
    if (!ticks) {
      std::fprintf(stderr, "%s: bad length in \"%s\"\n", file, token.c_str());
      return false;
    }
    std::string pitches = token.substr(0, split);
    if (pitches != "r") {
      std::size_t p = 0;
      while (p <= pitches.size()) {
        std::size_t plus = pitches.find('+', p);
        if (plus == std::string::npos) plus = pitches.size();
        auto key = key_number(pitches.substr(p, plus - p));
        if (!key) {
          std::fprintf(stderr, "%s: bad pitch in \"%s\"\n", file, token.c_str());
          return false;
        }
        // Notes sound for 90% of their length, so repeated notes are heard apart.
        track.note(voice.channel, *key, voice.velocity, tick, *ticks * 9 / 10);
        p = plus + 1;
      }
    }
    tick += *ticks;
  }
  return true;
}

bool write_tune(const Tune& tune, const std::string& folder) {
  SongWriter song(tune.format, kTicksPerQuarter);
  TrackWriter& first = song.add_track();
  first.name(tune.title).tempo_bpm(tune.bpm);
  for (const auto& change : tune.tempo_changes) {
    first.tempo_bpm(change.bpm, static_cast<std::uint32_t>(change.beat * kTicksPerQuarter));
  }
  for (const auto& voice : tune.voices) {
    TrackWriter& track = tune.format == 0 ? first : song.add_track().name(voice.name);
    if (!add_voice(track, voice, tune.file)) return false;
  }
  std::string path = folder + "/" + tune.file;
  if (!song.write(path)) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// General MIDI programs used below.
constexpr int kPiano = 0;
constexpr int kMusicBox = 10;
constexpr int kChurchOrgan = 19;
constexpr int kNylonGuitar = 24;
constexpr int kAcousticBass = 32;
constexpr int kCello = 42;
constexpr int kStrings = 48;
constexpr int kTrumpet = 56;
constexpr int kTuba = 58;
constexpr int kFlute = 73;
constexpr int kRecorder = 74;
constexpr int kClarinet = 71;

std::vector<Tune> tunes() {
  return {
      {"greensleeves.mid",
       "Greensleeves",
       1,
       150,
       {{19, 120}, {22, 90}},
       {{"Melody", 0, kNylonGuitar, 95,
         "a4q c5h d5q e5q. f5e e5q d5h b4q g4q. a4e b4q c5h a4q a4q. g#4e a4q b4h g#4q e4h."},
        {"Bass", 1, kAcousticBass, 75, "rq a2h. c3h. g2h. e2h. a2h. f2h. e2h. e2h."}}},
      {"moonlight sonata.mid",
       "Moonlight Sonata",
       1,
       70,
       {{12, 55}},
       {{"Right hand", 0, kPiano, 70,
         "g#3t c#4t e4t g#3t c#4t e4t g#3t c#4t e4t g#3t c#4t e4t "
         "a3t c#4t e4t a3t c#4t e4t a3t d4t f#4t a3t d4t f#4t "
         "g#3t c4t f#4t g#3t c#4t e4t g#3t c#4t d#4t f#3t c4t d#4t g#3+c#4+e4w"},
        {"Left hand", 1, kPiano, 80, "c#2+c#3w b1+b2w g#1+g#2h g#1+g#2h c#2+c#3w"}}},
      {"ODETOJOY.MID",
       "Ode to Joy",
       0,
       132,
       {{12, 110}, {14, 80}},
       {{"Melody", 0, kTrumpet, 95, "e4q e4q f4q g4q g4q f4q e4q d4q c4q c4q d4q e4q e4q. d4e d4h"},
        {"Bass", 1, kTuba, 80, "c3h g2h c3h g2h a2h e2h c3q g2q g2h"}}},
      {"fur elise.mid",
       "Fur Elise",
       1,
       70,
       {{10, 60}},
       {{"Right hand", 0, kPiano, 80,
         "e5s d#5s e5s d#5s e5s b4s d5s c5s a4e rs c4s e4s a4s b4e rs e4s g#4s b4s c5e rs "
         "e4s e5s d#5s e5s d#5s e5s b4s d5s c5s a4e rs c4s e4s a4s b4e rs e4s c5s b4s a4q"},
        {"Left hand", 1, kPiano, 65,
         "re. rs a2s e3s a3s re. rs e2s e3s g#3s re. rs a2s e3s a3s re. re. "
         "re. rs a2s e3s a3s re. rs e2s e3s g#3s re. a2q"}}},
      {"TWINKLE.MID",
       "Twinkle Twinkle Little Star",
       0,
       120,
       {},
       {{"Melody", 0, kMusicBox, 100, "c5q c5q g5q g5q a5q a5q g5h f5q f5q e5q e5q d5q d5q c5h"},
        {"Bass", 1, kPiano, 60, "c3h e3h f3h e3h d3h c3h g2h c3h"}}},
      {"amazing grace.mid",
       "Amazing Grace",
       1,
       100,
       {{12, 80}},
       {{"Melody", 0, kFlute, 90, "d4q g4h b4e g4e b4h a4q g4h e4q d4h."},
        {"Chords", 1, kStrings, 60, "rq g2+d3h. g2+d3h. c3+g3h. g2+d3h. c3+e3h. g2+d3h."}}},
      {"amazing grace (organ).mid",
       "Amazing Grace (organ)",
       1,
       90,
       {{12, 70}},
       {{"Melody", 0, kChurchOrgan, 85, "d4q g4h b4e g4e b4h a4q g4h e4q d4h."},
        {"Pedal", 1, kChurchOrgan, 70, "rq g2h. g2h. c3h. g2h. c3h. g2h."}}},
      {"canon in d.mid",
       "Canon in D",
       1,
       120,
       {{12, 100}},
       {{"Violin", 0, kStrings, 85, "f#5h e5h d5h c#5h b4h a4h b4h c#5h"},
        {"Cello", 1, kCello, 80, "d3h a2h b2h f#2h g2h d2h g2h a2h"}}},
      {"FRERE.MID",
       "Frere Jacques",
       1,
       150,
       {},
       {{"Voice 1", 0, kRecorder, 90, "c5q d5q e5q c5q c5q d5q e5q c5q e5q f5q g5h e5q f5q g5h"},
        {"Voice 2", 1, kClarinet, 80, "c4q d4q e4q c4q c4q d4q e4q c4q e4q f4q g4h e4q f4q g4h",
         8}}},
      {"when the saints go marching in.mid",
       "When the Saints Go Marching In",
       1,
       160,
       {{8, 176}, {20, 140}},
       {{"Trumpet", 0, kTrumpet, 95,
         "c4q e4q f4q g4h. rq c4q e4q f4q g4h. rq c4q e4q f4q g4h e4h c4h e4h d4h."},
        {"Tuba", 1, kTuba, 80, "rw c3h g2h c3h g2h c3h g2h c3h c3h c3h c3h g2h."}}},
      {"SCARBORO.MID",
       "Scarborough Fair",
       1,
       140,
       {{18, 110}},
       {{"Melody", 0, kFlute, 85,
         "d4h d4q a4h a4q e4q. f4e e4q d4h. rq a4q c5q d5h c5q a4q b4q g4q a4h."},
        {"Harp", 1, kNylonGuitar, 60, "d3h. d3h. c3h. d3h. d3h. f3h. g3h. d3h."}}},
      {"BRAHMS.MID",
       "Brahms' Lullaby",
       0,
       100,
       {{9, 80}},
       {{"Melody", 0, kMusicBox, 90, "e4e e4e g4q. e4e e4e g4q re e4e g4e c5q b4q. a4e a4q g4h."},
        {"Bass", 1, kPiano, 55, "rq c3h. c3h. c3h. g2h. c3h."}}},
      {"turkish march.mid",
       "Turkish March",
       1,
       120,
       {{14, 100}},
       {{"Right hand", 0, kPiano, 85,
         "b4s a4s g#4s a4s c5e re d5s c5s b4s c5s e5e re f5s e5s d#5s e5s b5s a5s g#5s a5s "
         "b5s a5s g#5s a5s c6q a5e c6e b5e a5e g5e a5e b5e a5e g5e a5e b5e a5e g5e f#5e e5q"},
        {"Left hand", 1, kPiano, 65,
         "re a3e c4+e4e c4+e4e a3e c4+e4e c4+e4e a3e c4+e4e c4+e4e a3e c4+e4e "
         "e3e b3+e4e b3+e4e e3e b3+e4e b3+e4e e3e b3+e4e e3q"}}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  int failures = 0;
  for (const auto& tune : tunes()) {
    if (!write_tune(tune, argv[1])) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
