// SPDX-License-Identifier: MIT
// picktune-play's list of songs: each one played in a process of its own,
// exactly as the menu's PLAY plays its one song (which ends its process at
// once when the song stops, its audio driver left to the end of the
// process). A song the listener stopped ends the list; a stop signal to
// picktune-play reaches the song that plays and ends the list too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace picktune::player {

// Plays `songs` in turn through `play_one`, in a child process each, whose
// status `stopped_status` means the listener stopped it. Returns 0 when all
// played (or the list was stopped), else the status of the first that
// failed; nullopt when no process can be made.
std::optional<int> play_in_turn(const std::vector<std::string>& songs,
                                const std::function<int(const std::string&)>& play_one,
                                int stopped_status);

}  // namespace picktune::player
