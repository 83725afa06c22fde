// SPDX-License-Identifier: MIT
// The forms of MIDI file other players play and the synthesizer's file
// player does not read: running status across meta and system exclusive
// events, type 2 patterns, SMPTE timing, RIFF and MacBinary wrapping, and
// the damage whose intent is plain (events of a wrong size or out of place,
// chunks between tracks, tracks and files cut short). Each is read as the
// song it means and played, note for note, as the plain file of that song.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <tuple>

#include "player/midi_file.h"
#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void append_be(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append_le32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A header chunk.
Bytes header(int format, int tracks, std::uint16_t division) {
  Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  append_be(out, static_cast<std::uint32_t>(format), 2);
  append_be(out, static_cast<std::uint32_t>(tracks), 2);
  append_be(out, division, 2);
  return out;
}

// A chunk of `kind` around `body`, claiming `claimed` bytes (else its size).
Bytes chunk(std::string_view kind, const Bytes& body, std::uint32_t claimed = 0) {
  Bytes out(kind.begin(), kind.end());
  append_be(out, claimed != 0 ? claimed : static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A Standard MIDI File of the given header and track bodies, written out
// byte for byte (delta times included), as no writer of ours would.
Bytes midi_file(int format, std::uint16_t division, const std::vector<Bytes>& tracks) {
  Bytes out = header(format, static_cast<int>(tracks.size()), division);
  for (const Bytes& body : tracks) out = out + chunk("MTrk", body);
  return out;
}

// `midi` in a RIFF file of form RMID, after an information list of an odd
// length (so its padding byte is there too).
Bytes rmid(const Bytes& midi) {
  Bytes chunks{'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0, 'd', 'a', 't', 'a'};
  append_le32(chunks, static_cast<std::uint32_t>(midi.size()));
  chunks.insert(chunks.end(), midi.begin(), midi.end());
  Bytes out{'R', 'I', 'F', 'F'};
  append_le32(out, static_cast<std::uint32_t>(4 + chunks.size()));
  out.insert(out.end(), {'R', 'M', 'I', 'D'});
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

// The body of a track of three notes of 480 ticks in which the second and
// the third go on with running status after a text event and after a
// system exclusive message.
Bytes carried_status_body() {
  return {0x00, 0xC0, 0x00,                                // program 0
          0x00, 0x90, 60,   100,  0x83, 0x60, 60,   0,     // a note
          0x00, 0xFF, 0x01, 0x01, 'a',                     // a text event
          0x00, 64,   100,  0x83, 0x60, 64,   0,           // a note by running status
          0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x06, 0x01, 0xF7,  // a system exclusive message
          0x00, 67,   100,  0x83, 0x60, 67,   0,           // a note by running status
          0x00, 0xFF, 0x2F, 0x00};
}

// The same events written plainly, `at` ticks later.
void carried_status_events(midi::TrackWriter& track, std::uint32_t at) {
  track.program(0, 0, at).raw(at, {0x90, 60, 100}).raw(at + 480, {0x90, 60, 0});
  track.text("a", at + 480).raw(at + 480, {0x90, 64, 100}).raw(at + 960, {0x90, 64, 0});
  track.raw(at + 960, {0xF0, 0x05, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
  track.raw(at + 960, {0x90, 67, 100}).raw(at + 1440, {0x90, 67, 0}).end_at(at + 1440);
}

// Pattern `n` of a type 2 song `at` ticks in: a program, a tempo, two notes.
void pattern(midi::TrackWriter& track, int n, std::uint32_t at) {
  track.program(0, n * 8, at).tempo_bpm(90 + 30 * n, at);
  track.note(0, 55 + 5 * n, 100, at, 480).note(0, 59 + 5 * n, 100, at + 480, 480);
  track.end_at(at + 960);
}

// Three notes a second apart at `ticks_per_second`, `at` ticks in.
void seconds_notes(midi::TrackWriter& track, std::uint32_t ticks_per_second, std::uint32_t at) {
  for (std::uint32_t i = 0; i < 3; ++i) {
    track.note(0, 60 + 4 * static_cast<int>(i), 100, at + i * ticks_per_second, ticks_per_second);
  }
}

// The body of a track of those notes and a tempo event, which a song timed
// in frames does not heed.
Bytes frame_timed_body(std::uint32_t ticks_per_second) {
  midi::SongWriter song(0, 96);
  auto& track = song.add_track().tempo_bpm(200);
  seconds_notes(track, ticks_per_second, 0);
  const Bytes bytes = song.bytes();
  return Bytes(bytes.begin() + 14 + 8, bytes.end());
}

// Those notes in a plain file of one tempo.
Bytes beat_timed(int ticks_per_quarter, std::uint32_t us_per_quarter,
                 std::uint32_t ticks_per_second) {
  midi::SongWriter song(0, ticks_per_quarter);
  seconds_notes(song.add_track().tempo_us(us_per_quarter), ticks_per_second, 0);
  return song.bytes();
}

// A song of two tracks of two notes each, and the bodies of its tracks.
midi::SongWriter two_tracks() {
  midi::SongWriter song(1, 480);
  song.add_track().program(0, 0).note(0, 60, 100, 0, 480).note(0, 64, 100, 480, 480);
  song.add_track().program(1, 40).note(1, 67, 100, 240, 480).note(1, 71, 100, 720, 480);
  return song;
}

Bytes body(const midi::SongWriter& song, int track) {
  const Bytes bytes = song.bytes();
  std::size_t at = 14;
  for (int t = 0; t < track; ++t) at += 8 + (std::size_t{bytes[at + 6]} << 8 | bytes[at + 7]);
  const std::size_t length = std::size_t{bytes[at + 6]} << 8 | bytes[at + 7];
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
}

// `body` without its end of track.
Bytes unended(Bytes body) {
  body.resize(body.size() - 4);
  return body;
}

struct FormCase {
  const char* what;
  Bytes form;   // the file as it comes
  Bytes plain;  // a plain file of the song it means
};

std::vector<FormCase> form_cases() {
  midi::SongWriter carried(0, 480);
  carried_status_events(carried.add_track(), 0);
  midi::SongWriter type2(2, 480), type0(0, 480);
  auto& zero = type0.add_track();
  for (int n = 0; n < 3; ++n) {
    pattern(type2.add_track(), n, 0);
    pattern(zero, n, static_cast<std::uint32_t>(960 * n));
  }
  // Type 2 timed in 30 frames of 10 ticks, with running status after a
  // meta event, wrapped in RIFF: 1440 ticks of the first pattern, then the second.
  midi::SongWriter all_plain(0, 300);
  auto& all = all_plain.add_track().tempo_us(1'000'000);
  carried_status_events(all, 0);
  seconds_notes(all, 300, 1440);
  return {
      {"running status after a text event and a system exclusive message",
       midi_file(0, 480, {carried_status_body()}), carried.bytes()},
      {"type 2, its patterns one after another", type2.bytes(), type0.bytes()},
      {"SMPTE timing of 25 frames of 40 ticks", midi_file(0, 0xE728, {frame_timed_body(1000)}),
       beat_timed(1000, 1'000'000, 1000)},
      {"SMPTE timing of 29.97 frames of 80 ticks", midi_file(1, 0xE350, {frame_timed_body(2398)}),
       beat_timed(2400, 1'001'001, 2398)},
      {"RIFF-wrapped (RMID)", rmid(carried.bytes()), carried.bytes()},
      {"meta events of a wrong size",
       midi_file(0, 480,
                 {Bytes{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0xFF, 0x59, 0x01, 0x00} +
                  carried_status_body()}),
       carried.bytes()},
      {"an end of track with data",
       midi_file(0, 480, {unended(carried_status_body()) + Bytes{0x00, 0xFF, 0x2F, 0x01, 0x00}}),
       carried.bytes()},
      {"system messages no file holds",
       midi_file(0, 480,
                 {Bytes{0x00, 0xF8, 0x00, 0xFE, 0x00, 0xF2, 0x10, 0x20, 0x00, 0xF1, 0x05} +
                  carried_status_body()}),
       carried.bytes()},
      {"system exclusive continuations and escapes",
       midi_file(0, 480,
                 {Bytes{0x00, 0xF0, 0x02, 0x7E, 0x7F, 0x00, 0xF7, 0x03, 0x09, 0x01, 0xF7, 0x00,
                        0xF7, 0x02, 0xF8, 0xFA} +
                  carried_status_body()}),
       [] {
         midi::SongWriter song(0, 480);
         auto& track = song.add_track().raw(0, {0xF0, 0x02, 0x7E, 0x7F});
         carried_status_events(track, 0);
         return song.bytes();
       }()},
      {"a chunk of another kind between the tracks",
       header(1, 2, 480) + chunk("MTrk", body(two_tracks(), 0)) + chunk("XFIH", {1, 2, 3}) +
           chunk("MTrk", body(two_tracks(), 1)),
       two_tracks().bytes()},
      {"a file that ends before its last track",
       header(1, 3, 480) + chunk("MTrk", body(two_tracks(), 0)) +
           chunk("MTrk", body(two_tracks(), 1)),
       two_tracks().bytes()},
      {"a track that ends inside an event before the next",
       header(1, 2, 480) + chunk("MTrk", unended(body(two_tracks(), 0)) + Bytes{0x00, 0x90, 72}) +
           chunk("MTrk", body(two_tracks(), 1)),
       two_tracks().bytes()},
      {"a track whose length runs past the end of the file",
       header(1, 2, 480) + chunk("MTrk", unended(body(two_tracks(), 0)), 100'000) +
           chunk("MTrk", body(two_tracks(), 1)),
       two_tracks().bytes()},
      {"a track that can no longer be read after its notes",
       header(1, 2, 480) + chunk("MTrk", body(two_tracks(), 0)) +
           chunk("MTrk", unended(body(two_tracks(), 1)) +
                             Bytes{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 72, 100}),
       two_tracks().bytes()},
      {"a file that ends inside its last track",
       header(1, 2, 480) + chunk("MTrk", body(two_tracks(), 0)) +
           chunk("MTrk", unended(body(two_tracks(), 1)) + Bytes{0x00, 0x90}, 100'000),
       two_tracks().bytes()},
      {"a MacBinary header", Bytes(128, 0) + carried.bytes(), carried.bytes()},
      {"a type 0 file that says it has no track",
       header(0, 0, 480) + chunk("MTrk", carried_status_body()), carried.bytes()},
      {"all of them at once",
       rmid(midi_file(2, 0xE20A, {carried_status_body(), frame_timed_body(300)})),
       all_plain.bytes()},
  };
}

// The events as comparable rows (tick, status, meta type, data), without
// the ends of track (each pattern of a type 2 song has its own) and F7
// events (the synthesizer's copy is without them).
using EventRow = std::tuple<std::uint64_t, int, int, int, int, Bytes>;
std::vector<EventRow> event_rows(const player::MidiSong& song) {
  std::vector<EventRow> rows;
  for (const auto& e : song.events) {
    if (e.meta(player::kMetaEndOfTrack) || e.status == player::kSysExContinued) continue;
    const auto data = song.data_of(e);
    rows.emplace_back(e.tick, e.status, e.meta_type, e.data1, e.data2,
                      Bytes(data.begin(), data.end()));
  }
  return rows;
}

player::MidiSong read_song(const Bytes& bytes) {
  auto result = player::read_midi(bytes);
  EXPECT_TRUE(result.song) << result.error;
  return result.song.value_or(player::MidiSong{});
}

TEST(MidiForms, EachIsReadAsTheSongItMeansAndHandedOnAsThatSongsPlainFile) {
  for (const FormCase& c : form_cases()) {
    SCOPED_TRACE(c.what);
    const player::MidiSong form = read_song(c.form), plain = read_song(c.plain);
    ASSERT_FALSE(form.playable.empty()) << "handed on as it is";
    const player::MidiSong played = read_song(form.playable);
    EXPECT_TRUE(played.playable.empty()) << "still to be mended";
    EXPECT_EQ(event_rows(form), event_rows(plain));
    EXPECT_EQ(event_rows(played), event_rows(plain));
    EXPECT_EQ(played.events.back().tick, plain.end_tick) << "not closed at the song's end";
    EXPECT_EQ(form.end_tick, plain.end_tick);
    EXPECT_EQ(form.note_count, plain.note_count);
    EXPECT_EQ(form.last_note_tick, plain.last_note_tick);
    EXPECT_NEAR(form.length_seconds(), plain.length_seconds(), 1e-9);
    EXPECT_DOUBLE_EQ(played.length_seconds(), form.length_seconds());
  }
}

TEST(MidiForms, FrameTimingTakesTheFramesTime) {
  const auto cases = form_cases();
  // Three notes a second apart, each a second long: three seconds, at 25
  // frames a second as at 29.97.
  EXPECT_NEAR(read_song(cases[2].form).length_seconds(), 3.0, 1e-12);
  EXPECT_NEAR(read_song(cases[3].form).length_seconds(), 3 * 2398 / (29.97 * 80), 1e-6);
  EXPECT_EQ(read_song(cases[3].form).smpte_frames, 29);
}

// Writes `bytes` into `folder` as `name`.
void write_bytes(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(MidiForms, EachPlaysAsTheFluidsynthCommandPlaysItsPlainFile) {
  if (::access("/usr/bin/fluidsynth", X_OK) != 0) {
    GTEST_SKIP() << "the fluidsynth command is not installed (scripts/deps.sh test installs it)";
  }
  for (const FormCase& c : form_cases()) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    write_bytes(folder.path(), "form.mid", c.form);
    write_bytes(folder.path(), "plain.mid", c.plain);
    RunOptions ours;
    ours.args = {"form.mid"};
    ours.cwd = folder.path();
    ours.env = {{"PICKTUNE_AUDIO_FILE", (folder / "ours.wav").string()},
                {"PICKTUNE_SOUNDFONT", kTestSoundfont}};
    RunResult run = run_program(player_path(), ours);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    RunOptions theirs;
    theirs.args = {"-ni", "-F", (folder / "theirs.wav").string(), kTestSoundfont,
                   (folder / "plain.mid").string()};
    run = run_program("/usr/bin/fluidsynth", theirs);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto a = wav_samples(folder / "ours.wav"), b = wav_samples(folder / "theirs.wav");
    ASSERT_GT(a.size(), 44100u * 2) << "shorter than a second";
    ASSERT_LE(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "the two WAV files differ";
  }
}

}  // namespace
}  // namespace picktune::test
