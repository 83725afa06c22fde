// SPDX-License-Identifier: MIT
#include "player/channel_view.h"

#include <langinfo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "player/gm_names.h"

namespace picktune::player {
namespace {

// How far a bar falls in one frame (a tenth of a second).
constexpr double kFallPerFrame = 0.08;
constexpr std::size_t kNameColumns = 24;
// Includes the blank after the bar's closing bracket; the text itself gets 5 columns, enough for
// "Muted".
constexpr std::size_t kStateColumns = 6;
// The eighths of a block, from one eighth to the full block.
constexpr std::string_view kEighths[8] = {"\u258F", "\u258E", "\u258D", "\u258C",
                                          "\u258B", "\u258A", "\u2589", "\u2588"};

// Counts bytes as columns, so the text must be ASCII; bars, whose block characters take three
// bytes each, are appended to a row without passing through here. Cutting first keeps the
// subtraction from wrapping.
std::string padded(std::string text, std::size_t columns) {
  if (text.size() > columns) text.resize(columns);
  text.append(columns - text.size(), ' ');
  return text;
}

// A bar of `columns` columns filled to `level`: in eighths of a block, or '#'.
std::string bar(double level, std::size_t columns, bool utf8) {
  // Above 1.0 the filled part would exceed the columns, and the unsigned count of blanks would
  // wrap.
  level = std::clamp(level, 0.0, 1.0);
  std::string out;
  if (!utf8) {
    const auto filled = static_cast<std::size_t>(std::lround(level * static_cast<double>(columns)));
    out.append(filled, '#');
    out.append(columns - filled, ' ');
    return out;
  }
  // Level 0.5 over 5 columns is 20 eighths: 2 full blocks, a half block for the 4 left over, then
  // 2 blanks.
  const auto eighths =
      static_cast<std::size_t>(std::lround(level * static_cast<double>(columns * 8)));
  const std::size_t full = eighths / 8;
  for (std::size_t i = 0; i < full; ++i) out += kEighths[7];
  std::size_t used = full;
  if (eighths % 8 != 0) {
    out += kEighths[eighths % 8 - 1];
    ++used;
  }
  out.append(columns - used, ' ');
  return out;
}

}  // namespace

// Asks the C library, so the answer follows the locale set with setlocale, not the environment
// variables directly.
bool locale_is_utf8() {
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Meant for one call per frame, since each call lowers the bars by a step: from 1.0 with nothing
// sounding, a bar is empty at the 13th call. The reference returned is to the meters' own array,
// which the next call changes.
const std::array<double, kMidiChannels>& LevelMeters::update(
    const std::array<ChannelState, kMidiChannels>& channels) {
  for (int i = 0; i < kMidiChannels; ++i) {
    const ChannelState& channel = channels[i];
    double level = std::max(levels_[i] - kFallPerFrame, channel_level(channel, channel.loudest));
    // Catches a note struck and released between two frames, when the loudest velocity is already
    // back to 0. Several strikes in one frame count once, at the latest velocity. Testing for a
    // difference also works when the counter wraps.
    if (channel.struck != struck_[i]) {
      level = std::max(level, channel_level(channel, channel.last_velocity));
      struck_[i] = channel.struck;
    }
    levels_[i] = std::max(level, 0.0);
  }
  return levels_;
}

std::vector<std::string> channel_view_rows(const std::array<ChannelState, kMidiChannels>& channels,
                                           const std::array<double, kMidiChannels>& levels,
                                           const ChannelChoices& choices, bool utf8,
                                           std::size_t width) {
  // " >10 name...................... [bar] Solo  "
  const std::size_t fixed = 5 + kNameColumns + 3 + kStateColumns;
  // A width of 80 leaves 42 columns for the bar. Comparing before subtracting keeps a narrow width
  // from wrapping to a huge bar; the least is 4.
  const std::size_t bar_columns = width > fixed + 4 ? width - fixed : 4;
  std::vector<std::string> rows;
  rows.push_back(padded(" Ch  " + padded("Program", kNameColumns) + "  Level", width));
  const std::uint16_t audible = audible_channels(choices.muted, choices.soloed);
  for (int i = 0; i < kMidiChannels; ++i) {
    const ChannelState& channel = channels[i];
    std::string row = i == choices.selected ? " >" : "  ";
    if (i + 1 < 10) row += ' ';
    row += std::to_string(i + 1) + ' ';
    std::string name;
    if (channel.used) {
      name = std::string(i == kDrumChannel ? drum_kit_name(channel.program)
                                           : program_name(channel.program));
    }
    row += padded(name, kNameColumns) + " [";
    row += bar(levels[i], bar_columns, utf8) + "] ";
    std::string state;
    // Solo is tested first because it overrides mute in audible_channels too: a channel with both
    // bits set is heard.
    if ((choices.soloed >> i & 1) != 0) {
      state = "Solo";
    } else if ((choices.muted >> i & 1) != 0) {
      // What remains after this is a channel silent only because another one is soloed, shown as a
      // dash.
      state = "Muted";
    } else if ((audible >> i & 1) == 0) {
      state = "-";
    }
    row += padded(state, kStateColumns - 1);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> key_help_rows(std::size_t width) {
  static constexpr std::string_view kKeys[][2] = {
      {"Space", "pause and resume"},
      {"Esc, Q, Ctrl-C", "stop"},
      {"Left, Right", "10 s back, forward"},
      {"Down, Up", "60 s back, forward"},
      {"+ -", "volume up, down"},
      {"< > (, .)", "tempo slower, faster"},
      {"[ ]", "key down, up a semitone"},
      {"C", "the channel view"},
      {"Tab, Shift-Tab", "next, previous channel"},
      {"M", "mute the channel"},
      {"S", "solo the channel"},
      {"U", "every channel heard"},
      {"L", "loop the song"},
      {"? H", "this help"},
  };
  std::vector<std::string> rows;
  rows.push_back(padded(" Keys", width));
  for (std::size_t i = 0; i < std::size(kKeys); i += 2) {
    std::string row;
    // The bound lets the table hold an odd number of keys; the last row then has just one.
    for (std::size_t j = i; j < std::min(i + 2, std::size(kKeys)); ++j) {
      row += padded("  " + padded(std::string(kKeys[j][0]), 16) + std::string(kKeys[j][1]), 39);
    }
    rows.push_back(padded(row, width));
  }
  return rows;
}

}  // namespace picktune::player
