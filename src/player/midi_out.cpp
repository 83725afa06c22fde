// SPDX-License-Identifier: MIT
#include "player/midi_out.h"

namespace picktune::player {

// Works byte by byte: a control character becomes a question mark, and so does each byte of a
// non-ASCII character, so a two-byte UTF-8 letter gives two.
std::string shown_port_name(std::string_view name) {
  std::string out;
  for (char c : name.substr(0, 60)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

std::optional<MidiOutTarget> parse_midi_out(std::string_view spec, std::string& error) {
  for (auto [prefix, kind] : {std::pair{std::string_view("jack:"), MidiOutKind::Jack},
                              std::pair{std::string_view("alsa:"), MidiOutKind::Alsa}}) {
    // Only the first prefix is cut off, so "alsa:128:0" gives the port "128:0"; a prefix with
    // nothing after it, as in "jack:", is refused like an unknown one.
    if (spec.substr(0, prefix.size()) == prefix && spec.size() > prefix.size()) {
      return MidiOutTarget{kind, std::string(spec.substr(prefix.size()))};
    }
  }
  error = "PICKTUNE_MIDI_OUT=" + shown_port_name(spec) +
          " names no MIDI port: give jack:PORT (a JACK MIDI input) or alsa:CLIENT:PORT (an ALSA "
          "sequencer port).";
  return std::nullopt;
}

MidiOutOpened open_midi_out(const MidiOutTarget& target, MidiSequencer& sequencer) {
  return target.kind == MidiOutKind::Jack ? open_jack_midi_out(target.port, sequencer)
                                          : open_alsa_midi_out(target.port, sequencer);
}

}  // namespace picktune::player
