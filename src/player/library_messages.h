// SPDX-License-Identifier: MIT
// The audio libraries' own messages, kept off the screen: fluidsynth's, ALSA's
// and GLib's (the libraries fluidsynth loads soundfonts with), and what
// libraries print on standard error themselves. The player tells the user in
// its own words what went wrong; the last message is kept for diagnostics.
#pragma once

#include <string>

namespace picktune::player {

// Routes fluidsynth's, ALSA's and GLib's messages away from the screen, once.
void capture_library_messages();

// The most recent error message fluidsynth logged (for diagnostics only).
std::string last_synth_message();

// Takes standard error for the messages the audio libraries print there
// themselves (libpulse does, for one, without a writable home folder): they
// are kept with fluidsynth's messages, off the screen. Returns a descriptor
// for the standard error as it was, or -1 when it stays as it is.
int capture_standard_error();

}  // namespace picktune::player
