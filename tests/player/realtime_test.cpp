// The player in real time: heard through a private PulseAudio server, and
// driven by keys on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "e2e/harness.h"
#include "player/player_fixtures.h"

namespace picktune::player_test {
namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;

class RealTime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PulseServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "no private PulseAudio server: " << server_->why_not();
  }

  // The player on an 80 x 25 pseudo-terminal, playing `song` in the scratch folder.
  std::unique_ptr<e2e::PtySession> start_on_terminal(const std::string& song) {
    e2e::SessionOptions options;
    options.argv = {player_path(), song};
    options.working_dir = folder_.path();
    options.set_env = server_->client_env();
    options.set_env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
    options.unset_env = {"PICKTUNE_AUDIO_FILE"};
    return std::make_unique<e2e::PtySession>(options);
  }

  static PulseServer* server_;
  TempFolder folder_;
};

PulseServer* RealTime::server_ = nullptr;

TEST_F(RealTime, PlaysTheSongToTheEndAndItIsHeard) {
  write_song(folder_ / "tune.mid", simple_song(2));
  Recorder recorder(*server_, folder_ / "recording.raw");
  ASSERT_TRUE(recorder.wait_started(milliseconds(10000))) << "parec recorded nothing";
  RunOptions options;
  options.args = {"TUNE.mid"};
  options.cwd = folder_.path();
  options.env = server_->client_env();
  options.env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
  options.unset_env = {"PICKTUNE_AUDIO_FILE"};
  RunResult run = run_program(player_path(), options);
  std::string recording = recorder.stop();
  ASSERT_TRUE(run.finished) << "the player did not end by itself";
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "") << "library messages reached the screen";
  // One second of song, its release and the 2 s grace: it ends by itself.
  EXPECT_GE(run.took.count(), 2500);
  WavInfo heard = raw_stereo_info(recording);
  EXPECT_GT(heard.frames, 44100u);
  EXPECT_GT(heard.peak, 500) << "the recording is silent";
}

TEST_F(RealTime, ShowsItsRowAndPausesResumesAndStopsByKeys) {
  write_song(folder_ / "long tune.mid", simple_song(40, "Long Tune"));  // 20 s
  auto session = start_on_terminal("LONGTU~1.mid");
  const std::string stty_before = session->initial_stty();
  ASSERT_TRUE(session->wait_for_text(1, "Space pauses, Esc or Q stops."));
  ASSERT_TRUE(session->wait_for_text(2, "Long Tune"));
  ASSERT_TRUE(session->wait_for_text(2, "0:01 / 0:20 ["));
  EXPECT_EQ(session->row_text(3), "") << "the row must be rewritten in place";

  session->type(" ");
  ASSERT_TRUE(session->wait_for_text(2, "Paused"));
  const std::string paused_row = session->row_text(2);
  session->pump(milliseconds(1200));
  EXPECT_EQ(session->row_text(2), paused_row) << "the song's clock ran on while paused";

  session->type(" ");
  ASSERT_TRUE(session->wait_for(
      [&](const e2e::PtySession& s) {
        return s.row_text(2).find("Paused") == std::string::npos &&
               s.row_text(2) != paused_row.substr(0, paused_row.find(" Paused"));
      },
      "playing on after the pause"));

  session->type("\x1B");
  auto status = session->wait_exit(milliseconds(3000));
  ASSERT_TRUE(status) << "Esc did not stop the song";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(session->current_stty(), stty_before) << "the terminal was not put back";
}

TEST_F(RealTime, QCtrlCAndSigtermStopAtOnceAndPutTheTerminalBack) {
  write_song(folder_ / "tune.mid", simple_song(40));
  struct Case {
    const char* what;
    const char* keys;  // nullptr: SIGTERM
  } cases[] = {{"q", "q"}, {"Q", "Q"}, {"Ctrl-C", "\x03"}, {"SIGTERM", nullptr}};
  for (const auto& c : cases) {
    auto session = start_on_terminal("tune.mid");
    ASSERT_TRUE(session->wait_for_text(2, "0:00 / 0:20")) << c.what;
    if (c.keys != nullptr) {
      session->type(c.keys);
    } else {
      session->send_signal(SIGTERM);
    }
    auto status = session->wait_exit(milliseconds(3000));
    ASSERT_TRUE(status) << c.what << " did not stop the song";
    EXPECT_TRUE(status->exited) << c.what;
    EXPECT_EQ(status->code, 0) << c.what;
    EXPECT_EQ(session->current_stty(), session->initial_stty()) << c.what;
  }
}

TEST(PlayerFailure, OnATerminalTheLineWaitsForAKey) {
  TempFolder folder;
  e2e::SessionOptions options;
  options.argv = {player_path(), "NOSUCH.mid"};
  options.working_dir = folder.path();
  e2e::PtySession session(options);
  ASSERT_TRUE(session.wait_for_text(1, "File not found: NOSUCH.mid"));
  EXPECT_TRUE(session.pump(milliseconds(500))) << "it did not wait for a key";
  session.type("x");
  auto status = session.wait_exit(milliseconds(3000));
  ASSERT_TRUE(status) << "a key did not end the wait";
  EXPECT_EQ(status->code, 2);
  EXPECT_EQ(session.current_stty(), session.initial_stty());
}

TEST(PlayerFailure, WithoutAnAudioDeviceItSaysSoInItsOwnWords) {
  TempFolder folder;
  write_song(folder / "tune.mid", simple_song(2));
  std::ofstream(folder / "asound.conf") << "\n";
  RunOptions options;
  options.args = {"TUNE.mid"};
  options.cwd = folder.path();
  options.env = {{"PULSE_SERVER", "unix:" + (folder / "no-server").string()},
                 {"ALSA_CONFIG_PATH", (folder / "asound.conf").string()},
                 {"PICKTUNE_SOUNDFONT", kTestSoundfont}};
  options.unset_env = {"PICKTUNE_AUDIO_FILE"};
  RunResult run = run_program(player_path(), options);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 5);
  // Broken at a blank to fit 80 columns.
  EXPECT_EQ(run.err,
            "No audio device can be opened (tried PulseAudio and ALSA): check the sound\n"
            "settings, or set PICKTUNE_AUDIO_FILE=song.wav to write the song to a file.\n");
}

}  // namespace
}  // namespace picktune::player_test
