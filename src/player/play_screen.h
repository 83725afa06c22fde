// SPDX-License-Identifier: MIT
// The player's screen while a song plays in real time: the status row and
// the rows below it (lyrics, the channel view or the key help), redrawn a
// few times a second, and the keys acted on as they come.
#pragma once

#include <string>

namespace picktune::player {

class LyricLines;
class MidiSong;
class SongControls;
class TerminalSession;
struct ListenerSettings;

// Plays in real time until the song ends (true) or a key or signal stops it (false).
// The volume keys start from `start_db`, the starting gain.
bool play_in_real_time(TerminalSession& terminal, SongControls& controls, const MidiSong& song,
                       const std::string& title, const LyricLines& lyrics,
                       const ListenerSettings& settings, int start_db);

}  // namespace picktune::player
