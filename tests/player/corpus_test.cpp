// SPDX-License-Identifier: MIT
// Real MIDI files that nobody on the project wrote: the music of games,
// documentation examples and tutorials, from the Debian packages the test
// set-up unpacks into the build tree (fetch_corpus.sh). Each is rendered by
// the player and by the fluidsynth command with the same settings: the
// player's WAV must be the command's, sample for sample, as far as both go;
// it must end within half a second of its last sample above -60 dBFS, and
// what the command plays after the player's end must stay inaudible.
//
// A handful of varied files run with every test run; `make corpus` runs
// every file of every package (CorpusAll) and prints the figures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

namespace fs = std::filesystem;

// The handful, varied: ticks per beat from 96 to 480, from 1 to 17 tracks,
// tempo changes (many in some), system exclusive events, lyric events, a
// song without any tempo event, songs that fade their channels out and
// still strike notes there, a ".midi" and a compressed file.
constexpr const char* kOpenMsx = "openttd-openmsx/usr/share/games/openttd/baseset/openmsx/";
const std::vector<std::string> kHandful = {
    std::string(kOpenMsx) + "midnight_snow_run.mid",   // 65 tempo changes
    std::string(kOpenMsx) + "busy_schedule.mid",       // 17 tracks, 96 ticks a beat
    std::string(kOpenMsx) + "chemistry_lab.mid",       // system exclusive
    std::string(kOpenMsx) + "city_blues_redfarn.mid",  // lyric events
    std::string(kOpenMsx) + "ttsong_iii_imuh3.mid",    // no tempo event
    std::string(kOpenMsx) + "harp_harmony.mid",        // harp: long releases
    std::string(kOpenMsx) + "linns_basket.mid",        // notes under a fade-out
    std::string(kOpenMsx) + "relax_song.mid",          // a hi-hat under a fade-out
    "planetblupi-music-midi/usr/share/planetblupi/music/music004.mid",  // ten minutes
    "playmidi/usr/share/doc/playmidi/examples/jazz.mid",                // was compressed
    "pianobooster/usr/share/doc/pianobooster/courses/BeginnerCourse/02-ChordOfCMajor.mid",
    "solfege/usr/share/solfege/exercises/standard/lesson-files/share/fanfare.midi",
    "ardour-data/usr/share/ardour7/media/click.mid",  // two seconds
    "chuck-data/usr/share/doc/chuck-data/examples/midi/bwv772.mid",
};

// Above this a 16-bit sample is audible: -60 dBFS.
constexpr int kInaudible = 33;
constexpr double kMaxTailSeconds = 0.5;
// What the fluidsynth command plays after the player's end stays below
// -54 dBFS: the player ends where the sound has fallen silent.
constexpr int kNothingCutAbove = 2 * kInaudible;

fs::path corpus_folder() {
  const char* build = std::getenv("PICKTUNE_BUILD_DIR");
  return fs::path(build != nullptr ? build : ".") / "corpus";
}

// A 16-bit stereo WAV file's samples and the frame after the last audible one.
struct Samples {
  std::vector<std::int16_t> samples;
  int rate = 44100;
  std::uint64_t frames = 0;
  std::uint64_t sound_end = 0;
};

std::optional<Samples> samples_of(const fs::path& wav) {
  auto info = read_wav(wav);
  if (!info || info->channels != 2) return std::nullopt;
  Samples s{wav_samples(wav), info->rate, info->frames, 0};
  for (std::size_t i = s.samples.size(); i > 0; --i) {
    if (std::abs(s.samples[i - 1]) > kInaudible) {
      s.sound_end = (i - 1) / 2 + 1;
      break;
    }
  }
  return s;
}

// What one file came to.
struct Outcome {
  std::string file;
  std::string failure;  // empty when it passed
  bool played = false;
  bool compared = false;  // the fluidsynth command rendered it too
  double tail_s = 0;      // the player's WAV after its sound
};

bool have_fluidsynth() { return ::access("/usr/bin/fluidsynth", X_OK) == 0; }

// Renders `song` by the player (and by the fluidsynth command when
// `compare`) in `folder` and checks the three rules.
Outcome check_song(const fs::path& song, const fs::path& folder, bool compare) {
  Outcome out;
  out.file = song.string();
  fs::copy_file(song, folder / "song.mid");
  RunOptions options;
  options.args = {"song.mid"};
  options.cwd = folder;
  options.env = {{"PICKTUNE_AUDIO_FILE", (folder / "ours.wav").string()},
                 {"PICKTUNE_SOUNDFONT", kTestSoundfont}};
  options.timeout = std::chrono::milliseconds(240'000);
  RunResult run = run_program(player_path(), options);
  if (!run.finished || run.exit_code != 0 || !run.err.empty()) {
    out.failure = "the player failed (" + std::to_string(run.exit_code) + "): " + run.err;
    return out;
  }
  // A file without notes (a controller's preset, an empty pattern) is
  // silent, and over at once.
  auto ours = samples_of(folder / "ours.wav");
  if (!ours) {
    out.failure = "the player's WAV is unreadable";
    return out;
  }
  out.played = true;
  out.tail_s = static_cast<double>(ours->frames - ours->sound_end) / ours->rate;
  if (out.tail_s > kMaxTailSeconds) {
    out.failure = "the WAV goes on " + std::to_string(out.tail_s) + " s after the sound";
  }
  if (!compare) return out;
  options.args = {"-ni", "-F", (folder / "theirs.wav").string(), kTestSoundfont, song.string()};
  options.env.clear();
  run = run_program("/usr/bin/fluidsynth", options);
  auto theirs = samples_of(folder / "theirs.wav");
  if (run.exit_code != 0 || !theirs) {
    out.failure += " the fluidsynth command does not play it";
    return out;
  }
  out.compared = true;
  const std::size_t common = std::min(ours->samples.size(), theirs->samples.size());
  if (!std::equal(ours->samples.begin(), ours->samples.begin() + common, theirs->samples.begin())) {
    out.failure += " the samples differ from the fluidsynth command's";
  }
  int after = 0;
  for (std::size_t i = common; i < theirs->samples.size(); ++i) {
    after = std::max<int>(after, std::abs(theirs->samples[i]));
  }
  if (after > kNothingCutAbove) {
    out.failure += " the player ends before a sound (" + std::to_string(after) + ") of the command";
  }
  return out;
}

class CorpusSong : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    song_ = corpus_folder() / "unpacked" / GetParam();
    if (!fs::exists(song_)) {
      auto why = read_file(corpus_folder() / "skipped");
      GTEST_SKIP() << (why ? *why : "the corpus was not brought in (fetch_corpus.sh)");
    }
  }
  fs::path song_;
  TempFolder folder_;
};

TEST_P(CorpusSong, PlaysAsTheFluidsynthCommandAndEndsWithinHalfASecondOfItsSound) {
  if (!have_fluidsynth()) {
    GTEST_SKIP() << "the fluidsynth command is not installed (scripts/deps.sh test installs it)";
  }
  const Outcome outcome = check_song(song_, folder_.path(), true);
  EXPECT_EQ(outcome.failure, "");
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : fs::path(info.param).stem().string()) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealFiles, CorpusSong, ::testing::ValuesIn(kHandful), test_name);

// Every MIDI file of every package brought in, a few at a time; then the
// figures: files, packages, how many end within half a second, the worst.
TEST(CorpusAll, EveryFileOfEveryPackage) {
  const fs::path unpacked = corpus_folder() / "unpacked";
  if (auto why = read_file(corpus_folder() / "skipped")) GTEST_SKIP() << *why;
  std::vector<fs::path> songs;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(unpacked, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string extension = it->path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (it->is_regular_file() && (extension == ".mid" || extension == ".midi" ||
                                  extension == ".kar" || extension == ".rmi")) {
      songs.push_back(it->path());
    }
  }
  if (songs.empty()) GTEST_SKIP() << "the corpus was not brought in (fetch_corpus.sh DEST all)";
  std::sort(songs.begin(), songs.end());
  const bool compare = have_fluidsynth();
  std::vector<Outcome> outcomes(songs.size());
  std::atomic<std::size_t> next{0};
  const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < songs.size();) {
        TempFolder folder;
        outcomes[i] = check_song(songs[i], folder.path(), compare);
        outcomes[i].file = fs::relative(songs[i], unpacked).string();
      }
    });
  }
  for (auto& thread : pool) thread.join();

  std::map<std::string, int> packages;
  int within = 0, compared = 0;
  const Outcome* worst = nullptr;
  for (const Outcome& outcome : outcomes) {
    ++packages[outcome.file.substr(0, outcome.file.find('/'))];
    EXPECT_EQ(outcome.failure, "") << outcome.file;
    if (!outcome.played) continue;
    compared += outcome.compared;
    within += outcome.tail_s <= kMaxTailSeconds;
    if (worst == nullptr || outcome.tail_s > worst->tail_s) worst = &outcome;
  }
  std::printf(
      "corpus: %zu files from %zu packages; %d compared with the fluidsynth command; "
      "%d end within %.1f s of their sound; the worst %.3f s after it (%s)\n",
      outcomes.size(), packages.size(), compared, within, kMaxTailSeconds,
      worst != nullptr ? worst->tail_s : 0.0, worst != nullptr ? worst->file.c_str() : "-");
}

}  // namespace
}  // namespace picktune::test
