// SPDX-License-Identifier: MIT
// The user's own copy of the demo songs for `picktune --demo`. The installed
// songs stand in a folder the user cannot write to, and the menu keeps its
// listing file in the folder it shows, so the songs are copied once into the
// user's data folder and the menu runs there.
#pragma once

#include <optional>
#include <string>

namespace picktune {

// $XDG_DATA_HOME/picktune/songs, or ~/.local/share/picktune/songs when
// XDG_DATA_HOME is unset, empty or relative; "" when neither it nor HOME
// gives an absolute folder.
std::string demo_folder_path();

// Makes sure the user's demo folder exists, copying the songs of `source`
// into it the first time (into a new folder beside it, renamed into place
// when complete, so an interrupted copy leaves nothing half-done). A folder
// that exists already is taken as it is: the user may have changed it.
// Anything else under its name (a file, a FIFO, a link that leads to no
// folder) is left as it is and refused. Returns the folder, or nothing with a
// one-line `error`.
std::optional<std::string> prepare_demo_folder(const std::string& source, std::string& error);

}  // namespace picktune
