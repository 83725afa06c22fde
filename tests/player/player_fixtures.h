// SPDX-License-Identifier: MIT
// What the player's tests share: the built player, running it as a child
// with its output captured and a deadline, reading back the WAV files it
// writes, and a private PulseAudio server with a null sink for real-time
// playback.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi_writer.h"

namespace picktune::test {

// $PICKTUNE_BUILD_DIR/libexec/picktune/play: the player as the menu's PLAY.
std::string player_path();
// $PICKTUNE_BUILD_DIR/picktune-play: the same program as a command.
std::string play_command_path();
// $PICKTUNE_SOURCE_DIR/songs.
std::filesystem::path demo_songs_folder();
// The soundfont the tests render with.
inline constexpr const char* kTestSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct RunResult {
  bool finished = false;  // ended before the deadline (else it was killed)
  int exit_code = -1;     // when it exited normally
  int signal = 0;         // when a signal ended it
  std::string out;
  std::string err;
  std::chrono::milliseconds took{0};
};

struct RunOptions {
  std::vector<std::string> args;                         // after the program name
  std::vector<std::pair<std::string, std::string>> env;  // set over the inherited ones
  std::vector<std::string> unset_env;
  std::filesystem::path cwd;
  std::chrono::milliseconds timeout{20000};
};

// A failure message as the player prints it, rows of at most 80 columns
// broken at blanks, joined back into its one line; "" when a row is too wide
// or the message does not end its last row.
std::string one_message(const std::string& err);

// Runs `program` with standard input from /dev/null.
RunResult run_program(const std::string& program, const RunOptions& options);

// The player rendering song `name` of `folder` to the WAV file `wav`, with
// `env` set and the test soundfont unless `env` names another.
RunResult render(const std::filesystem::path& folder, const std::string& name,
                 const std::filesystem::path& wav,
                 std::vector<std::pair<std::string, std::string>> env = {});

// What a 16-bit PCM WAV file holds.
struct WavInfo {
  int channels = 0;
  int rate = 0;
  std::uint64_t frames = 0;
  int peak = 0;               // largest sample magnitude
  double last_audible_s = 0;  // the last sample louder than the dither
  double last_loud_s = 0;     // the last sample above -60 dBFS, where the player ends
  std::size_t data_at = 0;    // where the samples start in the file
  double seconds() const { return rate > 0 ? static_cast<double>(frames) / rate : 0; }
};
std::optional<WavInfo> read_wav(const std::filesystem::path& path);
// The interleaved samples of a 16-bit PCM WAV file (empty when it is none).
std::vector<std::int16_t> wav_samples(const std::filesystem::path& path);
// The same for raw 16-bit stereo samples at 44100 Hz (a recording).
WavInfo raw_stereo_info(const std::string& bytes);

// The whole of a file, or nullopt.
std::optional<std::string> read_file(const std::filesystem::path& path);
// Writes a song built with the writer.
void write_song(const std::filesystem::path& path, const midi::SongWriter& song);
// A type 0 song of `beats` quarter notes of piano at 120 beats a minute.
midi::SongWriter simple_song(int beats, const char* title = "Test tune");

// A temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A private PulseAudio server with one null sink, in its own runtime folder.
class PulseServer {
 public:
  // Starts the server and waits until it answers; check `running()` and
  // `why_not()` afterwards.
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool running() const { return pid_ > 0 && ready_; }
  const std::string& why_not() const { return why_not_; }
  // The variables a client needs to reach this server (and only it).
  std::vector<std::pair<std::string, std::string>> client_env() const;
  // The monitor source of the null sink, for recording what is played.
  static constexpr const char* kMonitor = "picktune_test.monitor";

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string why_not_;
};

// A private JACK server on the dummy backend (no sound card), under a name
// of its own, with its home in a folder of its own.
class JackServer {
 public:
  // Starts jackd and waits (at most 10 s) until its playback ports are there;
  // check `running()` and `why_not()` afterwards.
  JackServer();
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  bool running() const { return pid_ > 0 && ready_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& name() const { return name_; }
  // The ports and their connections, as `jack_lsp -c` lists them.
  std::string connections() const;
  // The variables a client needs to reach this server (and only it).
  std::vector<std::pair<std::string, std::string>> client_env() const;

 private:
  TempFolder folder_;
  std::string name_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string why_not_;
};

// A program running beside the test, its output (both streams) going to a
// file; ended (SIGTERM, then SIGKILL after 3 s) when the object goes.
class BackgroundProgram {
 public:
  BackgroundProgram(std::vector<std::string> argv,
                    const std::vector<std::pair<std::string, std::string>>& env);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  // What it has written so far.
  std::string output() const;
  // True while it runs.
  bool running();

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
};

// Records the null sink's monitor with parec into a file until stopped.
class Recorder {
 public:
  Recorder(const PulseServer& server, const std::filesystem::path& file);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  // Waits until samples arrive (the recorder is connected); false at the deadline.
  bool wait_started(std::chrono::milliseconds timeout);
  // Stops recording and returns what was recorded.
  std::string stop();

 private:
  std::filesystem::path file_;
  pid_t pid_ = -1;
};

// A test suite whose tests share one private PulseAudio server; each test
// is skipped where the server could not start.
class WithPulseServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PulseServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "no private PulseAudio server: " << server_->why_not();
  }

  static inline PulseServer* server_ = nullptr;
};

}  // namespace picktune::test
