// SPDX-License-Identifier: MIT
// The soundfont heard through a private JACK server: the player's ports
// connected to the system's playback ports, the server named either way.
// In the JACK test program, whose servers run one at a time.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/harness.h"
#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

using std::chrono::milliseconds;

TEST(Jack, PlaysThroughAJackServerWithItsPortsConnected) {
  JackServer server;
  if (!server.running()) GTEST_SKIP() << "no private JACK server: " << server.why_not();
  TempFolder folder;
  write_song(folder / "tune.mid", simple_song(6));  // 3 s
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
  } cases[] = {
      {"the server by JACK_DEFAULT_SERVER", {{"JACK_DEFAULT_SERVER", server.name()}}},
      {"the server as the device", {{"PICKTUNE_AUDIO_DEVICE", server.name()}}},
  };
  for (const auto& c : cases) {
    e2e::SessionOptions options;
    options.argv = {player_path(), "TUNE.mid"};
    options.working_dir = folder.path();
    options.set_env = c.env;
    options.set_env.insert(options.set_env.end(), {{"PICKTUNE_AUDIO_DRIVER", "jack"},
                                                   {"JACK_NO_START_SERVER", "1"},
                                                   {"PICKTUNE_SOUNDFONT", kTestSoundfont}});
    options.unset_env = {"PICKTUNE_AUDIO_FILE", "PICKTUNE_AUDIO_DEVICE", "JACK_DEFAULT_SERVER"};
    for (const auto& [name, value] : c.env) {
      std::erase(options.unset_env, name);
    }
    e2e::PtySession session(options);
    ASSERT_TRUE(session.wait_for_text(2, "0:01 / 0:03")) << c.what;
    const std::string ports = server.connections();
    EXPECT_NE(ports.find("picktune:left\n   system:playback_1"), std::string::npos)
        << c.what << ":\n"
        << ports;
    EXPECT_NE(ports.find("picktune:right\n   system:playback_2"), std::string::npos)
        << c.what << ":\n"
        << ports;
    auto status = session.wait_exit(milliseconds(8000));
    ASSERT_TRUE(status) << c.what << ": the song did not end";
    EXPECT_EQ(status->code, 0) << c.what;
  }
}

}  // namespace
}  // namespace picktune::test
