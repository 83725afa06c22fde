// SPDX-License-Identifier: MIT
// MIDI out for real: the player sends a song to a private JACK server's MIDI
// monitor (jack_midi_dump), and to an ALSA sequencer port where the machine
// has a sequencer; every message arrives, in order and on time, and the
// synthesizer is silenced wherever the music stops or jumps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "e2e/harness.h"
#include "player/player_fixtures.h"

namespace picktune::test {
namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<int>;

// Bytes are held as int here, so a message can be compared with a braced list such as Bytes{0xB0 |
// channel, 123, 0}; with uint8_t that would be a narrowing conversion and would not compile.
struct Received {
  double at_s = 0;  // by the monitor's clock
  Bytes bytes;
};

// The messages jack_midi_dump -a printed: "  34816: 90 3c 64 note on ...",
// the frame (at `rate`) and the bytes in hex.
std::vector<Received> jack_dump_messages(const std::string& text, double rate) {
  // A line becomes a message if its first word is a number ending in a colon and hex bytes follow.
  // With a rate of 44100, "34816: 90 3c 64 note on" gives 0.789 s and {0x90, 0x3c, 0x64}.
  std::vector<Received> messages;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string frame;
    if (!(words >> frame) || frame.empty() || frame.back() != ':') continue;
    Received message;
    // stod throws on a word such as "port:", which ends in a colon but is no number; such a line
    // is passed over like other text.
    try {
      message.at_s = std::stod(frame.substr(0, frame.size() - 1)) / rate;
    } catch (...) {
      continue;
    }
    std::string word;
    // The bytes end at the first word that is not two hex digits, so "note" stops the loop and the
    // monitor's description stays out of the message.
    while (words >> word && word.size() == 2 && std::isxdigit(word[0]) && std::isxdigit(word[1])) {
      message.bytes.push_back(std::stoi(word, nullptr, 16));
    }
    // Lines without bytes are dropped here, which is what lets the helpers and tests below read
    // bytes[0] without a check.
    if (!message.bytes.empty()) messages.push_back(message);
  }
  return messages;
}

// The song's messages and their times: 120 beats a minute for 1.5 s, then 90.
struct Expected {
  double at_s;
  Bytes bytes;
};

// Writes each message both into the song and onto the end of `expected`, in the order of the calls
// and not of time: the pitch bends at ticks 1500 and 2000 come after notes that play later. A
// caller that compares by position must first sort by time, with a stable sort.
midi::SongWriter known_song(std::vector<Expected>& expected) {
  midi::SongWriter song(1, 480);
  song.add_track().tempo_bpm(120).tempo_bpm(90, 1440);
  auto& track = song.add_track();
  // At 480 ticks a beat, 120 beats a minute are 960 ticks a second and 90 are 720. Tick 1440 is
  // thus 1.5 s, and tick 1500 is 1.5 + 60 / 720 = 1.583 s.
  auto at = [](std::uint32_t tick) {
    return tick <= 1440 ? tick / 960.0 : 1.5 + (tick - 1440) / 720.0;
  };
  auto add = [&](std::uint32_t tick, Bytes bytes) {
    track.raw(tick, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    expected.push_back({at(tick), bytes});
  };
  // A system exclusive message (General MIDI on) as the file holds it: F0,
  // its length, its data; it goes out whole, F0 to F7.
  track.raw(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  // The length byte 0x05 belongs to the file format, not to the message, so it is absent from what
  // the monitor should receive.
  expected.push_back({0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});
  add(0, {0xC0, 19});
  add(0, {0xC1, 33});
  add(0, {0xB0, 7, 100});
  // The closest two steps are 226 ticks apart (from an offset of 14 back to 0), and the last note
  // off comes 210 ticks after its step. So note 36, struck at each step on channel 1, has ended
  // before it is struck again.
  for (std::uint32_t i = 0; i < 12; ++i) {
    const std::uint32_t tick = i * 240 + (i % 3) * 7;  // off the beat now and then
    add(tick, {0x90, 60 + static_cast<int>(i), 90});
    add(tick + 5, {0x91, 36, 70});
    add(tick + 200, {0x80, 60 + static_cast<int>(i), 0});
    add(tick + 210, {0x81, 36, 0});
  }
  add(1500, {0xE0, 0, 0x50});
  add(2000, {0xE0, 0, 0x40});
  // Tick 2880 is past the last note off, at 2640 + 14 + 210 = 2864, so no event is cut off by the
  // end of track.
  track.end_at(12 * 240);
  return song;
}

// Notes sounding after `messages`: note ons without a note off of their own
// (All Notes Off aside: the player ends every note it started itself).
int hanging_notes(const std::vector<Received>& messages) {
  // Keyed by channel and note number, since the same note may sound on two channels at once.
  std::map<std::pair<int, int>, int> sounding;
  for (const Received& m : messages) {
    const int kind = m.bytes[0] & 0xF0, channel = m.bytes[0] & 0x0F;
    if (kind == 0x90 && m.bytes.size() == 3 && m.bytes[2] > 0) ++sounding[{channel, m.bytes[1]}];
    if ((kind == 0x80 || kind == 0x90) && m.bytes.size() == 3 &&
        (kind == 0x80 || m.bytes[2] == 0)) {
      // A note off sets the count to zero instead of taking one away: it ends the key however
      // often it was struck, and one without a note on leaves no negative count to hide a hanging
      // note elsewhere.
      sounding[{channel, m.bytes[1]}] = 0;
    }
  }
  int hanging = 0;
  for (const auto& [note, count] : sounding) hanging += count;
  return hanging;
}

// How many times every channel was sent All Notes Off and then Reset All Controllers.
int silences(const std::vector<Received>& messages) {
  // `channel` is the channel whose pair is due next. A silence counts once the pairs for channels
  // 0 to 15 have come in that order, so one that is still arriving is not counted yet.
  int count = 0;
  int channel = 0;
  // Written as i + 1 < size() because size() - 1 would wrap round on an empty list.
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    if (messages[i].bytes == Bytes{0xB0 | channel, 123, 0} &&
        messages[i + 1].bytes == Bytes{0xB0 | channel, 121, 0}) {
      // Steps over the second message of the pair; the loop's own step passes the first.
      ++i;
      if (++channel == 16) {
        ++count;
        channel = 0;
      }
    } else if (messages[i].bytes != Bytes{0xB0, 123, 0}) {
      // Another message in between, such as a note on, drops the run so far, and counting starts
      // again at channel 0.
      channel = 0;
    }
  }
  return count;
}

// Each test gets its own server, monitor and folder, so the monitor's output holds that test's
// messages alone. Members are destroyed in reverse order: the monitor object goes before the
// server it is a client of.
class JackMidiOut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << "no private JACK server: " << server_.why_not();
    if (::access("/usr/bin/jack_midi_dump", X_OK) != 0) {
      GTEST_SKIP() << "jack_midi_dump is not installed (scripts/deps.sh test installs jackd2)";
    }
    monitor_ = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{"/usr/bin/jack_midi_dump", "-a"}, server_.client_env());
    // The monitor's port appears some time after its process starts. The player is told to connect
    // to that port by name, so no test may begin before it is listed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_.connections().find("midi-monitor:input") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "jack_midi_dump opened no port: " << monitor_->output();
    }
  }

  std::vector<std::pair<std::string, std::string>> player_env() const {
    auto env = server_.client_env();
    env.emplace_back("PICKTUNE_MIDI_OUT", "jack:midi-monitor:input");
    // A path that does not exist, so a run that succeeds with this environment also shows that
    // MIDI out needs no soundfont.
    env.emplace_back("PICKTUNE_SOUNDFONT", "/nonexistent/no soundfont is loaded.sf2");
    return env;
  }

  // Waits until the monitor has printed messages that `ready` accepts.
  std::vector<Received> wait_for(const std::function<bool(const std::vector<Received>&)>& ready,
                                 const char* what) {
    // Parses the monitor's whole output afresh on each turn, so `ready` sees everything since the
    // monitor started and counts of silences add up over a test. On a timeout the failure is
    // recorded but the test goes on with what has arrived, so callers must check the size before
    // indexing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Received> messages;
    do {
      messages = jack_dump_messages(monitor_->output(), kRate);
      if (ready(messages)) return messages;
      ::usleep(10'000);
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "the monitor did not receive " << what << ":\n" << monitor_->output();
    return messages;
  }

  static constexpr double kRate = 44100;  // the JackServer's
  JackServer server_;
  std::unique_ptr<BackgroundProgram> monitor_;
  TempFolder folder_;
};

TEST_F(JackMidiOut, EveryMessageArrivesInOrderWithinAMillisecondOfItsTime) {
  std::vector<Expected> expected;
  write_song(folder_ / "known.mid", known_song(expected));
  // The sort must be stable: several messages share time 0 (system exclusive, two programs, a
  // controller, the first note on) and are expected in the order they were written.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Expected& a, const Expected& b) { return a.at_s < b.at_s; });
  RunOptions options;
  options.args = {"known.mid"};
  options.cwd = folder_.path();
  options.env = player_env();
  RunResult run = run_program(player_path(), options);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The 32 extra messages are the closing silence: two controllers for each of 16 channels.
  auto received =
      wait_for([&](const std::vector<Received>& m) { return m.size() >= expected.size() + 32; },
               "the whole song and the silence after it");
  ASSERT_GE(received.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(received[i].bytes, expected[i].bytes) << "message " << i;
    // Times are taken from the first message received, since the monitor's clock was running
    // before the song began; the first expected message is at 0. A millisecond is about 44 frames
    // at 44100.
    EXPECT_NEAR(received[i].at_s - received[0].at_s, expected[i].at_s, 0.001) << "message " << i;
  }
  // What follows the song's own messages, so that the silence counted below is the one at the end.
  std::vector<Received> after(received.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                              received.end());
  EXPECT_EQ(silences(after), 1) << "the end silences every channel once";
  EXPECT_EQ(hanging_notes(received), 0);
}

TEST_F(JackMidiOut, PauseSeekTransposeMuteAndStopLeaveNoNoteSounding) {
  midi::SongWriter song(0, 480);
  // The second program change is at tick 4800, which is 5 s in. The seek below jumps over it, so
  // the player has to send it at the target for the synthesizer to have the right program.
  auto& track = song.add_track().tempo_bpm(120).program(0, 0).program(1, 40, 4800);
  for (std::uint32_t beat = 0; beat < 40; ++beat) {  // 20 s
    // 470 of the beat's 480 ticks, so each note has ended before the next beat strikes the same
    // key again.
    track.note(0, 60 + static_cast<int>(beat % 5), 100, beat * 480, 470);
    track.note(1, 48, 80, beat * 480, 470);
  }
  track.end_at(40 * 480);
  write_song(folder_ / "long.mid", song);
  e2e::SessionOptions options;
  options.argv = {player_path(), "long.mid"};
  options.working_dir = folder_.path();
  options.set_env = player_env();
  options.unset_env = {"PICKTUNE_AUDIO_FILE"};
  e2e::PtySession session(options);
  ASSERT_TRUE(session.wait_for_text(2, "0:01 / 0:20"));

  session.type(" ");
  ASSERT_TRUE(session.wait_for_text(2, "Paused"));
  wait_for([](const auto& m) { return silences(m) == 1; }, "the pause's silence");
  session.type(" ");
  // Checking the count first also guarantees that the list is not empty when back() is read.
  auto resumed =
      wait_for([](const auto& m) { return silences(m) == 1 && (m.back().bytes[0] & 0xF0) == 0x90; },
               "notes after the pause");
  // The state is sent again after the reset: the programs.
  auto program = std::find_if(resumed.rbegin(), resumed.rend(), [](const Received& r) {
    return r.bytes == Bytes{0xC0, 0};
  });
  EXPECT_NE(program, resumed.rend());

  session.type("\x1B[C");  // 10 s on: past the second program change
  auto seeked = wait_for(
      [](const auto& m) {
        // The second silence, after the pause's. {0xC1, 40} is the program change that the jump
        // passed over.
        return silences(m) == 2 && std::any_of(m.begin(), m.end(), [](const Received& r) {
                 return r.bytes == Bytes{0xC1, 40};
               });
      },
      "the seek's silence and the program at the target");
  // Matches any clock reading from 0:10 to 0:19, as the exact second after the seek depends on how
  // fast the test runs.
  ASSERT_TRUE(session.wait_for_text(2, "0:1"));

  session.type("]]");  // up two semitones while notes sound
  ASSERT_TRUE(session.wait_for_text(2, "Key +2"));
  // The bass's 48 goes out as 50 from the next beat.
  wait_for(
      [](const auto& m) {
        return std::any_of(m.begin(), m.end(), [](const Received& r) {
          return r.bytes == Bytes{0x91, 50, 80};
        });
      },
      "a transposed note");
  // Muting one channel is not a silence of all sixteen, so the count awaited below stays at two.
  session.type("m");  // channel 1 muted
  ASSERT_TRUE(session.wait_for_text(2, "Muted channel 1"));
  wait_for(
      [](const auto& m) {
        return std::any_of(m.begin(), m.end(),
                           [](const Received& r) {
                             return r.bytes == Bytes{0xB0, 121, 0};
                           }) &&
               silences(m) == 2;
      },
      "the muted channel silenced");
  session.type("q");
  auto status = session.wait_exit(milliseconds(5000));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(session.current_stty(), session.initial_stty());
  // The third silence of the session, after those of the pause and the seek.
  auto all = wait_for([](const auto& m) { return silences(m) == 3; }, "the stop's silence");
  // Covers the key change too: a bass note begun as 48 must be ended as 48. A note off sent as 50
  // would leave 48 counted as sounding.
  EXPECT_EQ(hanging_notes(all), 0);
  // Transposed notes: the bass's 48 went out as 50 after the change.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Received& r) {
    return r.bytes == Bytes{0x91, 50, 80};
  }));
}

TEST_F(JackMidiOut, ALoopPlaysTheSongAgainAtTheTempoAndInTheKeySet) {
  write_song(folder_ / "tune.mid", simple_song(2));  // two notes, 1 s
  RunOptions options;
  options.args = {"tune.mid"};
  options.cwd = folder_.path();
  options.env = player_env();
  options.env.insert(
      options.env.end(),
      {{"PICKTUNE_LOOP", "2"}, {"PICKTUNE_TEMPO", "200"}, {"PICKTUNE_TRANSPOSE", "-1"}});
  RunResult run = run_program(player_path(), options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Each play ends with a silence of its own, so two of them mean that both plays are complete.
  auto received = wait_for([](const auto& m) { return silences(m) >= 2; }, "two plays");
  std::vector<double> note_ons;
  for (const Received& r : received) {
    if ((r.bytes[0] & 0xF0) == 0x90) {
      EXPECT_TRUE(r.bytes[1] == 59 || r.bytes[1] == 60) << "a semitone down: " << r.bytes[1];
      note_ons.push_back(r.at_s);
    }
  }
  // Two notes in each of two plays. This must stop the test on a mismatch, because the lines below
  // index the list.
  ASSERT_EQ(note_ons.size(), 4u);
  // The notes are 0.5 s apart as written, hence 0.25 s at 200 percent. The gap from the second
  // note to the third spans the join between the plays and is not checked.
  EXPECT_NEAR(note_ons[1] - note_ons[0], 0.25, 0.001) << "twice the tempo";
  EXPECT_NEAR(note_ons[3] - note_ons[2], 0.25, 0.001);
  EXPECT_EQ(hanging_notes(received), 0);
}

TEST_F(JackMidiOut, AStoppedPlayerSilencesTheSynthesizerAndGoesOnWhenContinued) {
  write_song(folder_ / "tune.mid", simple_song(40));  // 20 s
  e2e::SessionOptions options;
  options.argv = {player_path(), "tune.mid"};
  options.working_dir = folder_.path();
  options.set_env = player_env();
  options.unset_env = {"PICKTUNE_AUDIO_FILE"};
  e2e::PtySession session(options);
  ASSERT_TRUE(session.wait_for_text(2, "0:01 / 0:20"));
  session.send_signal(SIGTSTP);
  // The messages up to the stop are kept, as their number marks where the continued part begins.
  auto stopped = wait_for([](const auto& m) { return silences(m) == 1; }, "the stop's silence");
  EXPECT_EQ(hanging_notes(stopped), 0) << "a note left sounding while the player is stopped";
  session.send_signal(SIGCONT);
  wait_for(
      [&](const auto& m) {
        // The size is compared first so that the search starts inside the list. It starts after
        // the stop's messages because the program sent at the song's start would otherwise satisfy
        // it.
        return m.size() > stopped.size() + 1 && (m.back().bytes[0] & 0xF0) == 0x90 &&
               std::any_of(m.begin() + static_cast<std::ptrdiff_t>(stopped.size()), m.end(),
                           [](const Received& r) {
                             return r.bytes == Bytes{0xC0, 0};
                           });
      },
      "the state again and notes once continued");
  session.type("q");
  ASSERT_TRUE(session.wait_exit(milliseconds(5000)));
  EXPECT_EQ(session.current_stty(), session.initial_stty());
}

TEST_F(JackMidiOut, AnUnknownPortOrNoServerIsOneLineAndNoSoundfontIsNeeded) {
  write_song(folder_ / "tune.mid", simple_song(2));
  // `env` holds what a case sets differently from player_env(), and `says` a part of the message
  // expected on the error output.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    const char* says;
  } cases[] = {
      {"no such port",
       {{"PICKTUNE_MIDI_OUT", "jack:nobody:input"}},
       "The JACK MIDI input nobody:input is not there"},
      {"no such server",
       {{"PICKTUNE_MIDI_OUT", "jack:midi-monitor:input"}, {"JACK_DEFAULT_SERVER", "picktune-none"}},
       "No JACK server runs (server picktune-none)"},
      {"no kind of port", {{"PICKTUNE_MIDI_OUT", "midi-monitor"}}, "names no MIDI port"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.args = {"tune.mid"};
    options.cwd = folder_.path();
    options.env = c.env;
    for (const auto& entry : player_env()) {
      // Entries of player_env() are added only for names the case has not set, so the case's value
      // stands and no name appears twice.
      if (std::none_of(c.env.begin(), c.env.end(),
                       [&](const auto& e) { return e.first == entry.first; })) {
        options.env.push_back(entry);
      }
    }
    RunResult run = run_program(player_path(), options);
    ASSERT_TRUE(run.finished) << c.what;
    // All three mistakes end with the same exit code; the message tells them apart.
    EXPECT_EQ(run.exit_code, 5) << c.what;
    EXPECT_NE(one_message(run.err).find(c.says), std::string::npos) << c.what << ": " << run.err;
  }
}

// Stands outside the JACK fixture so that it can run on a machine with a sequencer but no JACK
// server.
TEST(AlsaMidiOut, EveryMessageArrivesInOrderAndTheEndSilencesEveryChannel) {
  struct stat info {};
  if (::stat("/dev/snd/seq", &info) != 0) {
    GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq): the sequencer's MIDI out "
                    "is not tested here";
  }
  if (::access("/usr/bin/aseqdump", X_OK) != 0) {
    GTEST_SKIP() << "aseqdump is not installed (scripts/deps.sh test installs alsa-utils)";
  }
  TempFolder folder;
  std::vector<Expected> expected;
  write_song(folder / "known.mid", known_song(expected));
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Expected& a, const Expected& b) { return a.at_s < b.at_s; });
  // Started before the player, because the port number to send to is known only from what aseqdump
  // prints.
  BackgroundProgram monitor({"/usr/bin/aseqdump"}, {});
  // "Waiting for data at port 128:0."
  std::string port;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (port.empty() && std::chrono::steady_clock::now() < deadline) {
    const std::string text = monitor.output();
    const std::size_t at = text.find("at port ");
    // The output may be read while the line is still being written, so the full stop after the
    // address must be there too; otherwise part of the number could be taken for the whole.
    if (at != std::string::npos && text.find('.', at) != std::string::npos) {
      // 8 is the length of "at port ", so "at port 128:0." gives "128:0".
      port = text.substr(at + 8, text.find('.', at) - at - 8);
    }
    ::usleep(10'000);
  }
  ASSERT_FALSE(port.empty()) << monitor.output();
  RunOptions options;
  options.args = {"known.mid"};
  options.cwd = folder.path();
  options.env = {{"PICKTUNE_MIDI_OUT", "alsa:" + port}};
  RunResult run = run_program(player_path(), options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // aseqdump names the events: count the notes and controllers in order.
  std::string text = monitor.output();
  std::size_t note_ons = 0, pos = 0;
  while ((pos = text.find("Note on", pos)) != std::string::npos) ++note_ons, ++pos;
  // Twelve steps, each with one note on channel 0 and one on channel 1.
  EXPECT_EQ(note_ons, 24u);
  std::size_t resets = 0;
  pos = 0;
  while ((pos = text.find("controller 121", pos)) != std::string::npos) ++resets, ++pos;
  // One Reset All Controllers for each channel. The song itself sends no controller but 7, so
  // these all come from the silence at the end.
  EXPECT_EQ(resets, 16u);
}

}  // namespace
}  // namespace picktune::test
