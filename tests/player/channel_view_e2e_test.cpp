// SPDX-License-Identifier: MIT
// The channel view and the key help on a real pseudo-terminal, the song
// heard through a private PulseAudio server: the names, the bars moving, a
// mute shown, the help, and the terminal as it was once the player ends;
// and a held note released by a change of key or a mute, heard falling silent.
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

using std::chrono::milliseconds;

// Piano, bass and drums, a beat each half second, for 20 s.
midi::SongWriter band_song() {
  // With 480 ticks to the beat and 120 beats a minute, 480 ticks last half a second. Channels
  // count from 0 here and from 1 on the screen, so 0, 1 and 9 are shown as 1, 2 and 10.
  midi::SongWriter song(0, 480);
  auto& track = song.add_track().name("Band").tempo_bpm(120).program(0, 0).program(1, 33);
  track.control(1, 7, 64);
  for (std::uint32_t beat = 0; beat < 40; ++beat) {
    // The piano note lasts 200 of the beat's 480 ticks, about 0.2 s, and the gap after it gives
    // its bar time to fall.
    track.note(0, 60 + static_cast<int>(beat % 5), 110, beat * 480, 200);
    track.note(1, 40, 110, beat * 480, 470);
    track.note(9, 36, 100, beat * 480, 100);
  }
  // 40 * 480 ticks are 20 s, the "0:20" the tests wait for in the status row. The last bass note
  // ends 10 ticks earlier.
  track.end_at(40 * 480);
  return song;
}

// Starts the player on a pseudo-terminal with the fixture's sound server. The fixture outlives the
// test body, so the song's folder is still there while a session runs.
class InstrumentOnATerminal : public WithPulseServer {
 protected:
  void SetUp() override {
    WithPulseServer::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked again here
    // before going on.
    if (IsSkipped()) return;
    write_song(folder_ / "band.mid", band_song());
  }
  std::unique_ptr<e2e::PtySession> start(const std::string& locale) {
    e2e::SessionOptions options;
    options.argv = {player_path(), "band.mid"};
    options.working_dir = folder_.path();
    options.locale = locale;
    // This assignment replaces the whole list, so the soundfont has to be added after it.
    options.set_env = server_->client_env();
    options.set_env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
    options.unset_env = {"PICKTUNE_AUDIO_FILE", "PICKTUNE_MIDI_OUT"};
    return std::make_unique<e2e::PtySession>(options);
  }
  // The bar of channel `channel` (1-16) as its row shows it, between "[" and "]".
  static std::string bar_of(const e2e::PtySession& s, int channel) {
    // Row 3 holds the headings, so channel 1 is on row 4 and channel 10 on row 13. A row without
    // both brackets gives an empty string; "[## ]" gives "## ", spaces kept.
    const std::string row = s.row_text(3 + channel, true);
    const std::size_t open = row.find('['), close = row.rfind(']');
    return open == std::string::npos || close == std::string::npos
               ? ""
               : row.substr(open + 1, close - open - 1);
  }

  TempFolder folder_;
};

TEST_F(InstrumentOnATerminal, ShowsTheChannelsWithMovingBarsAndAMuteAndGoesBackToThePlainRows) {
  auto session = start("C.UTF-8");
  // Both rows must be up before the first key is typed, so that the player is known to be running.
  ASSERT_TRUE(session->wait_for_text(1, "? or H: every key."));
  ASSERT_TRUE(session->wait_for_text(2, "0:00 / 0:20"));
  session->type("c");
  ASSERT_TRUE(session->wait_for_text(3, " Ch  Program"));
  ASSERT_TRUE(session->wait_for_text(4, " > 1 Acoustic Grand Piano"));
  ASSERT_TRUE(session->wait_for_text(5, "   2 Electric Bass (finger)"));
  ASSERT_TRUE(session->wait_for_text(13, "  10 Standard Kit"));
  EXPECT_EQ(session->row_text(6).substr(0, 5), "   3 ") << "a channel with no music has no name";
  // The piano's bar rises with each note and falls between them.
  std::set<std::string> piano_bars;
  ASSERT_TRUE(session->wait_for(
      [&](const e2e::PtySession& s) {
        // Each look at the screen adds the bar's present content to the set, which keeps distinct
        // ones only. Three of them show more than a bar switching between two states.
        piano_bars.insert(bar_of(s, 1));
        return piano_bars.size() >= 3;
      },
      "the piano's bar moving"));
  ASSERT_TRUE(session->wait_for(
      [&](const e2e::PtySession& s) { return bar_of(s, 1).find("\u2588") != std::string::npos; },
      "a bar of block characters"));

  session->type("\t");  // channel 2
  ASSERT_TRUE(session->wait_for_text(5, " > 2 Electric Bass"));
  session->type("m");
  // The word and the empty bar must be seen in the same look, as the bar may take longer to change
  // than the word.
  ASSERT_TRUE(session->wait_for(
      [&](const e2e::PtySession& s) {
        return s.row_text(5).ends_with("Muted") &&
               bar_of(s, 2).find_first_not_of(' ') == std::string::npos;
      },
      "channel 2 muted, its bar empty"));
  // Channel 2 is still selected and muted, so its row has to go from "Muted" to "Solo".
  session->type("s");
  ASSERT_TRUE(session->wait_for_text(5, "Solo"));
  ASSERT_TRUE(
      session->wait_for([&](const e2e::PtySession& s) { return s.row_text(4).ends_with("] -"); },
                        "channel 1 not heard beside the solo"));
  // A row ending in the bar's own bracket has neither "Muted" nor "Solo" after it.
  session->type("u");
  ASSERT_TRUE(
      session->wait_for([&](const e2e::PtySession& s) { return s.row_text(5).ends_with("]"); },
                        "every channel heard again"));

  session->type("c");
  ASSERT_TRUE(session->wait_for(
      [](const e2e::PtySession& s) {
        // The headings and sixteen channels fill rows 3 to 19; row 20 is the one below them.
        for (int row = 3; row <= 20; ++row) {
          if (!s.row_text(row).empty()) return false;
        }
        return true;
      },
      "the view gone, its rows blank"));
  EXPECT_NE(session->row_text(2).find("0:"), std::string::npos) << "the status row stays";
  session->type("q");
  auto status = session->wait_exit(milliseconds(3000));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  // The terminal settings are compared after the exit, when the player can no longer change them.
  EXPECT_EQ(session->current_stty(), session->initial_stty());
}

TEST_F(InstrumentOnATerminal, TheKeyHelpListsEveryKeyAndTheViewDrawsInAsciiWithoutUtf8) {
  // The "C" locale is what makes the bars come out as '#' in place of the block character.
  auto session = start("C");
  ASSERT_TRUE(session->wait_for_text(2, "0:00 / 0:20"));
  session->type("?");
  ASSERT_TRUE(session->wait_for_text(3, " Keys"));
  const std::string picture = session->screen_text();
  for (const char* key : {"Space", "Esc, Q, Ctrl-C", "Left, Right", "Down, Up", "+ -", "< >", "[ ]",
                          "Tab, Shift-Tab", "mute", "solo", "loop", "this help"}) {
    EXPECT_NE(picture.find(key), std::string::npos) << key << " missing from\n" << picture;
  }
  session->type("c");  // the channel view in place of the help
  ASSERT_TRUE(session->wait_for_text(3, " Ch  Program"));
  ASSERT_TRUE(session->wait_for(
      [&](const e2e::PtySession& s) { return bar_of(s, 1).find('#') != std::string::npos; },
      "a bar of '#'"));
  session->type("h");
  ASSERT_TRUE(session->wait_for_text(3, " Keys"));
  // The same key that opened the help closes it.
  session->type("h");
  ASSERT_TRUE(session->wait_for(
      [](const e2e::PtySession& s) { return s.row_text(3).empty() && s.row_text(10).empty(); },
      "the help gone"));
  // The keys go in one burst, and the status row must show the results of the last two together.
  session->type("><]l");
  ASSERT_TRUE(session->wait_for_text(2, "Key +1 Loop"));
  session->type("\x1B");
  auto status = session->wait_exit(milliseconds(3000));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(session->current_stty(), session->initial_stty());
  EXPECT_EQ(session->cursor().row, 3) << "the shell goes on below the status row\n"
                                      << session->dump();
}

TEST_F(InstrumentOnATerminal, ANoteHeldThroughAChangeOfKeyOrAMuteFallsSilentAtOnce) {
  // An organ note held for 8 s, and a last note at 10 s (till then the song
  // plays on however silent).
  midi::SongWriter song(0, 480);
  // At this tempo 960 ticks are one second. An organ holds its level while a piano dies away, so
  // silence before 8 s can only come from the key pressed.
  song.add_track()
      .tempo_bpm(120)
      .program(0, 19)
      .note(0, 60, 110, 0, 8 * 960)
      .note(0, 67, 110, 10 * 960, 960)
      .end_at(12 * 960);
  write_song(folder_ / "held.mid", song);
  // Each key gets its own recording and a fresh player, as the first would otherwise affect the
  // second.
  for (const char* key : {"]", "m"}) {
    // Recording starts before the player, so the beginning of the note is not lost.
    Recorder recorder(*server_, folder_ / "recording.raw");
    ASSERT_TRUE(recorder.wait_started(milliseconds(10000))) << "parec recorded nothing";
    e2e::SessionOptions options;
    options.argv = {player_path(), "held.mid"};
    options.working_dir = folder_.path();
    options.set_env = server_->client_env();
    options.set_env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
    options.unset_env = {"PICKTUNE_AUDIO_FILE", "PICKTUNE_MIDI_OUT"};
    e2e::PtySession session(options);
    ASSERT_TRUE(session.wait_for_text(2, "0:01 / 0:12")) << key;
    session.type(key);
    // Waiting until 0:04 leaves about 3 s after the key, yet stops well before the note's own end
    // at 8 s and the second note at 10 s.
    ASSERT_TRUE(session.wait_for_text(2, "0:04 / 0:12")) << key;
    session.type("q");
    ASSERT_TRUE(session.wait_exit(milliseconds(3000))) << key;
    WavInfo heard = raw_stereo_info(recorder.stop());
    // Without this check a recording of pure silence would pass the next one. There, about 3 s of
    // quiet are expected and 2 s demanded, which leaves a second for the note's release and
    // delays. Measuring back from the end keeps the player's start-up time out of it.
    ASSERT_GT(heard.peak, 500) << key << ": the note was not heard";
    // Loud until the key, about 1 s in; the recording goes on 3 s beyond.
    EXPECT_LT(heard.last_loud_s, heard.seconds() - 2.0)
        << key << ": the note still sounds (" << heard.last_loud_s << " s of " << heard.seconds()
        << " s)";
  }
}

}  // namespace
}  // namespace picktune::test
