// SPDX-License-Identifier: MIT
// The channel view's rows and bars, the General MIDI names, the key help,
// the keys beyond the first few, and the settings a song starts with.
#include "player/channel_view.h"

#include <gtest/gtest.h>

#include <clocale>

#include "player/gm_names.h"
#include "player/listener_settings.h"
#include "player/player_keys.h"
#include "player/status_line.h"

namespace picktune::player {
namespace {

// The states are built by feeding raw messages, whose low four bits count channels from zero, so
// 0xC9 sets the kit of the channel shown as 10. Channel 2 ends with its note held and channel 10
// with its note over. The picture test takes its levels from its own array, not from these notes.
std::array<ChannelState, kMidiChannels> band() {
  ChannelStates states;
  states.note({0xC0, 0, 0});
  states.note({0x90, 60, 127});
  states.note({0xC1, 33, 0});
  states.note({0xB1, 7, 127});
  states.note({0xB1, 11, 64});
  states.note({0x91, 40, 127});
  states.note({0xC9, 25, 0});
  states.note({0x99, 36, 100});
  states.note({0x89, 36, 0});
  return states.channels();
}

TEST(ChannelView, APictureOfTheChannelsInBlocksAndInAscii) {
  std::setlocale(LC_CTYPE, "C.UTF-8");  // for measuring the rows' columns
  const auto channels = band();
  std::array<double, kMidiChannels> levels{};
  levels[0] = 1.0;
  // The bar is eight columns wide: 8 × (0.5 + 1/64) = 4.125, drawn as four full blocks and a
  // one-eighth block.
  levels[1] = 0.5 + 1.0 / 64;  // half and an eighth of a column more
  levels[9] = 0.25;
  // The chosen channel is an index from zero, and in the masks channel n has bit n - 1, so 0x0004
  // is channel 3.
  ChannelChoices choices{1, 0x0004, 0};  // channel 2 chosen, channel 3 muted
  const auto utf8 = channel_view_rows(channels, levels, choices, true, 46);
  const std::vector<std::string> picture = {
      " Ch  Program                   Level",
      "   1 Acoustic Grand Piano     [████████] ",
      " > 2 Electric Bass (finger)   [████▏   ] ",
      "   3                          [        ] Muted",
  };
  // A heading and sixteen channels make 17 rows, so row i shows channel i. The test stops here on
  // another size, because the checks below index the rows.
  ASSERT_EQ(utf8.size(), 17u);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    // The picture's lines are not padded to the full width, so trailing spaces are cut from both
    // sides.
    EXPECT_EQ(utf8[i].substr(0, utf8[i].find_last_not_of(' ') + 1),
              picture[i].substr(0, picture[i].find_last_not_of(' ') + 1))
        << "row " << i;
    // Columns are counted rather than bytes, because a block character takes three bytes in UTF-8.
    EXPECT_EQ(text_columns(utf8[i]), 46u) << "row " << i;
  }
  EXPECT_EQ(utf8[10], "  10 Analog Kit               [██      ]      ");
  // 0x0201 has bits 0 and 9 set, which solos channels 1 and 10; channel 2, outside the solo, gets
  // a dash. ASCII has no part blocks, so its 4.125 columns come out as four marks.
  const auto ascii = channel_view_rows(channels, levels, {0, 0, 0x0201}, false, 46);
  EXPECT_EQ(ascii[1], " > 1 Acoustic Grand Piano     [########] Solo ");
  EXPECT_EQ(ascii[2], "   2 Electric Bass (finger)   [####    ] -    ");
  EXPECT_EQ(ascii[10], "  10 Analog Kit               [##      ] Solo ");
}

TEST(ChannelView, BarsJumpToANoteStruckAndFallBackToWhatStillSounds) {
  ChannelStates states;
  LevelMeters meters;
  states.note({0x90, 60, 127});  // full velocity, default volume 100 of 127
  states.note({0x80, 60, 0});    // ended before the view's next frame
  // The note is already over, so this level has to come from a strike recorded in the channel
  // states.
  const double struck = meters.update(states.channels())[0];
  EXPECT_NEAR(struck, 100.0 / 127, 1e-9) << "a short note is seen all the same";
  // Each update counts as one frame. With no new strike the bar falls part of the way, not to zero
  // at once.
  const double next = meters.update(states.channels())[0];
  EXPECT_LT(next, struck);
  EXPECT_GT(next, 0.0);
  // Full volume leaves the velocity as the one factor below 1, so the held note's level is 64/127.
  states.note({0xB0, 7, 127});
  states.note({0x90, 62, 64});  // held
  for (int frame = 0; frame < 30; ++frame) meters.update(states.channels());
  EXPECT_NEAR(meters.update(states.channels())[0], 64.0 / 127, 1e-9) << "the held note's level";
  // Controller 123 is all notes off. The exact comparison with 0.0 below needs the fall to reach
  // zero, not merely come near it.
  states.note({0xB0, 123, 0});
  for (int frame = 0; frame < 30; ++frame) meters.update(states.channels());
  EXPECT_EQ(meters.update(states.channels())[0], 0.0);
}

TEST(GeneralMidiNames, EveryProgramAndTheDrumKits) {
  EXPECT_EQ(program_name(0), "Acoustic Grand Piano");
  EXPECT_EQ(program_name(40), "Violin");
  EXPECT_EQ(program_name(127), "Gunshot");
  EXPECT_EQ(drum_kit_name(0), "Standard Kit");
  EXPECT_EQ(drum_kit_name(40), "Brush Kit");
  // A program with no kit of its own falls back to the standard kit.
  EXPECT_EQ(drum_kit_name(3), "Standard Kit");
  for (int program = 0; program < 128; ++program) {
    EXPECT_FALSE(program_name(program).empty()) << program;
    EXPECT_LE(program_name(program).size(), 24u) << program << ": wider than the view's column";
  }
}

TEST(KeyHelp, FitsTheRowsAndTheScreen) {
  const auto rows = key_help_rows(79);
  // At most 22 rows of help, which leaves three of the screen's 25 lines for the rest.
  EXPECT_LE(rows.size() + 3, 25u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 79u) << row;
}

TEST(PlayerKeys, TheInstrumentKeysInEitherCase) {
  using K = PlayerKey;
  struct Case {
    std::string bytes;
    std::vector<PlayerKey> keys;
  } cases[] = {
      {"<>,.", {K::Slower, K::Faster, K::Slower, K::Faster}},
      {"[]", {K::KeyDown, K::KeyUp}},
      {"\t\x1B[Z", {K::NextChannel, K::PreviousChannel}},
      {"mMsSuU", {K::Mute, K::Mute, K::Solo, K::Solo, K::HearAll, K::HearAll}},
      {"lLcC", {K::Loop, K::Loop, K::ChannelView, K::ChannelView}},
      {"?hH", {K::Help, K::Help, K::Help}},
  };
  for (const auto& c : cases) {
    // A fresh decoder for each case keeps a half-read escape sequence from reaching the next one.
    PlayerKeyDecoder decoder;
    std::vector<PlayerKey> keys;
    decoder.feed(c.bytes, keys);
    EXPECT_EQ(keys, c.keys) << c.bytes;
  }
}

TEST(ListenerSettings, FromTheEnvironmentOrOneLineNamingTheVariable) {
  struct Case {
    const char* name;
    const char* value;
    bool good;
    // An accepted case lists the whole result, so the settings its variable does not touch must
    // keep their defaults: tempo 100, no transposition, empty masks, one play. The mask 0x8201 is
    // bits 0, 9 and 15 for channels 1, 10 and 16. Refused cases leave this field unused.
    ListenerSettings settings;
  } cases[] = {
      {"PICKTUNE_TEMPO", "150", true, {150, 0, 0, 0, 1}},
      {"PICKTUNE_TEMPO", "25", true, {25, 0, 0, 0, 1}},
      {"PICKTUNE_TEMPO", "401", false, {}},
      {"PICKTUNE_TEMPO", "fast", false, {}},
      {"PICKTUNE_TRANSPOSE", "-12", true, {100, -12, 0, 0, 1}},
      {"PICKTUNE_TRANSPOSE", "+3", true, {100, 3, 0, 0, 1}},
      {"PICKTUNE_TRANSPOSE", "13", false, {}},
      {"PICKTUNE_MUTE", "1,10,16", true, {100, 0, 0x8201, 0, 1}},
      {"PICKTUNE_MUTE", "0", false, {}},
      {"PICKTUNE_MUTE", "1,,2", false, {}},
      {"PICKTUNE_SOLO", "2", true, {100, 0, 0, 0x0002, 1}},
      {"PICKTUNE_LOOP", "on", true, {100, 0, 0, 0, 0}},
      {"PICKTUNE_LOOP", "3", true, {100, 0, 0, 0, 3}},
      {"PICKTUNE_LOOP", "0", false, {}},
  };
  for (const auto& c : cases) {
    // The lookup cannot capture the case and still become a plain function pointer, so this static
    // pointer, set before each read, carries the case to it.
    static const Case* current = nullptr;
    current = &c;
    // The unary plus turns the lambda into a function pointer. Other names give null, as getenv
    // does for a variable that is not set.
    auto lookup = +[](const char* name) -> char* {
      return std::string_view(name) == current->name ? const_cast<char*>(current->value) : nullptr;
    };
    std::string error;
    auto settings = read_listener_settings(lookup, error);
    // The test stops on a mismatch, because the settings are dereferenced below.
    ASSERT_EQ(settings.has_value(), c.good) << c.name << "=" << c.value;
    if (!c.good) {
      EXPECT_NE(error.find(c.name), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(settings->tempo_percent, c.settings.tempo_percent) << c.name << "=" << c.value;
    EXPECT_EQ(settings->transpose, c.settings.transpose) << c.name << "=" << c.value;
    EXPECT_EQ(settings->muted, c.settings.muted) << c.name << "=" << c.value;
    EXPECT_EQ(settings->soloed, c.settings.soloed) << c.name << "=" << c.value;
    EXPECT_EQ(settings->plays, c.settings.plays) << c.name << "=" << c.value;
  }
}

}  // namespace
}  // namespace picktune::player
