// SPDX-License-Identifier: MIT
// What the player takes from terminfo for its rows: the sequence that moves
// the cursor up one row, to rewrite the status row above the lyrics row.
#pragma once

#include <string>

namespace picktune::player {

// The terminal's cursor-up sequence (cuu1) for standard output, or empty when
// terminfo does not know the terminal or it has none.
std::string cursor_up_sequence();

}  // namespace picktune::player
