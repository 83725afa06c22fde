// SPDX-License-Identifier: MIT
// How long a terminal's Esc byte waits for the rest of a key. The Esc key
// sends the byte alone, and the sequences of other keys begin with it, so
// both the menu's key decoder and the player's keys take a lone Esc for the
// Esc key only once this wait has passed with no byte following it.
#pragma once

namespace picktune {

constexpr int kEscapeWaitMs = 50;

}  // namespace picktune
