// SPDX-License-Identifier: MIT
// The MIDI reader: song lengths by the tempo map, titles, and refusing broken
// files with a reason.
#include "player/midi_file.h"

#include <gtest/gtest.h>

#include <random>

#include "midi_writer.h"
#include "player/song_words.h"

namespace picktune::player {
namespace {

using midi::SongWriter;

// The result holds a song or an error. The tests assert the song before they look inside it, and
// print the error when it is missing.
MidiReadResult read(const std::vector<std::uint8_t>& bytes) { return read_midi(bytes); }

// The changes are passed with the later one first, so the map has to order them itself. Before the
// first change the tempo is 500,000 microseconds a beat, the MIDI default of 120.
TEST(TempoMap, AddsTheSegmentsBetweenTempoChanges) {
  // 480 ticks a beat: one beat at 120 (0.5 s), two at 60 (2 s), then 240.
  TempoMap map(480, {{1440, 250'000}, {480, 1'000'000}});
  EXPECT_DOUBLE_EQ(map.seconds_at(0), 0.0);
  // A tick that falls exactly on a change is reached wholly at the old tempo: 480 ticks at 120 are
  // 0.5 s.
  EXPECT_DOUBLE_EQ(map.seconds_at(480), 0.5);
  EXPECT_DOUBLE_EQ(map.seconds_at(960), 1.5);
  EXPECT_DOUBLE_EQ(map.seconds_at(1440), 2.5);
  // Past the last change its tempo goes on: 2.5 s plus one beat at 240, 0.25 s.
  EXPECT_DOUBLE_EQ(map.seconds_at(1920), 2.75);
}

TEST(MidiReader, TypeZeroLengthFollowsItsTempoChanges) {
  SongWriter song(0, 96);
  auto& track = song.add_track().name("Zero").tempo_bpm(120);
  track.note(0, 60, 100, 0, 96 * 4);  // four beats at 120: 2 s
  // The writer takes ticks from the start of the song, not deltas, so 96 * 4 puts this change at
  // beat 4, where the first note ends.
  track.tempo_bpm(60, 96 * 4);        // then four beats at 60: 4 s
  track.note(0, 62, 100, 96 * 4, 96 * 4);
  auto result = read(song.bytes());
  ASSERT_TRUE(result.song) << result.error;
  EXPECT_EQ(result.song->format, 0);
  EXPECT_EQ(result.song->track_count, 1);
  // The second note starts at beat 4 and lasts four beats, so the song ends at tick 768.
  EXPECT_EQ(result.song->end_tick, 96u * 8);
  EXPECT_DOUBLE_EQ(result.song->length_seconds(), 6.0);
  EXPECT_EQ(result.song->title, "Zero");
}

TEST(MidiReader, TypeOneTakesTempoFromAnyTrackAndLengthFromTheLongest) {
  SongWriter song(1, 480);
  // The tempo changes are spread over two tracks, the first and the third. The length comes out
  // right if the reader gathers both into one tempo map for the whole song.
  song.add_track().name("Conductor").tempo_bpm(100).tempo_bpm(200, 480 * 2);
  song.add_track().name("Short").note(0, 60, 90, 0, 480);
  // The long track also slows down to 50 after beat 6.
  song.add_track().name("Long").note(1, 40, 90, 0, 480 * 8).tempo_bpm(50, 480 * 6);
  auto result = read(song.bytes());
  ASSERT_TRUE(result.song) << result.error;
  EXPECT_EQ(result.song->track_count, 3);
  // The title is the first track's name, although the third track sets the length.
  EXPECT_EQ(result.song->title, "Conductor");
  // 2 beats at 100 (1.2 s), 4 at 200 (1.2 s), 2 at 50 (2.4 s).
  EXPECT_NEAR(result.song->length_seconds(), 4.8, 1e-9);
}

TEST(MidiReader, EndOfTrackCountsTowardsTheLengthAndRunningStatusIsRead) {
  // One note on and two more by running status, end of track at beat 4 (2 s at 120).
  // clang-format off
  std::vector<std::uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                 'M', 'T', 'r', 'k', 0, 0, 0, 15,
                                 0x00, 0x90, 60, 100,
                                 0x60, 62, 100,
                                 0x60, 64, 0,
                                 0x87, 0x40, 0xFF, 0x2F, 0x00};
  // clang-format on
  auto result = read(file);
  ASSERT_TRUE(result.song) << result.error;
  // The delta 0x87 0x40 is 7 × 128 + 64 = 960 (0x3C0), so the end of track lies at 96 + 96 + 960 =
  // 1152 ticks, long after the last note event at 192. The length has to count that silent
  // stretch.
  EXPECT_EQ(result.song->end_tick, 0x60u + 0x60 + 0x3C0);
  // The track has no name event, and the title is then empty rather than made up.
  EXPECT_TRUE(result.song->title.empty());
}

// The header claims eight bytes, so the reader must step over 0xAA 0xBB by the claimed length to
// find the track. The unknown chunk and the loose bytes come after the one declared track and must
// not cause a refusal.
TEST(MidiReader, IgnoresChunksAndBytesAfterTheTracksAndAHeaderLongerThanSix) {
  // clang-format off
  std::vector<std::uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 1, 0, 1, 0, 96, 0xAA, 0xBB,
                                 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x60, 0xFF, 0x2F, 0x00,
                                 'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2, 'j', 'u', 'n', 'k'};
  // clang-format on
  auto result = read(file);
  ASSERT_TRUE(result.song) << result.error;
  // The track holds nothing but its end, at delta 0x60: 96 ticks at 96 a beat are one beat, 0.5 s
  // at the default tempo.
  EXPECT_DOUBLE_EQ(result.song->length_seconds(), 0.5);
}

// Builds the 14 bytes of a header chunk, high byte first. The format and the track count get one
// byte each, so values above 255 would lose their upper bits. A division with its top bit set,
// such as 0xE700, means SMPTE timing, with the ticks per frame in the low byte.
std::vector<std::uint8_t> header(int format, int tracks, int division) {
  // clang-format off
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format), 0,
          static_cast<std::uint8_t>(tracks), static_cast<std::uint8_t>(division >> 8),
          static_cast<std::uint8_t>(division)};
  // clang-format on
}

// Appends a track chunk whose length field is whatever the caller claims, which need not match the
// body; the cases about false lengths depend on that. The result can be passed back in as the head
// to add another track.
std::vector<std::uint8_t> with_track(std::vector<std::uint8_t> head, std::vector<std::uint8_t> body,
                                     std::uint32_t claimed_length) {
  head.insert(head.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(claimed_length >> 24),
                           static_cast<std::uint8_t>(claimed_length >> 16),
                           static_cast<std::uint8_t>(claimed_length >> 8),
                           static_cast<std::uint8_t>(claimed_length)});
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

std::vector<std::uint8_t> with_track(std::vector<std::uint8_t> head,
                                     std::vector<std::uint8_t> body) {
  // The size is taken before the call because the body is moved there, and the order in which
  // arguments are evaluated is not fixed.
  auto length = static_cast<std::uint32_t>(body.size());
  return with_track(std::move(head), std::move(body), length);
}

TEST(MidiReader, RefusesBrokenFilesWithTheirReason) {
  // The smallest complete track: a delta of zero and the end-of-track event. Cases about the
  // header use it so that the track itself gives no reason for a refusal.
  const std::vector<std::uint8_t> end_of_track{0x00, 0xFF, 0x2F, 0x00};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* reason;  // a part of the error
  } cases[] = {
      {"zero bytes", {}, "empty"},
      {"wrong header", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "not a MIDI file"},
      {"header cut short", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "header"},
      {"header length under six", {'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 0}, "header"},
      {"type 7", with_track(header(7, 1, 96), end_of_track), "type 7"},
      {"SMPTE timing of no ticks a frame", with_track(header(1, 1, 0xE700), end_of_track),
       "zero ticks per frame"},
      {"RIFF of another kind", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "RMID"},
      {"RMID without data",
       {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 1, 0, 0, 0, 'x'},
       "no MIDI data"},
      {"zero division", with_track(header(0, 1, 0), end_of_track), "zero ticks"},
      {"no tracks", header(1, 0, 96), "no tracks"},
      {"fewer tracks than declared", with_track(header(1, 3, 96), end_of_track), "1 of 3"},
      // A last track cut short is taken as far as it goes, but here no note is left.
      {"chunk length past the end", with_track(header(0, 1, 96), end_of_track, 40), "claims 40"},
      {"a track before the last cut short, no note left",
       with_track(with_track(header(1, 2, 96), {0x00, 0xC0, 0}, 40), end_of_track), "claims 40"},
      {"junk before the header",
       [&] {
         // The file behind the junk is whole, so the five bytes in front are what gets it refused:
         // the reader does not search ahead for a header.
         auto file = with_track(header(0, 1, 96), end_of_track);
         file.insert(file.begin(), {0, 'j', 'u', 'n', 'k'});
         return file;
       }(),
       "no MThd"},
      {"length 0x7FFFFFFF", with_track(header(0, 1, 96), end_of_track, 0x7FFFFFFF),
       "claims 2147483647"},
      {"length 0xFFFFFFFF", with_track(header(0, 1, 96), end_of_track, 0xFFFFFFFF), "claims"},
      {"truncated note", with_track(header(0, 1, 96), {0x00, 0x90, 60}), "middle of an event"},
      {"truncated delta time", with_track(header(0, 1, 96), {0x81, 0x80}), "middle of an event"},
      {"delta time of five bytes", with_track(header(0, 1, 96), {0x81, 0x81, 0x81, 0x81, 0x01}),
       "longer than four"},
      {"meta length past the track", with_track(header(0, 1, 96), {0x00, 0xFF, 0x03, 0x20, 'a'}),
       "past the end of its track"},
      {"sysex length past the track", with_track(header(0, 1, 96), {0x00, 0xF0, 0x8F, 0x7F}),
       "past the end of its track"},
      {"running status at the start", with_track(header(0, 1, 96), {0x00, 60, 100}),
       "no status byte"},
      {"running status after a meta event only",
       with_track(header(0, 1, 96), {0x00, 0xFF, 0x01, 0x01, 'a', 0x60, 60, 0}), "no status byte"},
      {"only a chunk of another kind",
       [] {
         // A chunk of another kind is passed over without counting as a track, so the reader
         // reaches the end having found 0 of the 1 declared.
         auto file = header(1, 1, 96);
         file.insert(file.end(), {'X', 'Y', 'Z', 'W', 0, 0, 0, 1, 0});
         return file;
       }(),
       "ends after 0 of 1 tracks"},
  };
  for (const auto& c : cases) {
    auto result = read(c.bytes);
    EXPECT_FALSE(result.song) << c.what;
    // A part of the message is enough, so the wording around it may change. The part still tells
    // whether the file was refused for the intended reason and not for another.
    EXPECT_NE(result.error.find(c.reason), std::string::npos)
        << c.what << ": \"" << result.error << "\"";
  }
}

TEST(MidiReader, EveryCutOfAGoodFileIsRefusedOrPlaysWhatIsLeftOfItsLastTrack) {
  SongWriter song(1, 480);
  song.add_track().name("Cut").tempo_bpm(90);
  song.add_track().note(0, 60, 90, 0, 480).note(0, 64, 90, 480, 480);
  auto good = song.bytes();
  // The uncut file must read well, or the refusals below would say nothing about the cuts.
  ASSERT_TRUE(read(good).song);
  // The second track's body: a note on of 4 bytes, a note off of 5, the same
  // again, and the end of track of 4.
  const std::size_t second_body = good.size() - 22;
  int played = 0;
  for (std::size_t size = 0; size < good.size(); ++size) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
    auto result = read(cut);
    // With fewer than four bytes of the last track's body, its first note on is incomplete and
    // there is nothing to play, so the cut is refused. From the fourth byte on, what is left
    // plays.
    if (size < second_body + 4) {
      EXPECT_FALSE(result.song) << "cut at " << size;
      continue;
    }
    ASSERT_TRUE(result.song) << "cut at " << size << ": " << result.error;
    ++played;
    EXPECT_TRUE(result.song->cut_short);
    // What the synthesizer gets is a whole file: its last track closed.
    auto again = read(result.song->playable);
    // The repaired copy is read as a file of its own. It must not count as cut and must need no
    // copy in turn, hence the empty playable, while its end and its notes stay those of the cut
    // song.
    ASSERT_TRUE(again.song) << "cut at " << size << ": " << again.error;
    EXPECT_FALSE(again.song->cut_short);
    EXPECT_TRUE(again.song->playable.empty());
    EXPECT_EQ(again.song->end_tick, result.song->end_tick);
    EXPECT_EQ(again.song->note_count, result.song->note_count);
  }
  // The cuts that play run from 18 bytes short of the full size to 1 byte short, which makes 18.
  // The count shows that the loop did reach the playing half.
  EXPECT_EQ(played, 18);
}

TEST(MidiReader, RandomDamageToAGoodFileNeverCrashes) {
  SongWriter song(1, 480);
  song.add_track().name("Damaged").tempo_bpm(90);
  song.add_track().note(0, 60, 90, 0, 480).note(0, 64, 90, 480, 480);
  const auto good = song.bytes();
  // The fixed seed gives the same damage on every run, so a round that fails can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    auto damaged = good;
    for (int hits = 0; hits < 3; ++hits) {
      // Up to three bytes change in a round, since hits may land on the same place. They can fall
      // anywhere: in the header, a length, a delta or an event.
      damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
    }
    auto result = read(damaged);  // any answer will do; it must just return
    // A refusal without a reason would fail here, as the result must carry a song or an error
    // text.
    EXPECT_TRUE(result.song.has_value() || !result.error.empty());
  }
}

// After a status byte the reader must take the next bytes as data even when their top bit is set,
// which would otherwise mark a new status. The file breaks that rule in six bytes: a volume, two
// velocities, a program, and the same key in a note on and its note off.
TEST(MidiReader, DataBytesOf0x80OrMoreAreReadAs127InTheCopyTheSynthesizerGets) {
  SongWriter song(0, 480);
  song.add_track()
      .raw(0, {0xB0, 0x07, 0xFF})    // volume 255, as a tablature editor writes it
      .raw(0, {0x90, 60, 0xFF})      // velocity 255
      .raw(480, {0x80, 60, 0x80})    // note off velocity 128
      .raw(480, {0xC0, 0x85})        // program 133
      .raw(480, {0x90, 0xBC, 0x40})  // key 188
      .raw(960, {0x80, 0xBC, 0x40});
  auto bytes = song.bytes();
  auto result = read(bytes);
  ASSERT_TRUE(result.song) << result.error;
  // Both bytes of key 188 count, as each is replaced on its own; note on and note off then still
  // agree on key 127.
  EXPECT_EQ(result.song->clamped_bytes, 6);
  EXPECT_EQ(result.song->note_count, 2);
  EXPECT_EQ(result.song->end_tick, 960u);
  // The same file with each of those bytes 127, and nothing else changed.
  EXPECT_EQ(result.song->playable.size(), bytes.size());
  auto again = read(result.song->playable);
  ASSERT_TRUE(again.song);
  // The copy is already within range, so reading it again finds nothing to clamp.
  EXPECT_EQ(again.song->clamped_bytes, 0);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != result.song->playable[i]) {
      ++differing;
      // A changed byte must have been out of range before. Together with the count of six below,
      // this shows that status bytes, deltas and lengths were left as they were.
      EXPECT_GE(bytes[i], 0x80) << i;
      EXPECT_EQ(result.song->playable[i], 0x7F) << i;
    }
  }
  EXPECT_EQ(differing, 6u);
}

TEST(MidiReader, MoreTracksThanTheSynthesizerTakesAreMergedInTimeAndTrackOrder) {
  // 300 tracks, each a name and a note, many at the same ticks; the merged
  // song is what the writer makes of the same events put into one track in
  // track order.
  SongWriter many(1, 480), one(0, 480);
  auto& single = one.add_track();
  for (int t = 0; t < 300; ++t) {
    const std::string name = "Voice " + std::to_string(t);
    // There are seven start ticks for 300 tracks, so over forty tracks strike at each one, and the
    // order among them has to come from the track order.
    const auto tick = static_cast<std::uint32_t>((t % 7) * 240);
    many.add_track()
        .name(name)
        .program(t % 16, t % 128)
        .note(t % 16, 40 + t % 50, 80, tick, 100 + t);
    // The same calls in the same order as for the separate tracks. If the two differ, the byte
    // comparison below no longer tests the merge.
    single.name(name).program(t % 16, t % 128).note(t % 16, 40 + t % 50, 80, tick, 100 + t);
  }
  // The 301st track shows that a tempo change and a clamped byte survive the merge: 0xF0 goes in
  // here, and the single track expects 0x7F.
  many.add_track().tempo_bpm(100, 50).raw(70, {0xB3, 0x07, 0xF0});  // and a clamped byte
  single.tempo_bpm(100, 50).raw(70, {0xB3, 0x07, 0x7F});
  auto result = read(many.bytes());
  ASSERT_TRUE(result.song) << result.error;
  // The count is that of the file as read, although the merged copy is a single track of format 0.
  EXPECT_EQ(result.song->track_count, 301);
  EXPECT_TRUE(result.song->merged);
  EXPECT_EQ(result.song->title, "Voice 0");
  EXPECT_EQ(result.song->note_count, 300);
  // The vectors are compared inside EXPECT_TRUE so that a failure prints this message rather than
  // their bytes.
  EXPECT_TRUE(result.song->playable == one.bytes()) << "not the events of one track in order";
  auto merged = read(result.song->playable);
  ASSERT_TRUE(merged.song);
  EXPECT_EQ(merged.song->format, 0);
  EXPECT_EQ(merged.song->end_tick, result.song->end_tick);
  EXPECT_DOUBLE_EQ(merged.song->length_seconds(), result.song->length_seconds());

  // Exactly kMaxSynthTracks tracks still fit: the merge starts one track later. With nothing
  // clamped, cut or merged, playable stays empty.
  SongWriter fits(1, 480);
  for (int t = 0; t < kMaxSynthTracks; ++t) fits.add_track().note(0, 60, 80, 0, 10);
  auto as_it_is = read(fits.bytes());
  ASSERT_TRUE(as_it_is.song);
  EXPECT_FALSE(as_it_is.song->merged);
  EXPECT_TRUE(as_it_is.song->playable.empty());
}

TEST(MidiReader, AHugeDeltaTimeMakesALongSong) {
  SongWriter song(0, 480);
  // 0x0FFFFFFF is the largest delta that four bytes of seven bits can hold; a fifth byte is
  // refused in the cases above. At 480 ticks a beat and two beats a second, 960 ticks pass each
  // second.
  song.add_track().note(0, 60, 90, 0, 0x0FFFFFFF);
  auto result = read(song.bytes());
  ASSERT_TRUE(result.song) << result.error;
  EXPECT_EQ(result.song->end_tick, 0x0FFFFFFFu);
  EXPECT_NEAR(result.song->length_seconds(), 0x0FFFFFFF / 960.0, 1e-6);  // 77 hours
}

TEST(SongLyrics, KaraokeTextsOfTheWordsTrackElseLyricEvents) {
  SongWriter kar(1, 480);
  kar.add_track().raw(0, {0xFF, 0x01, 3, 'c', 'o', 'p'});  // a text elsewhere is no word
  auto& words = kar.add_track();
  // Writes a text event by hand. The length goes into one byte, so a text must stay under 128
  // characters, where a variable-length number would need a second byte.
  auto text = [&](std::uint32_t tick, std::string t) {
    std::vector<std::uint8_t> b{0xFF, 0x01, static_cast<std::uint8_t>(t.size())};
    b.insert(b.end(), t.begin(), t.end());
    words.raw(tick, b);
  };
  text(0, "@KMIDI KARAOKE FILE");
  text(0, "@TSong");
  text(480, "\\Hap");
  text(600, "py");
  text(960, "/day");
  kar.add_track().note(0, 60, 90, 0, 1000);
  auto song = read(kar.bytes()).song;
  ASSERT_TRUE(song);
  auto lyrics = song_lyrics(*song, false);
  // The five texts of the words track come down to three, as the two that start with "@" are
  // information.
  ASSERT_EQ(lyrics.size(), 3u);
  // The leading backslash stays in the text, so the mark is still there for whoever lays out the
  // words.
  EXPECT_EQ(lyrics[0].text, "\\Hap");
  EXPECT_EQ(lyrics[2].tick, 960u);

  // Lyric events, and texts in a song that is no karaoke file: the lyrics.
  SongWriter plain(0, 480);
  // The events are added with tick 100 before tick 50, yet "Oh" must come first: lyrics are in
  // time order, not in the order they were added.
  plain.add_track()
      .raw(0, {0xFF, 0x01, 2, 'h', 'i'})
      .raw(100, {0xFF, 0x05, 3, 'L', 'a', '\r'})
      .raw(50, {0xFF, 0x05, 2, 'O', 'h'});
  song = read(plain.bytes()).song;
  ASSERT_TRUE(song);
  lyrics = song_lyrics(*song, false);
  // The plain text "hi" is left out here, since the song has lyric events and is not taken for
  // karaoke.
  ASSERT_EQ(lyrics.size(), 2u);
  EXPECT_EQ(lyrics[0].text, "Oh");
  // Named .kar, its texts are the words.
  EXPECT_EQ(song_lyrics(*song, true).front().text, "hi");
}

// The choice is made for a text as a whole. In the case cut in its last character, the first two
// characters are good UTF-8, yet every byte is read as Windows-1252. Codes that Windows-1252
// leaves unused keep their number, so 0x81 becomes U+0081, written C2 81.
TEST(SongTexts, UTF8IsKeptAndOtherTextsAreReadAsWindows1252) {
  struct Case {
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"Fr\xE8re Jacques", "Fr\xC3\xA8re Jacques"},                          // Latin-1
      {"Fr\xC3\xA8re Jacques", "Fr\xC3\xA8re Jacques"},                      // UTF-8 as it is
      {"\x93Ode\x94 \x80 5", "\xE2\x80\x9COde\xE2\x80\x9D \xE2\x82\xAC 5"},  // Windows-1252
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // its unused codes
      {"\xC3\x28", "\xC3\x83("},  // no UTF-8: every byte Windows-1252
      {"\xE3\x82\xBD\xE3\x83\x8A\xE3\x82",
       "\xC3\xA3\xE2\x80\x9A\xC2\xBD\xC3\xA3\xC6\x92\xC5\xA0\xC3\xA3\xE2\x80\x9A"},  // cut UTF-8
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(text_as_utf8(bytes), c.utf8) << c.bytes;
  }
  // The reader gives the title, the texts and the lyrics so.
  SongWriter song(0, 480);
  // The hex escapes work because the letter after each one is no hex digit; one from a to f would
  // be drawn into the escape.
  song.add_track().name("F\xFCr Elise").text("\xE0 toi").lyric("Fr\xE8re").note(0, 60, 90, 0, 480);
  auto read_song = read(song.bytes()).song;
  ASSERT_TRUE(read_song);
  EXPECT_EQ(read_song->title, "F\xC3\xBCr Elise");
  EXPECT_EQ(read_song->text_events.at(0).text, "\xC3\xA0 toi");
  EXPECT_EQ(read_song->lyric_events.at(0).text, "Fr\xC3\xA8re");
}

TEST(SongLyrics, KaraokeTitleLinesAndInformationAreNoWords) {
  SongWriter kar(1, 480);
  // The mark of a karaoke file stands in this first track while the words are in the next, so the
  // reader cannot take the words from the marked track alone.
  kar.add_track().name("Soft Karaoke").text("@KMIDI KARAOKE FILE").text("@V0100").text("@I hi");
  kar.add_track()
      .name("Words")
      .text("@LENGL")
      .text("@TTwinkle, Twinkle, Little Star ")
      .text("@TTraditional")
      .text("DURATION: 46", 10)
      .text("Tempo: 100", 20)
      .text("\\Twin", 480)
      .text("kle ", 600)
      .text("Note: words", 700)  // after the first word, a word
      .text("/@home", 960);
  kar.add_track().note(0, 60, 90, 0, 1000);
  auto song = read(kar.bytes()).song;
  ASSERT_TRUE(song);
  // The first "@T" line gives the title, ahead of the track names and of the second "@T" line, and
  // its trailing space is dropped.
  EXPECT_EQ(song->title, "Twinkle, Twinkle, Little Star");
  std::vector<std::string> words;
  for (const auto& w : song_lyrics(*song, true)) words.push_back(w.text);
  // The lines with a colon at ticks 10 and 20 come before the first word and are dropped, while
  // the similar one at 700 is kept. "/@home" is a word because its "@" is not the first character.
  EXPECT_EQ(words, (std::vector<std::string>{"\\Twin", "kle ", "Note: words", "/@home"}));

  // Lyric events: karaoke's marks are no words either, nor what comes before the first word.
  SongWriter lyrics(0, 480);
  lyrics.add_track()
      .name("@TMy Song")
      .lyric("@TMy Song")
      .lyric("@LENGL")
      .lyric("COPYRIGHT: 1999", 5)
      .lyric("Oh", 480)
      .lyric("@ noon", 500)
      .note(0, 60, 90, 0, 1000);
  song = read(lyrics.bytes()).song;
  ASSERT_TRUE(song);
  EXPECT_EQ(song->title, "My Song");
  // The vector still holds the words of the karaoke song above and is emptied before it is filled
  // again.
  words.clear();
  for (const auto& w : song_lyrics(*song, false)) words.push_back(w.text);
  // An "@" line is dropped before the first word but kept after it, so "@ noon" at tick 500 counts
  // as a word.
  EXPECT_EQ(words, (std::vector<std::string>{"Oh", "@ noon"}));

  // A track name that is an "@T" line is the title without its mark.
  SongWriter named(0, 480);
  // The space after the mark goes as well, so "@T Named" becomes "Named".
  named.add_track().name("@T Named").note(0, 60, 90, 0, 10);
  EXPECT_EQ(read(named.bytes()).song->title, "Named");
}

}  // namespace
}  // namespace picktune::player
