// SPDX-License-Identifier: MIT
// The song as MIDI out sends it: every message at its time, through the
// listener's tempo, key and mute, with the synthesizer silenced and its
// state sent again wherever the music stops or jumps; and the transform
// alone, which never leaves a note hanging.
#include "player/midi_sequencer.h"

#include <gtest/gtest.h>

#include <map>

#include "midi_writer.h"
#include "player/event_transform.h"

namespace picktune::player {
namespace {

struct Sent {
  double at_s = 0;
  std::vector<std::uint8_t> bytes;
};

// A song, read as the player reads it, and a sequencer playing it.
struct Rig {
  explicit Rig(const midi::SongWriter& writer)
      : bytes(writer.bytes()), song(*read_midi(bytes).song), sequencer(song) {}

  // Plays `seconds` of wall time in steps of 10 ms.
  void play(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += kStep) {
      const double from = clock_s;
      sequencer.render(kStep, [&](double offset_s, std::span<const std::uint8_t> message) {
        sent.push_back({from + offset_s, {message.begin(), message.end()}});
      });
      clock_s += kStep;
    }
  }
  // What was sent since the last call.
  std::vector<Sent> take() {
    std::vector<Sent> out(sent.begin() + static_cast<std::ptrdiff_t>(taken), sent.end());
    taken = sent.size();
    return out;
  }

  static constexpr double kStep = 0.01;
  std::vector<std::uint8_t> bytes;
  MidiSong song;
  MidiSequencer sequencer;
  std::vector<Sent> sent;
  std::size_t taken = 0;
  double clock_s = 0;
};

// Notes sounding after `sent`: note ons without a note off of their own (All
// Notes Off aside: the sequencer ends every note it started itself).
int hanging_notes(const std::vector<Sent>& sent) {
  std::map<std::pair<int, int>, int> sounding;
  for (const Sent& s : sent) {
    const int kind = s.bytes[0] & 0xF0, channel = s.bytes[0] & 0x0F;
    if (kind == 0x90 && s.bytes[2] > 0) ++sounding[{channel, s.bytes[1]}];
    if (kind == 0x80 || (kind == 0x90 && s.bytes[2] == 0)) sounding[{channel, s.bytes[1]}] = 0;
  }
  int hanging = 0;
  for (const auto& [note, count] : sounding) hanging += count;
  return hanging;
}

// True when `sent` holds All Notes Off and then Reset All Controllers on every channel in
// `channels`.
bool silenced(const std::vector<Sent>& sent, std::uint16_t channels) {
  for (int channel = 0; channel < 16; ++channel) {
    if ((channels >> channel & 1) == 0) continue;
    bool notes_off = false, reset = false;
    for (const Sent& s : sent) {
      if (s.bytes.size() != 3 || s.bytes[0] != (0xB0 | channel)) continue;
      if (s.bytes[1] == 123) notes_off = true;
      if (s.bytes[1] == 121 && notes_off) reset = true;
    }
    if (!reset) return false;
  }
  return true;
}

std::vector<std::vector<std::uint8_t>> notes_of(const std::vector<Sent>& sent) {
  std::vector<std::vector<std::uint8_t>> notes;
  for (const Sent& s : sent) {
    if ((s.bytes[0] & 0xE0) == 0x80) notes.push_back(s.bytes);
  }
  return notes;
}

// Two seconds: a program change at the start and at 1 s, a long piano note,
// beats of a bass note, a drum beat.
midi::SongWriter fixture() {
  midi::SongWriter song(0, 480);
  auto& track = song.add_track().tempo_bpm(120).program(0, 0).program(1, 33).control(1, 7, 90);
  track.note(0, 60, 100, 0, 1900);
  for (std::uint32_t beat = 0; beat < 4; ++beat) {
    track.note(1, 40, 80, beat * 480, 200);
    track.note(9, 36, 110, beat * 480, 60);
  }
  track.program(1, 34, 960).end_at(1920);
  return song;
}

TEST(MidiSequencer, SendsEveryMessageAtItsTimeAndSilencesEveryChannelAtTheEnd) {
  Rig rig(fixture());
  rig.play(2.5);
  auto sent = rig.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].bytes, (std::vector<std::uint8_t>{0xC0, 0}));
  std::vector<double> bass_times;
  for (const Sent& s : sent) {
    if (s.bytes == std::vector<std::uint8_t>{0x91, 40, 80}) bass_times.push_back(s.at_s);
  }
  ASSERT_EQ(bass_times.size(), 4u);
  for (int beat = 0; beat < 4; ++beat) EXPECT_NEAR(bass_times[beat], beat * 0.5, 1e-6);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].at_s, sent[i - 1].at_s);
  EXPECT_TRUE(rig.sequencer.finished());
  EXPECT_TRUE(silenced(sent, 0xFFFF));
  EXPECT_NEAR(sent.back().at_s, 2.0, 1e-6) << "silenced at the song's end";
  EXPECT_EQ(hanging_notes(sent), 0);
}

TEST(MidiSequencer, TempoScalesTheTimesFromWhereItChanges) {
  Rig rig(fixture());
  rig.play(0.6);  // past the second beat, at 0.5 s
  rig.sequencer.set_tempo_percent(200);
  rig.play(1.0);
  std::vector<double> bass_times;
  for (const Sent& s : rig.take()) {
    if (s.bytes == std::vector<std::uint8_t>{0x91, 40, 80}) bass_times.push_back(s.at_s);
  }
  ASSERT_EQ(bass_times.size(), 4u);
  EXPECT_NEAR(bass_times[1], 0.5, 1e-6);
  EXPECT_NEAR(bass_times[2], 0.6 + 0.4 / 2, 1e-6);  // 0.4 s of song left at twice the speed
  EXPECT_NEAR(bass_times[3], 0.6 + 0.9 / 2, 1e-6);
}

TEST(MidiSequencer, TransposeReleasesTheSoundingNotesAndSparesTheDrums) {
  Rig rig(fixture());
  rig.play(0.3);
  rig.take();
  rig.sequencer.set_transpose(3);
  rig.play(0.3);
  auto change = rig.take();
  // The piano note struck before the change ends at its own key, at once.
  ASSERT_FALSE(change.empty());
  EXPECT_EQ(change[0].bytes, (std::vector<std::uint8_t>{0x80, 60, 64}));
  auto notes = notes_of(change);
  EXPECT_NE(std::find(notes.begin(), notes.end(), std::vector<std::uint8_t>{0x91, 43, 80}),
            notes.end())
      << "the bass's next note is transposed";
  EXPECT_NE(std::find(notes.begin(), notes.end(), std::vector<std::uint8_t>{0x99, 36, 110}),
            notes.end())
      << "the drum note is not";
  rig.sequencer.set_transpose(-2);
  rig.play(2.0);
  EXPECT_EQ(hanging_notes(rig.sent), 0);
}

TEST(MidiSequencer, AMutedChannelIsSilencedAtOnceAndKeepsItsState) {
  Rig rig(fixture());
  rig.play(0.3);
  rig.take();
  rig.sequencer.set_audible(static_cast<std::uint16_t>(0xFFFF & ~1));  // channel 1 muted
  rig.play(0.01);
  auto change = rig.take();
  EXPECT_EQ(change[0].bytes, (std::vector<std::uint8_t>{0x80, 60, 64}));
  EXPECT_TRUE(silenced(change, 1));
  EXPECT_FALSE(silenced(change, 2)) << "the other channels play on";
  EXPECT_NE(std::find_if(change.begin(), change.end(),
                         [](const Sent& s) {
                           return s.bytes == std::vector<std::uint8_t>{0xC0, 0};
                         }),
            change.end())
      << "its program sent again after the reset";
  rig.play(2.0);
  for (const auto& note : notes_of(rig.take())) EXPECT_NE(note[0], 0x90) << "a note on while muted";
  EXPECT_EQ(hanging_notes(rig.sent), 0);
}

TEST(MidiSequencer, PauseSilencesAndStopsTheClockAndResumeSendsTheStateAgain) {
  Rig rig(fixture());
  rig.play(0.3);
  rig.take();
  rig.sequencer.set_paused(true);
  rig.play(1.0);
  auto paused = rig.take();
  EXPECT_TRUE(silenced(paused, 0xFFFF));
  EXPECT_TRUE(notes_of(paused).size() == 1) << "only the piano's note off while paused";
  const auto tick = rig.sequencer.current_tick();
  EXPECT_NEAR(rig.song.tempo.seconds_at(tick), 0.3, 0.011);
  rig.sequencer.set_paused(false);
  rig.play(0.01);
  auto resumed = rig.take();
  ASSERT_GE(resumed.size(), 3u);
  EXPECT_EQ(resumed[0].bytes, (std::vector<std::uint8_t>{0xC0, 0}));
  EXPECT_EQ(resumed[2].bytes, (std::vector<std::uint8_t>{0xB1, 7, 90}));
}

TEST(MidiSequencer, ASeekSilencesThenSendsTheStateAtTheTargetAndPlaysOnFromThere) {
  Rig rig(fixture());
  rig.play(0.3);
  rig.take();
  rig.sequencer.seek_to(1440);  // 1.5 s: after the second program change
  EXPECT_EQ(rig.sequencer.current_tick(), 1440u);
  rig.play(0.01);
  auto jump = rig.take();
  EXPECT_TRUE(silenced(jump, 0xFFFF));
  auto program = std::find_if(jump.begin(), jump.end(), [](const Sent& s) {
    return s.bytes == std::vector<std::uint8_t>{0xC1, 34};
  });
  ASSERT_NE(program, jump.end()) << "the program in force at the target";
  auto bass = std::find_if(jump.begin(), jump.end(), [](const Sent& s) {
    return s.bytes == std::vector<std::uint8_t>{0x91, 40, 80};
  });
  ASSERT_NE(bass, jump.end()) << "the note at the target";
  EXPECT_LT(program, bass);
  rig.play(1.0);
  EXPECT_TRUE(rig.sequencer.finished());
  EXPECT_EQ(hanging_notes(rig.sent), 0);
}

TEST(MidiSequencer, PlaysAgainFromTheStartOnceFinishedAndAStopSilencesEveryChannel) {
  Rig rig(fixture());
  rig.play(2.2);
  ASSERT_TRUE(rig.sequencer.finished());
  rig.take();
  rig.sequencer.seek_to(0);  // the loop's way back
  EXPECT_FALSE(rig.sequencer.finished()) << "finished until the jump is made";
  rig.play(0.5);
  auto again = rig.take();
  ASSERT_GE(again.size(), 3u);
  EXPECT_EQ(again[0].bytes, (std::vector<std::uint8_t>{0xB0, 123, 0}));
  EXPECT_NE(std::find_if(again.begin(), again.end(),
                         [](const Sent& s) {
                           return s.bytes == std::vector<std::uint8_t>{0x90, 60, 100};
                         }),
            again.end());
  rig.sequencer.stop();
  rig.play(0.01);
  EXPECT_TRUE(rig.sequencer.finished());
  EXPECT_TRUE(silenced(rig.take(), 0xFFFF));
  EXPECT_EQ(hanging_notes(rig.sent), 0);
}

TEST(EventTransform, NoteOffsFollowTheirNoteOnsWhateverChangesBetween) {
  EventTransform transform;
  std::vector<ChannelMessage> out;
  auto send = [&](const ChannelMessage& m) { out.push_back(m); };
  transform.set_transpose(2, send);
  transform.apply({0x90, 60, 100}, send);   // sounds as 62
  transform.apply({0x99, 38, 100}, send);   // drums: as 38
  transform.apply({0x90, 127, 100}, send);  // 129: no such key, dropped
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].data1, 62);
  EXPECT_EQ(out[1].data1, 38);
  out.clear();
  transform.set_transpose(5, send);
  ASSERT_EQ(out.size(), 1u) << "the transposed note released, the drum kept";
  EXPECT_EQ(out[0].status, 0x80);
  EXPECT_EQ(out[0].data1, 62);
  out.clear();
  transform.apply({0x80, 60, 0}, send);   // already released
  transform.apply({0x80, 127, 0}, send);  // never sounded
  transform.apply({0x89, 38, 0}, send);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data1, 38);
  out.clear();
  transform.apply({0x90, 60, 100}, send);
  transform.set_audible(0xFFFE, send);     // channel 1 silenced
  transform.apply({0x90, 64, 100}, send);  // dropped
  transform.apply({0xB0, 7, 100}, send);   // controllers pass
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].status, 0x80);
  EXPECT_EQ(out[1].data1, 65);
  EXPECT_EQ(out[2].status, 0xB0);
  EXPECT_EQ(transform.set_transpose(40, send), kMaxTranspose);
  EXPECT_EQ(audible_channels(0x0003, 0), 0xFFFC);
  EXPECT_EQ(audible_channels(0x0003, 0x0201), 0x0201) << "a solo outweighs a mute";
}

}  // namespace
}  // namespace picktune::player
