// SPDX-License-Identifier: MIT
// The player as a program, writing WAV files: the demo songs, the stuck-note
// guard, and every way a song, a soundfont or the WAV file can be wrong.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>

#include "player/midi_file.h"
#include "player/playback.h"
#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

namespace fs = std::filesystem;

// The player ends a song once its output has stayed below -60 dBFS for
// 200 ms after the last note: at most this long after its last louder sample.
constexpr double kEndsWithinSeconds = 0.5;

// A file that cannot be parsed records a failure and yields an empty song, so the calling test
// runs on. ASSERT cannot be used here because it returns void.
player::MidiSong read_song(const fs::path& song) {
  auto bytes = read_file(song).value();
  auto result = player::read_midi(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(result.song) << song << ": " << result.error;
  return result.song.value_or(player::MidiSong{});
}

// The folder's names, sizes and modification times, to see that nothing changed.
std::vector<std::string> folder_state(const fs::path& folder) {
  std::vector<std::string> state;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // lstat describes a symbolic link itself, not what it points to. The struct starts zeroed, so
    // an entry that cannot be read gives zeros rather than leftover stack contents.
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    state.push_back(entry.path().filename().string() + " " + std::to_string(info.st_size) + " " +
                    std::to_string(info.st_mtim.tv_sec) + "." +
                    std::to_string(info.st_mtim.tv_nsec));
  }
  // directory_iterator promises no order, so two states of an unchanged folder compare equal only
  // once sorted.
  std::sort(state.begin(), state.end());
  return state;
}

// Also supplies the parameters of the DemoSong tests, so it runs while GoogleTest registers them,
// before any test body. With the error_code overload a missing folder gives an empty list instead
// of an exception at that point.
std::vector<std::string> demo_song_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(demo_songs_folder(), error)) {
    std::string name = entry.path().filename().string();
    // A name of four characters or fewer gets no extension, so a file called just ".mid" is not
    // taken for a song. The comparison ignores case: "A.MID" and "a.mid" both count.
    std::string extension = name.size() > 4 ? name.substr(name.size() - 4) : "";
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".mid") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DemoSongs, ThereAreADozenWithSomeLongOrLowerCaseNames) {
  auto names = demo_song_names();
  EXPECT_GE(names.size(), 12u);
  // Counts names with a space, with more than 12 characters, or with a lower-case letter. The
  // extension is included: "ABCDEFGH.MID" has exactly 12 characters and is not counted, while
  // "SONG.mid" is, for its extension alone.
  auto needs_alias = std::count_if(names.begin(), names.end(), [](const std::string& n) {
    return n.find(' ') != std::string::npos || n.size() > 12 ||
           std::any_of(n.begin(), n.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  });
  EXPECT_GE(needs_alias, 4);
}

class DemoSong : public ::testing::TestWithParam<std::string> {};

TEST_P(DemoSong, RendersAudibleToTheEndOfItsSoundAndNoFurther) {
  // Two folders, because the WAV must not land beside the song: it would change the folder state
  // that is compared at the end.
  TempFolder out, songs;
  const fs::path folder = songs.path();
  fs::copy_file(demo_songs_folder() / GetParam(), folder / GetParam());
  const auto before = folder_state(folder);
  const player::MidiSong song = read_song(folder / GetParam());
  ASSERT_GT(song.length_seconds(), 2.0);

  RunResult run = render(folder, GetParam(), out / "song.wav");
  // Checked before the exit code, which says nothing useful about a run that had to be stopped.
  ASSERT_TRUE(run.finished) << "still rendering after " << run.took.count() << " ms";
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  auto wav = read_wav(out / "song.wav");
  ASSERT_TRUE(wav) << "no readable WAV";
  EXPECT_EQ(wav->rate, 44100);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_GT(wav->peak, 500) << "silent";
  // The music goes on past its last note: a wrong tempo would end it early.
  EXPECT_GT(wav->last_loud_s, song.tempo.seconds_at(song.last_note_tick));
  EXPECT_LE(wav->seconds(), wav->last_loud_s + kEndsWithinSeconds) << "silence at the end";
  EXPECT_EQ(folder_state(folder), before) << "the song folder changed";
}

// Plays the same file with the same soundfont through both programs. The player's WAV must be a
// sample-for-sample prefix of the command's, and the remainder must be too quiet to matter.
TEST_P(DemoSong, WritesTheFluidsynthCommandsWavUpToTheEndOfTheSound) {
  if (::access("/usr/bin/fluidsynth", X_OK) != 0) {
    GTEST_SKIP() << "the fluidsynth command is not installed (scripts/deps.sh test installs it)";
  }
  TempFolder out;
  const fs::path folder = demo_songs_folder();
  RunResult ours = render(folder, GetParam(), out / "ours.wav");
  ASSERT_EQ(ours.exit_code, 0) << ours.err;
  RunOptions options;
  // -n and -i turn off the MIDI input and the interactive shell, so the command cannot sit waiting
  // for input; -F renders to a file instead of a sound device.
  options.args = {"-ni", "-F", (out / "theirs.wav").string(), kTestSoundfont,
                  (folder / GetParam()).string()};
  RunResult theirs = run_program("/usr/bin/fluidsynth", options);
  ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
  const auto a = wav_samples(out / "ours.wav"), b = wav_samples(out / "theirs.wav");
  ASSERT_FALSE(a.empty());
  // Must hold before std::equal, which takes only the start of b and would read past its end if b
  // were shorter.
  ASSERT_LE(a.size(), b.size());
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "the two WAV files differ";
  // What fluidsynth writes beyond is below -60 dBFS.
  const auto loudest = std::max_element(b.begin() + static_cast<std::ptrdiff_t>(a.size()), b.end(),
                                        [](int x, int y) { return std::abs(x) < std::abs(y); });
  // When both files have the same length the range is empty and max_element returns its end, which
  // must not be dereferenced.
  if (loudest != b.end()) {
    // -60 dBFS is a thousandth of full scale: 32768 / 1000 = 32.8, so 32 is the largest whole
    // sample value below it. Widening to int first lets the magnitude of -32768 be represented.
    EXPECT_LE(std::abs(int{*loudest}), 32);
  }
}

// Dots, spaces and dashes are not allowed in GoogleTest names, so only letters and digits are
// kept: "My Song.mid" becomes "MySongmid". Two songs that differ only in dropped characters would
// get the same name, and GoogleTest refuses duplicates.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EverySong, DemoSong, ::testing::ValuesIn(demo_song_names()), test_name);

TEST(Render, ANoteWithoutItsNoteOffIsReleasedASecondAfterTheLastTick) {
  TempFolder folder;
  midi::SongWriter song(0, 480);
  // An organ note that never ends, in a song of two beats (1 s), and a held sustain pedal.
  song.add_track()
      .tempo_bpm(120)
      .program(0, 19)
      .control(1, 64, 127)
      .note_on(0, 60, 100, 0)
      .note_on(1, 67, 100, 0)
      .end_at(960);
  write_song(folder / "stuck.mid", song);
  // The file is stuck.mid but is asked for as STUCK.mid: the player has to find names whatever
  // their case. Several tests below rely on this too.
  RunResult run = render(folder.path(), "STUCK.mid", folder / "stuck.wav");
  ASSERT_TRUE(run.finished) << "the stuck note kept the song alive";
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto wav = read_wav(folder / "stuck.wav");
  ASSERT_TRUE(wav);
  // The song ends at tick 960, two beats of 480 ticks at 120 a minute, so at 1.0 s. The guard then
  // waits one second more before it releases the notes.
  const double released_at_s = 1.0 + 1.0;
  // The lower bound shows that the organ note really sounded up to the release, with 0.1 s of
  // tolerance. The last check below bounds the other side.
  EXPECT_GT(wav->last_audible_s, released_at_s - 0.1) << "released too early";
  EXPECT_GE(wav->seconds(), released_at_s);
  EXPECT_LE(wav->seconds(), wav->last_loud_s + kEndsWithinSeconds);
}

TEST(Render, LongReleasesEndTheSongWhenTheyFallSilentNotWhenTheirVoicesEnd) {
  // Glockenspiel, music box, vibraphone, marimba: their voices ring on,
  // ever fainter, for seconds after the sound can be heard.
  struct Case {
    const char* what;
    int program;
  } cases[] = {{"glockenspiel", 9}, {"music box", 10}, {"vibraphone", 11}, {"marimba", 12}};
  TempFolder folder;
  for (const auto& c : cases) {
    midi::SongWriter song(1, 480);
    // Events carry absolute ticks and need not be added in order: the pedal goes down at tick 960
    // (1 s), yet is added before the note at tick 0.
    auto& track = song.add_track().tempo_bpm(120).program(0, c.program).control(0, 64, 127, 960);
    for (int beat = 0; beat < 4; ++beat) {
      // The notes 72, 75, 78 and 81 start at 0, 0.5, 1.0 and 1.5 s. Each is let go after half a
      // beat, so what rings on after that is the pedal and the instrument's own release.
      track.note(0, 72 + 3 * beat, 110, static_cast<std::uint32_t>(beat * 480), 240);
    }
    track.control(0, 64, 0, 2400).end_at(2400);  // pedal held over the last notes
    write_song(folder / "ring.mid", song);
    RunResult run = render(folder.path(), "RING.mid", folder / "ring.wav");
    ASSERT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
    auto wav = read_wav(folder / "ring.wav");
    ASSERT_TRUE(wav) << c.what;
    // The fourth note starts at tick 1440, which is 1.5 s, so sound after that moment proves it
    // was played.
    EXPECT_GT(wav->last_loud_s, 1.5) << c.what << ": cut before its last note";
    EXPECT_LE(wav->seconds(), wav->last_loud_s + kEndsWithinSeconds) << c.what;
  }
}

// One unusable file: `what` labels a failure, `bytes` is the whole file, and `says` must occur in
// the player's single error message.
struct BrokenCase {
  const char* what;
  std::string bytes;
  const char* says;
};

// Built from iterators, not from a C string, because MIDI data is full of zero bytes.
std::string bytes_of(const midi::SongWriter& song) {
  auto b = song.bytes();
  return std::string(b.begin(), b.end());
}

// Overwrites four bytes at `at` with a big-endian number, the byte order of MIDI files: a length
// of 3 becomes 00 00 00 03. It works on a copy, so `good` stays intact for the other cases. The
// four bytes must already exist in `file`.
std::string with_length(std::string file, std::size_t at, std::uint32_t length) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(length >> (24 - 8 * i));
  return file;
}

TEST(Render, BrokenFilesGetOneClearLineAndAFailingStatusQuickly) {
  const std::string good = bytes_of(simple_song(4));
  // The length field is at offset 18 and takes four bytes, so the track's events begin at offset
  // 22, where the cases below cut or insert.
  const std::size_t track_length_at = 14 + 4;  // header 14 bytes, then "MTrk"
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::string noise(3000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  midi::SongWriter type7(7, 96);
  type7.add_track().note(0, 60, 90, 0, 96);
  // Inserted events are strings with an explicit size of 3, since their leading zero byte, the
  // delta time, would otherwise end them. 00 90 3C is a note on without its velocity; 00 3C 40 has
  // no status byte. Cases that change a track's content also rewrite its length, so that the
  // intended fault is met and not a wrong length.
  BrokenCase cases[] = {
      {"zero bytes", "", "empty"},
      {"wrong header", "RIFF" + good.substr(4), "not a MIDI file"},
      // The last track is taken as far as the file goes, but no note is left of it.
      {"file cut before the first note", good.substr(0, 14 + 8 + 6), "claims"},
      {"track cut inside its first note",
       with_length(good.substr(0, 22) + std::string("\x00\x90\x3C", 3), track_length_at, 3),
       "middle of an event"},
      {"second track missing, the first without a note",
       [] {
         // The four bytes at offset 10 are two header fields: the track count, raised here to 2,
         // and the ticks per beat, 0x01E0 = 480, written back unchanged.
         midi::SongWriter conductor(1, 480);
         conductor.add_track().name("Conductor").tempo_bpm(100);
         return with_length(bytes_of(conductor), 10, 0x000201E0);
       }(),
       "1 of 2 tracks"},
      {"a data byte with no status before it",
       with_length(good.substr(0, 22) + std::string("\x00\x3C\x40", 3) + good.substr(22),
                   track_length_at, static_cast<std::uint32_t>(good.size() - 22 + 3)),
       "no status byte"},
      {"random bytes", noise, "not a MIDI file"},
      {"unknown type", bytes_of(type7), "type 7"},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the player starts.
    std::ofstream(folder / "broken.mid", std::ios::binary | std::ios::trunc) << c.bytes;
    RunResult run = render(folder.path(), "BROKEN.mid", folder / "out.wav");
    ASSERT_TRUE(run.finished) << c.what << ": no answer after " << run.took.count() << " ms";
    EXPECT_LT(run.took.count(), 3000) << c.what;
    // Status 3 stands for a song that was found but cannot be played. The tests below expect 1 for
    // wrong usage, 2 for a name that is no song file, 4 for the soundfont and 5 for the WAV file.
    EXPECT_EQ(run.exit_code, 3) << c.what;
    const std::string message = one_message(run.err);
    EXPECT_NE(message.find("BROKEN.mid"), std::string::npos) << c.what << ": " << run.err;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << run.err;
    EXPECT_FALSE(fs::exists(folder / "out.wav")) << c.what << ": written before the check";
    // Removing a file that is not there is no error. If one case does leave a WAV behind, this
    // keeps it from failing the next cases too.
    fs::remove(folder / "out.wav");
  }
}

// A song the synthesizer stops reading is a failure, not a short song: here
// a file with an escape event, which its file player refuses (the player's
// reader leaves such events out of the copy it hands on).
TEST(Render, ASongTheSynthesizerStopsReadingIsAFailure) {
  midi::SongWriter song(0, 480);
  // F7 starts the escape event, 02 is its length, and F8 FA are its two bytes. The note after it
  // lasts 960 ticks, one second at MIDI's default tempo of 120.
  song.add_track().raw(0, {0xF7, 0x02, 0xF8, 0xFA}).note(0, 60, 100, 0, 960);
  TempFolder folder;
  player::Playback playback;
  auto bytes = song.bytes();
  auto read = player::read_midi(bytes);
  ASSERT_TRUE(read.song);
  // The bytes go in exactly as written. Opening the reader's own copy would drop the escape event,
  // and there would be nothing for the synthesizer to refuse.
  auto failure = playback.open(kTestSoundfont, bytes, 1.0, (folder / "out.wav").string());
  ASSERT_FALSE(failure) << failure->message;
  // Hands over the song as the reader understood it, after opening and before rendering, so that
  // the end of the output can be judged against the song's real length.
  playback.judge_song_end(*read.song);
  failure = playback.render_to_file([] { return true; });
  ASSERT_TRUE(failure) << "a song of 1 s ended as a whole";
  EXPECT_NE(failure->message.find("the synthesizer stopped early"), std::string::npos)
      << failure->message;
}

// The fluidsynth command's WAV of `song`, with the player's settings.
std::optional<std::string> fluidsynth_wav(const fs::path& song, const fs::path& wav) {
  RunOptions options;
  options.args = {"-ni", "-F", wav.string(), kTestSoundfont, song.string()};
  RunResult run = run_program("/usr/bin/fluidsynth", options);
  // EXPECT, since a function that returns a value cannot use ASSERT. The caller checks the
  // returned optional itself.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return read_file(wav);
}

TEST(Render, SongsTheReaderMendsPlayAsTheirWholeForm) {
  // Each faulty song and the whole song it stands for, written plainly.
  struct Case {
    const char* what;
    std::string faulty;
    midi::SongWriter whole;
  };
  std::vector<Case> cases;
  {
    // A tablature editor's volume 255 and velocity 255: read as 127.
    midi::SongWriter faulty(0, 480), whole(0, 480);
    // B0 07 FF sets the volume and 90 40 FF starts the note, each with a last byte above 127, the
    // largest value a MIDI data byte may have. The note off comes 960 ticks in, matching the
    // length of the note in `whole`.
    faulty.add_track()
        .program(0, 25)
        .raw(0, {0xB0, 0x07, 0xFF})
        .raw(0, {0x90, 64, 0xFF})
        .raw(960, {0x80, 64, 0x40});
    whole.add_track().program(0, 25).control(0, 7, 127).note(0, 64, 127, 0, 960);
    cases.push_back({"data bytes 0xFF", bytes_of(faulty), std::move(whole)});
  }
  {
    // 300 tracks of one note each, many starting together: merged into one track.
    midi::SongWriter faulty(1, 480), whole(0, 480);
    auto& single = whole.add_track();
    // t % 9 uses channels 0 to 8 and so stays off channel 9, the drum channel of General MIDI. For
    // t = 299 that gives channel 2, program 99, note 95, tick 720 and a length of 499. Both songs
    // get their events in the same order, which matters where many share a tick.
    for (int t = 0; t < 300; ++t) {
      const auto tick = static_cast<std::uint32_t>((t % 8) * 240);
      faulty.add_track().program(t % 9, t % 100).note(t % 9, 36 + t % 60, 30, tick, 200 + t);
      single.program(t % 9, t % 100).note(t % 9, 36 + t % 60, 30, tick, 200 + t);
    }
    cases.push_back({"300 tracks", bytes_of(faulty), std::move(whole)});
  }
  {
    // The file ends inside the last note off of its last track: the notes
    // before it play, the last one is released as a stuck note.
    midi::SongWriter faulty(1, 480), whole(1, 480);
    // Both forms share the same first track, so the cut at the end of the file touches only the
    // notes.
    for (auto* song : {&faulty, &whole}) song->add_track().name("Cut short").tempo_bpm(100);
    faulty.add_track()
        .note(0, 60, 100, 0, 480)
        .note(0, 64, 100, 480, 480)
        .note(0, 67, 100, 960, 960);
    whole.add_track().note(0, 60, 100, 0, 480).note(0, 64, 100, 480, 480).note_on(0, 67, 100, 960);
    std::string file = bytes_of(faulty);
    // Of the six bytes removed, four are the end-of-track event (00 FF 2F 00) and two belong to
    // the note off before it. That is why `whole` has a bare note_on for note 67.
    cases.push_back({"last track cut short", file.substr(0, file.size() - 6), std::move(whole)});
  }
  TempFolder folder;
  for (auto& c : cases) {
    std::ofstream(folder / "faulty.mid", std::ios::binary | std::ios::trunc) << c.faulty;
    write_song(folder / "whole.mid", c.whole);
    RunResult run = render(folder.path(), "faulty.mid", folder / "faulty.wav");
    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
    // Mending is silent: a song that can be played gives no message, even though its file is
    // faulty.
    EXPECT_EQ(run.err, "") << c.what;
    RunResult plain = render(folder.path(), "whole.mid", folder / "whole.wav");
    EXPECT_EQ(plain.exit_code, 0) << c.what << ": " << plain.err;
    auto wav = read_wav(folder / "faulty.wav");
    ASSERT_TRUE(wav) << c.what;
    EXPECT_GT(wav->peak, 500) << c.what << ": silent";
    // The comparison sits inside EXPECT_TRUE so that a mismatch does not print two binary files.
    // Two missing files would compare equal, so the WAV has to be confirmed readable first.
    EXPECT_TRUE(read_file(folder / "faulty.wav") == read_file(folder / "whole.wav"))
        << c.what << ": it does not play as its whole form";
  }
  // The fluidsynth command reads bytes of 255 as 127 too: the same samples,
  // up to where the player's WAV ends with the sound.
  if (::access("/usr/bin/fluidsynth", X_OK) == 0) {
    // The loop left its last case in faulty.mid, so the first is written and rendered again. The
    // 0xFF case must therefore stay first in `cases`.
    std::ofstream(folder / "faulty.mid", std::ios::binary | std::ios::trunc) << cases[0].faulty;
    render(folder.path(), "faulty.mid", folder / "faulty.wav");
    ASSERT_TRUE(fluidsynth_wav(folder / "faulty.mid", folder / "theirs.wav"));
    const auto ours = wav_samples(folder / "faulty.wav");
    const auto theirs = wav_samples(folder / "theirs.wav");
    ASSERT_FALSE(ours.empty());
    ASSERT_LE(ours.size(), theirs.size());
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs.begin()));
  }
}

TEST(Render, ASongTooLongForAWavFileIsWrittenToTheFormatsLimitWithOneLine) {
  // 0x0FFFFFFF ticks of one note: 77 hours, more than 4 GB of samples. The
  // limit is lowered to 1 MB here; the player uses the format's.
  midi::SongWriter song(0, 480);
  // 0x0FFFFFFF is the largest delta time a MIDI file can hold. At 960 ticks a second it comes to
  // about 279,620 s.
  song.add_track().program(0, 19).note(0, 60, 100, 0, 0x0FFFFFFF);
  auto bytes = song.bytes();
  auto read = player::read_midi(bytes);
  ASSERT_TRUE(read.song);
  TempFolder folder;
  player::Playback playback;
  ASSERT_FALSE(playback.open(kTestSoundfont, bytes, read.song->length_seconds(),
                             (folder / "long.wav").string()));
  constexpr std::uint64_t kLimit = 1 << 20;
  // Set between opening and rendering, so that it applies to the whole data of this WAV.
  playback.set_wav_data_limit(kLimit);
  auto failure = playback.render_to_file({});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->problem, player::PlaybackProblem::AudioFile);
  EXPECT_NE(failure->message.find("a WAV file holds at most 4 GB"), std::string::npos)
      << failure->message;
  // One second takes 44100 frames of 4 bytes, 176,400 bytes. The limit of 1,048,576 bytes is
  // reached after 5.94 s, shown in whole seconds as 0:00:05.
  EXPECT_NE(failure->message.find("stops at 0:00:05 of the song"), std::string::npos)
      << failure->message;
  // One row of the player's 79 columns.
  EXPECT_LE(failure->message.size(), 79u) << failure->message;
  auto wav = read_wav(folder / "long.wav");
  ASSERT_TRUE(wav) << "the WAV written so far is not a whole file";
  // A frame is 4 bytes: two channels of 16 bits. The data must stay within the limit yet come
  // within 64 frames (256 bytes) of it, so stopping much too early fails as well.
  EXPECT_LE(wav->frames * 4, kLimit);
  EXPECT_GT(wav->frames * 4, kLimit - 64 * 4);
  EXPECT_GT(wav->peak, 500);
  // The real limit is too large to render here, so only its value is checked: within 1 MB of 4 GB,
  // but low enough that the data and a 44-byte header still fit a 32-bit size.
  EXPECT_GT(player::Playback::kWavDataLimit, 0xFFF00000u);
  EXPECT_LE(player::Playback::kWavDataLimit + 44, 0xFFFFFFFFu);
}

TEST(Render, AWriteTheFileSystemRefusesEndsTheSongWithOneLine) {
  // Ten seconds of a note, 1.7 MB of samples; a file-size limit of 256 KB
  // on this process stands for a full disk.
  midi::SongWriter song(0, 480);
  // 9600 ticks are 20 beats, or 10 s at 120 a minute: 1,764,000 bytes of samples, well over the
  // 256 KB allowed below.
  song.add_track().program(0, 19).note(0, 60, 100, 0, 480 * 20);
  auto bytes = song.bytes();
  auto read = player::read_midi(bytes);
  ASSERT_TRUE(read.song);
  TempFolder folder;
  player::Playback playback;
  ASSERT_FALSE(playback.open(kTestSoundfont, bytes, read.song->length_seconds(),
                             (folder / "full.wav").string()));
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
  // again, and later tests in this process would stay bound by it.
  const rlimit small{256 * 1024, before.rlim_max};
  // By default SIGXFSZ ends the process when a write goes over the limit. Once ignored, the write
  // fails with an error instead, which is what the player must report.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is only kept here. Limit and signal handler are restored before anything is
  // asserted, because a failing ASSERT returns at once and would leave both in place for later
  // tests.
  auto failure = playback.render_to_file({});
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->problem, player::PlaybackProblem::AudioFile);
  EXPECT_NE(failure->message.find("failed (is the disk full?)"), std::string::npos)
      << failure->message;
}

TEST(Render, NamesInOtherScriptsAreShownInTheTerminalsCharacterSet) {
  TempFolder folder;
  const std::string name = "F\xC3\xBCr Elise \xE2\x80\x93 \xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF.mid";
  write_song(folder / name,
             simple_song(2, "Track 1"));  // a placeholder: the file name is the title
  struct Case {
    const char* locale;
    std::string says;
  } cases[] = {
      {"C.UTF-8", "Writing F\xC3\xBCr Elise \xE2\x80\x93 \xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF to "},
      {"C", "Writing F?r Elise ? ??? to "},
  };
  for (const auto& c : cases) {
    RunResult run =
        render(folder.path(), name, folder / "out.wav", {{"LC_ALL", c.locale}, {"LANG", c.locale}});
    EXPECT_EQ(run.exit_code, 0) << c.locale << ": " << run.err;
    // Only the start of the output is compared, since the path of the WAV follows it and differs
    // with each temporary folder.
    EXPECT_EQ(run.out.substr(0, c.says.size()), c.says) << c.locale;
  }
}

TEST(Render, NamesThatAreNoSongGetOneClearLine) {
  TempFolder folder;
  fs::create_directory(folder / "folder.mid");
  // The link leads to a device that never runs out of data. It must be refused by its type before
  // reading, or the player would not answer in time.
  fs::create_symlink("/dev/zero", folder / "zero.mid");
  // An empty `args` and two names both count as wrong usage, status 1. In the last case the
  // control bytes 1B and 07 must come out as question marks, so the message stays one plain line.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"NOSUCH.mid"}, 2, "File not found: NOSUCH.mid"},
      {{"FOLDER.mid"}, 2, "is a folder"},
      {{"ZERO.mid"}, 2, "not a regular file"},
      {{}, 1, "Usage: play SONG.mid"},
      {{"A.mid", "B.mid"}, 1, "Usage: play SONG.mid"},
      {{"\x1B]0;evil\x07.mid"}, 2, "File not found: ?]0;evil?.mid"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    // Calls run_program directly, because the number of arguments varies here. The WAV path
    // therefore has to be passed in the environment by hand.
    options.args = c.args;
    options.cwd = folder.path();
    options.env = {{"PICKTUNE_AUDIO_FILE", (folder / "out.wav").string()}};
    RunResult run = run_program(player_path(), options);
    ASSERT_TRUE(run.finished) << c.says;
    EXPECT_LT(run.took.count(), 3000) << c.says;
    EXPECT_EQ(run.exit_code, c.status) << c.says;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

TEST(Render, SoundfontAndAudioFileProblemsNameTheCauseAndWhatToDo) {
  TempFolder folder;
  write_song(folder / "song.mid", simple_song(2));
  std::ofstream(folder / "text.sf2") << "this is not a soundfont\n";
  // Taken before any run, as the reference for the check after the loop.
  const std::string song_bytes = read_file(folder / "song.mid").value();
  struct Case {
    const char* what;
    std::string soundfont;
    std::string wav;
    int status;
    const char* says;
  } cases[] = {
      {"missing soundfont", (folder / "none.sf2").string(), (folder / "a.wav").string(), 4,
       "PICKTUNE_SOUNDFONT"},
      {"not a soundfont", (folder / "text.sf2").string(), (folder / "a.wav").string(), 4,
       "cannot be loaded"},
      {"WAV in a missing folder", kTestSoundfont, (folder / "no" / "a.wav").string(), 5,
       "cannot be written"},
      {"WAV over the song", kTestSoundfont, (folder / "song.mid").string(), 5, "the song itself"},
  };
  for (const auto& c : cases) {
    // The soundfont is replaced through the environment. In the last case the song is named
    // SONG.mid and the WAV song.mid, so the player must recognise the same file under two
    // spellings.
    RunResult run = render(folder.path(), "SONG.mid", c.wav, {{"PICKTUNE_SOUNDFONT", c.soundfont}});
    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.exit_code, c.status) << c.what << ": " << run.err;
    EXPECT_NE(one_message(run.err).find(c.says), std::string::npos) << c.what << ": " << run.err;
  }
  // Checked after the loop because its last case aims the WAV at the song. A deleted song fails
  // too: an empty optional equals no string.
  EXPECT_EQ(read_file(folder / "song.mid"), song_bytes) << "the song was overwritten";
}

}  // namespace
}  // namespace picktune::test
