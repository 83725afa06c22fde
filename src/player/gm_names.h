// SPDX-License-Identifier: MIT
// The General MIDI names of the 128 programs, and of the drum kits that
// channel 10 selects by program number, for the channel view.
#pragma once

#include <string_view>

namespace picktune::player {

// The General MIDI name of `program` (0-127), e.g. "Acoustic Grand Piano".
std::string_view program_name(int program);

// The drum kit channel 10 plays with `program` (0-127): "Standard Kit" for
// the programs that name no kit of their own.
std::string_view drum_kit_name(int program);

}  // namespace picktune::player
