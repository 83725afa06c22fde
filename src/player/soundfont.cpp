// SPDX-License-Identifier: MIT
#include "player/soundfont.h"

#include <sys/stat.h>
#include <unistd.h>

namespace picktune::player {
namespace {

// Picks the soundfont from an explicit setting or else the first readable candidate, testing both
// the same way, and otherwise returns the line to show the user.
bool readable_file(const std::string& path) {
  struct stat info {};
  // A link to a regular file passes, since stat follows it; a folder does not, though access alone
  // could accept one.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

std::vector<std::string> standard_soundfonts() {
  return {
      "/usr/share/sounds/sf2/default-GM.sf2",
      "/usr/share/sounds/sf3/default-GM.sf3",
      "/usr/share/sounds/sf2/TimGM6mb.sf2",
      "/usr/share/sounds/sf2/FluidR3_GM.sf2",
  };
}

SoundfontChoice choose_soundfont(const char* explicit_path,
                                 const std::vector<std::string>& candidates,
                                 const std::string& named_by) {
  if (explicit_path != nullptr && *explicit_path != '\0') {
    if (readable_file(explicit_path)) return {std::string(explicit_path), {}};
    // The advice to unset the variable fits only a path that came from it, so any other source
    // gets the shorter message.
    if (named_by != "PICKTUNE_SOUNDFONT") {
      return {std::nullopt, std::string("The soundfont ") + explicit_path + " named by " +
                                named_by + " cannot be read: name a .sf2 file."};
    }
    return {std::nullopt, std::string("The soundfont ") + explicit_path +
                              " named by PICKTUNE_SOUNDFONT cannot be read: set it to a "
                              ".sf2 file, or unset it to use the installed one."};
  }
  // Reached only with a null or empty setting: an unreadable explicit path has already returned
  // its error.
  for (const auto& candidate : candidates) {
    if (readable_file(candidate)) return {candidate, {}};
  }
  return {std::nullopt,
          "No General MIDI soundfont is installed: install the timgm6mb-soundfont package, "
          "or set PICKTUNE_SOUNDFONT to a .sf2 file."};
}

}  // namespace picktune::player
