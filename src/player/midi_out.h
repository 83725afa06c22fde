// SPDX-License-Identifier: MIT
// MIDI out: the song played to an external synthesizer instead of the
// soundfont, named by PICKTUNE_MIDI_OUT as
//   jack:PORT          a JACK MIDI input port (e.g. jack:midi-monitor:input),
//                      on the server JACK_DEFAULT_SERVER names (else JACK's default)
//   alsa:CLIENT:PORT   an ALSA sequencer port, by name or number as aplaymidi -p
//                      takes them (alsa:128:0, alsa:FLUID Synth:0)
// One file per back end; each drives a MidiSequencer from its own clock.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "player/midi_sequencer.h"

namespace picktune::player {

enum class MidiOutKind { Jack, Alsa };

struct MidiOutTarget {
  MidiOutKind kind = MidiOutKind::Jack;
  std::string port;  // after the "jack:" or "alsa:"
};

// The target `spec` names, or nullopt with `error` set to the line to show.
std::optional<MidiOutTarget> parse_midi_out(std::string_view spec, std::string& error);

// A back end playing a sequencer to its port until it is destroyed.
class MidiOut {
 public:
  virtual ~MidiOut() = default;
};

struct MidiOutOpened {
  std::unique_ptr<MidiOut> out;
  std::string error;  // the line to show when `out` is empty
};

// Opens `target` and starts playing `sequencer` to it.
MidiOutOpened open_midi_out(const MidiOutTarget& target, MidiSequencer& sequencer);

// The back ends (midi_out_jack.cpp, midi_out_alsa.cpp).
MidiOutOpened open_jack_midi_out(const std::string& port, MidiSequencer& sequencer);
MidiOutOpened open_alsa_midi_out(const std::string& port, MidiSequencer& sequencer);

// A name from the environment made safe to show: plain ASCII, at most 60 characters.
std::string shown_port_name(std::string_view name);

}  // namespace picktune::player
