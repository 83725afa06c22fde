// SPDX-License-Identifier: MIT
// Finding and loading the song file the player was asked for.
//
// The name comes from the menu as the user typed it ("MYSONG.mid",
// "MOONLI~1.mid"); it is found in the current folder as DOS programs would
// find it: the exact name, an 8.3 alias, or the name ignoring case. A name
// with a '/' is taken as a path, exactly as given. Before the file is read it
// must be a regular file of a size a song can have, so a folder, a device or
// a pipe under a song's name never hangs the player.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace picktune::player {

// Files larger than this are refused unread: no song comes near it.
constexpr std::uint64_t kMaxSongBytes = 32ull * 1024 * 1024;

enum class SongFileProblem {
  None,
  NotFound,    // no file by that name
  NotRegular,  // a folder, device, pipe ...
  TooLarge,
  Unreadable,  // permission or read error
};

struct SongFile {
  std::string path;                 // the path that was read ("moonlight sonata.mid")
  std::vector<std::uint8_t> bytes;  // the whole file
  SongFileProblem problem = SongFileProblem::None;
  std::string error;  // one short phrase when problem != SongFileProblem::None
};

// The path in `folder` that `requested` names, or nullopt when none does.
std::optional<std::string> resolve_song_name(const std::string& folder,
                                             const std::string& requested);

// Resolves `requested` in the current folder and reads it whole (read only).
SongFile load_song_file(const std::string& requested);

}  // namespace picktune::player
