// SPDX-License-Identifier: MIT
// The texts of a song as the player shows them: its bytes as UTF-8 (read as
// Windows-1252, which covers Latin-1, where they are no UTF-8, as MIDI tools
// read them), a karaoke song's title from its "@T" line, and the words to
// show while the song plays, without karaoke's information lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "player/midi_file.h"

namespace picktune::player {

// `bytes` as UTF-8: as they are when they are valid UTF-8, else each byte
// as the Windows-1252 character it stands for (its five unused codes as the
// control characters of those numbers).
std::string text_as_utf8(std::span<const std::uint8_t> bytes);

// A karaoke song's title: its first "@T" text or lyric, or its track name
// when that is an "@T" line, without the mark and the blanks around it;
// nullopt when there is none.
std::optional<std::string> karaoke_title(const MidiSong& song);

// The words to show while the song plays, in time order. A karaoke song (its
// file name ends in ".kar", or a text event starts with "@KMIDI") has them as
// the text events of its words track (the one with most texts that are no
// "@" information lines), without those lines; any other song
// as its lyric events, without karaoke's "@" marks. Information given before
// the first word ("DURATION: 46") is no word. Empty when the song has none.
std::vector<SongText> song_lyrics(const MidiSong& song, bool karaoke_file_name);

}  // namespace picktune::player
