// SPDX-License-Identifier: MIT
// Which General MIDI soundfont the player loads.
//
// PICKTUNE_SOUNDFONT names one explicitly; otherwise the first readable one of
// the usual Debian places is taken. timgm6mb-soundfont (6 MB, quick to load)
// is the package the player depends on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace picktune::player {

// The places searched when PICKTUNE_SOUNDFONT is not set, in order.
std::vector<std::string> standard_soundfonts();

struct SoundfontChoice {
  std::optional<std::string> path;
  std::string error;  // the line to show when there is no path
};

// `explicit_path` is the soundfont setting (nullptr when unset; an empty
// value counts as unset), given by `named_by` (PICKTUNE_SOUNDFONT, -f, a
// line of the settings file). An explicit path that cannot be read is an
// error, not a reason to fall back quietly to another soundfont.
SoundfontChoice choose_soundfont(const char* explicit_path,
                                 const std::vector<std::string>& candidates,
                                 const std::string& named_by = "PICKTUNE_SOUNDFONT");

}  // namespace picktune::player
