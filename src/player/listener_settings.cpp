// SPDX-License-Identifier: MIT
#include "player/listener_settings.h"

#include <charconv>
#include <string_view>

namespace picktune::player {
namespace {

// std::from_chars takes a minus but no plus, so a leading plus is removed first. The whole text
// must be the number: "12x", "1.5", a lone "+" and a value too big for int all give nullopt.
std::optional<int> whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (problem != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// Sets bit 0 for channel 1 and so on: "1,3,10" gives 0x0205. A channel named twice counts once,
// and a comma at the end is accepted, but an empty item as in "1,,3" refuses the list.
std::optional<std::uint16_t> channel_list(std::string_view text) {
  std::uint16_t channels = 0;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    auto channel = whole_number(text.substr(0, comma));
    // The range is checked before the shift, which keeps the bit within the 16 of the mask.
    if (!channel || *channel < 1 || *channel > 16) return std::nullopt;
    channels = static_cast<std::uint16_t>(channels | 1u << (*channel - 1));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return channels;
}

}  // namespace

// Stops at the first variable that is wrong, so `error` names one at a time; it is left untouched
// on success.
std::optional<ListenerSettings> read_listener_settings(char* (*getenv)(const char*),
                                                       std::string& error) {
  ListenerSettings settings;
  // A variable that is unset and one set to nothing read alike, and both keep the default.
  auto value = [&](const char* name) -> std::string_view {
    const char* text = getenv(name);
    return text != nullptr ? text : "";
  };
  if (auto text = value("PICKTUNE_TEMPO"); !text.empty()) {
    auto percent = whole_number(text);
    if (!percent || *percent < kMinTempoPercent || *percent > kMaxTempoPercent) {
      error = "PICKTUNE_TEMPO is the tempo in percent of the song's own, from 25 to 400.";
      return std::nullopt;
    }
    settings.tempo_percent = *percent;
  }
  if (auto text = value("PICKTUNE_TRANSPOSE"); !text.empty()) {
    auto semitones = whole_number(text);
    if (!semitones || *semitones < -12 || *semitones > 12) {
      error = "PICKTUNE_TRANSPOSE is the change of key in semitones, from -12 to 12.";
      return std::nullopt;
    }
    settings.transpose = *semitones;
  }
  for (auto [name, mask] : {std::pair{"PICKTUNE_MUTE", &settings.muted},
                            std::pair{"PICKTUNE_SOLO", &settings.soloed}}) {
    if (auto text = value(name); !text.empty()) {
      auto channels = channel_list(text);
      if (!channels) {
        error = std::string(name) + " lists channels from 1 to 16, separated by commas.";
        return std::nullopt;
      }
      *mask = *channels;
    }
  }
  if (auto text = value("PICKTUNE_LOOP"); !text.empty()) {
    auto plays = whole_number(text);
    if (text == "on") {
      settings.plays = 0;
    } else if (text == "off") {
      settings.plays = 1;
    } else if (plays && *plays >= 1 && *plays <= 1000) {
      // A count of 0 is refused, since 0 stands for ever inside the settings; only "on" gives it.
      settings.plays = *plays;
    } else {
      error = "PICKTUNE_LOOP is on, off, or the times the song plays (1 to 1000).";
      return std::nullopt;
    }
  }
  return settings;
}

}  // namespace picktune::player
