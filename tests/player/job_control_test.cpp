// SPDX-License-Identifier: MIT
// A song playing from the menu while the menu is stopped and continued under
// a shell's job control (the menu in its own process group in the
// foreground, not a session leader): the player stops with it, silent, and
// goes on where it was once the menu goes on. Heard through a private
// PulseAudio server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "e2e/harness.h"
#include "e2e/menu_session.h"
#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

using std::chrono::milliseconds;

// The first child of process `pid`, or 0.
pid_t first_child(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  file >> child;
  return child;
}

// What a recording of the song holds: the time from its first to its last
// sound, and the longest silence in between.
struct Heard {
  double sounding_s = 0;
  double longest_silence_s = 0;
};

Heard heard_in(const std::string& recording) {
  constexpr int kAudible = 300;
  constexpr double kRate = 44100;
  const std::size_t frames = recording.size() / 4;
  auto loud = [&](std::size_t frame) {
    for (std::size_t channel = 0; channel < 2; ++channel) {
      std::int16_t sample = 0;
      std::memcpy(&sample, recording.data() + frame * 4 + channel * 2, 2);
      if (std::abs(static_cast<int>(sample)) > kAudible) return true;
    }
    return false;
  };
  std::size_t first = frames, last = 0, quiet = 0, longest = 0;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    if (!loud(frame)) {
      ++quiet;
      continue;
    }
    if (first == frames) first = frame;
    if (last != 0) longest = std::max(longest, quiet);
    last = frame;
    quiet = 0;
  }
  Heard heard;
  if (first < last) heard.sounding_s = static_cast<double>(last - first) / kRate;
  heard.longest_silence_s = static_cast<double>(longest) / kRate;
  return heard;
}

// Reads the menu's output until `ready` holds; the processes' states change
// without output, so they are looked at every few milliseconds.
::testing::AssertionResult until(e2e::PtySession& menu, const std::function<bool()>& ready,
                                 std::string_view what,
                                 milliseconds timeout = e2e::kDefaultTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "never " << what << "\n" << menu.dump();
    }
    menu.pump(milliseconds(10));
  }
  return ::testing::AssertionSuccess();
}

TEST(JobControl, AStoppedMenuStopsItsSongSilentlyAndItGoesOnWhereItWas) {
  PulseServer server;
  if (!server.running()) GTEST_SKIP() << "no private PulseAudio server: " << server.why_not();
  e2e::ScratchDir folder;
  write_song(folder.path() / "tune.mid", simple_song(16));  // 8 s
  Recorder recorder(server, folder.path() / "recording.raw");
  ASSERT_TRUE(recorder.wait_started(milliseconds(10000))) << "parec recorded nothing";

  e2e::SessionOptions options = e2e::menu_in(folder);
  options.argv = {"/bin/bash", "-c",
                  "set -m; '" + e2e::build_path("picktune") +
                      "'; echo STOPPED-SHELL; read -r line; fg; echo ENDED-SHELL"};
  options.set_env = server.client_env();
  options.set_env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
  options.unset_env.push_back("PICKTUNE_AUDIO_FILE");
  e2e::PtySession menu(options);
  ASSERT_TRUE(menu.wait_for_text(6, e2e::kQuestion));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for_text(3, "# of Songs on Disk 1"));
  ASSERT_TRUE(menu.wait_for(
      [](const e2e::PtySession& s) { return s.cursor().row == 25 && s.cursor().visible; },
      "the request field"));
  menu.type("tune\r");
  ASSERT_TRUE(menu.wait_for_text("0:01 / 0:08"));
  const pid_t job = menu.foreground_group();
  const pid_t player = first_child(job);
  ASSERT_GT(player, 0);

  // The menu stopped: the shell goes on, the player stands stopped. Now and
  // then a stop is followed at once by a continue from elsewhere; a user
  // would press the key again, and so does this.
  const auto both_stopped = [&] {
    return process_state(job) == 'T' && process_state(player) == 'T' &&
           menu.screen_text().find("STOPPED-SHELL") != std::string::npos;
  };
  bool stopped = false;
  for (int attempt = 0; attempt < 20 && !stopped; ++attempt) {
    ::kill(-job, SIGTSTP);
    stopped = until(menu, both_stopped, "stopped", milliseconds(500));
  }
  ASSERT_TRUE(stopped) << "the menu and the player never stood stopped\n" << menu.dump();
  menu.pump(milliseconds(1000));
  EXPECT_EQ(process_state(player), 'T');
  EXPECT_EQ(first_child(job), player) << "the song ended while the menu was stopped";

  // fg: both go on, and the song plays to its end before the next pass.
  menu.type("\n");
  ASSERT_TRUE(until(
      menu, [&] { return process_state(job) != 'T' && process_state(player) != 'T'; },
      "the menu and the player going on"));
  ASSERT_TRUE(menu.wait_for_text(6, e2e::kQuestion, milliseconds(20000)));
  const Heard heard = heard_in(recorder.stop());
  EXPECT_GE(heard.longest_silence_s, 0.8) << "the song sounded on while stopped";
  EXPECT_GE(heard.sounding_s - heard.longest_silence_s, 7.0)
      << "the song did not go on where it was";
  menu.type("\r");
  ASSERT_TRUE(menu.wait_for_text("ENDED-SHELL"));
}

// A continue that comes while the player prepares its stop (its sound being
// paused) ends the stop: the player does not stop after it, which would
// leave it stopped with no one to continue it.
TEST(JobControl, AContinueRightAfterAStopLeavesThePlayerPlaying) {
  PulseServer server;
  if (!server.running()) GTEST_SKIP() << "no private PulseAudio server: " << server.why_not();
  e2e::ScratchDir folder;
  write_song(folder.path() / "tune.mid", simple_song(8));  // 4 s
  e2e::SessionOptions options;
  options.argv = {player_path(), "tune.mid"};
  options.working_dir = folder.path();
  options.set_env = server.client_env();
  options.set_env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
  options.unset_env = {"PICKTUNE_AUDIO_FILE"};
  e2e::PtySession player(options);
  ASSERT_TRUE(player.wait_for_text(2, "0:00 / 0:04"));
  const timespec between{0, 5'000'000L};
  for (int round = 0; round < 5; ++round) {
    ::kill(player.pid(), SIGTSTP);
    ::nanosleep(&between, nullptr);
    ::kill(player.pid(), SIGCONT);
    player.pump(milliseconds(300));
    ASSERT_NE(process_state(player.pid()), 'T') << "round " << round;
  }
  const auto status = player.wait_exit(milliseconds(20000));
  ASSERT_TRUE(status) << "the song did not play to its end";
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace picktune::test
