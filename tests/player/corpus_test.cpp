// SPDX-License-Identifier: MIT
// Real MIDI files that nobody on the project wrote: the music of two games,
// from the Debian packages the test set-up unpacks into the build tree
// (fetch_corpus.sh). Each is rendered by the player and by the fluidsynth
// command with the same settings: the player's WAV must be the command's,
// sample for sample, up to the end of the sound, and must end within half a
// second of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

namespace fs = std::filesystem;

// The files, varied: ticks per beat from 96 to 480, from 3 to 17 tracks,
// tempo changes (many in some), system exclusive events, lyric events, and
// a song without any tempo event.
constexpr const char* kOpenMsx = "usr/share/games/openttd/baseset/openmsx/";
constexpr const char* kBlupi = "usr/share/planetblupi/music/";
const std::vector<std::string> kCorpus = {
    std::string(kOpenMsx) + "be_sharp_bw_redfarn.mid",  // 18 tempo changes
    std::string(kOpenMsx) + "midnight_snow_run.mid",    // 65 tempo changes
    std::string(kOpenMsx) + "busy_schedule.mid",        // 17 tracks, 96 ticks a beat
    std::string(kOpenMsx) + "chemistry_lab.mid",        // system exclusive
    std::string(kOpenMsx) + "city_blues_redfarn.mid",   // lyric events
    std::string(kOpenMsx) + "moo_redfarn.mid",          // 3 tracks
    std::string(kOpenMsx) + "ttsong_iii_imuh3.mid",     // no tempo event
    std::string(kOpenMsx) + "harp_harmony.mid",         // harp: long releases
    std::string(kOpenMsx) + "ultimate_run.mid",
    std::string(kBlupi) + "music004.mid",  // ten minutes, 192 ticks a beat
};

// The output stays below -60 dBFS after the end of the sound.
constexpr int kInaudible = 33;
constexpr double kMaxTailSeconds = 0.5;

fs::path corpus_folder() {
  const char* build = std::getenv("PICKTUNE_BUILD_DIR");
  return fs::path(build != nullptr ? build : ".") / "corpus";
}

// The samples of a 16-bit WAV file and the frame after the last audible one.
struct Samples {
  std::string file;
  WavInfo info;
  std::uint64_t sound_end = 0;
};

std::optional<Samples> samples_of(const fs::path& wav) {
  auto file = read_file(wav);
  auto info = read_wav(wav);
  if (!file || !info) return std::nullopt;
  Samples s{std::move(*file), *info, 0};
  const std::size_t frame_bytes = 2 * static_cast<std::size_t>(s.info.channels);
  for (std::uint64_t frame = s.info.frames; frame > 0; --frame) {
    const std::size_t at = s.info.data_at + (frame - 1) * frame_bytes;
    bool audible = false;
    for (std::size_t i = 0; i < frame_bytes; i += 2) {
      auto sample =
          static_cast<std::int16_t>(static_cast<unsigned char>(s.file[at + i]) |
                                    (static_cast<unsigned char>(s.file[at + i + 1]) << 8));
      audible = audible || std::abs(sample) > kInaudible;
    }
    if (audible) {
      s.sound_end = frame;
      break;
    }
  }
  return s;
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

  // The player's WAV of the song, or a failed assertion.
  std::optional<Samples> render_by_player(const fs::path& wav) {
    fs::copy_file(song_, folder_ / "song.mid");
    RunOptions options;
    options.args = {"song.mid"};
    options.cwd = folder_.path();
    options.env = {{"PICKTUNE_AUDIO_FILE", wav.string()}, {"PICKTUNE_SOUNDFONT", kTestSoundfont}};
    options.timeout = std::chrono::milliseconds(240'000);
    RunResult run = run_program(player_path(), options);
    EXPECT_TRUE(run.finished) << "still rendering after " << run.took.count() << " ms";
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return samples_of(wav);
  }

  fs::path song_;
  TempFolder folder_;
};

TEST_P(CorpusSong, PlaysAsTheFluidsynthCommandUpToTheEndOfTheSound) {
  if (::access("/usr/bin/fluidsynth", X_OK) != 0) {
    GTEST_SKIP() << "the fluidsynth command is not installed (scripts/deps.sh test installs it)";
  }
  auto ours = render_by_player(folder_ / "ours.wav");
  RunOptions options;
  options.args = {"-ni", "-F", (folder_ / "theirs.wav").string(), kTestSoundfont, song_.string()};
  options.timeout = std::chrono::milliseconds(240'000);
  RunResult run = run_program("/usr/bin/fluidsynth", options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto theirs = samples_of(folder_ / "theirs.wav");
  ASSERT_TRUE(ours && theirs) << "a WAV file is not readable";
  ASSERT_GT(theirs->sound_end, 0u) << "silent";
  ASSERT_GE(ours->info.frames, theirs->sound_end) << "the player's WAV ends inside the sound";
  const std::size_t bytes = theirs->sound_end * 4;
  EXPECT_TRUE(
      ours->file.compare(ours->info.data_at, bytes, theirs->file, theirs->info.data_at, bytes) == 0)
      << "the samples differ before the end of the sound";
}

TEST_P(CorpusSong, EndsWithinHalfASecondOfTheEndOfTheSound) {
  auto ours = render_by_player(folder_ / "ours.wav");
  ASSERT_TRUE(ours) << "the WAV file is not readable";
  ASSERT_GT(ours->sound_end, 0u) << "silent";
  const double tail_s = static_cast<double>(ours->info.frames - ours->sound_end) / ours->info.rate;
  EXPECT_LE(tail_s, kMaxTailSeconds) << "the WAV goes on " << tail_s << " s after the sound";
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : fs::path(info.param).stem().string()) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealFiles, CorpusSong, ::testing::ValuesIn(kCorpus), test_name);

}  // namespace
}  // namespace picktune::test
