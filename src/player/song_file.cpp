// SPDX-License-Identifier: MIT
#include "player/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/short_names.h"
#include "system/fd.h"

namespace picktune::player {
namespace {

// The path found so far survives in the result, while the bytes are emptied so that a failed load
// never carries part of a song.
SongFile failed(SongFile file, SongFileProblem problem, std::string error) {
  file.problem = problem;
  file.error = std::move(error);
  file.bytes.clear();
  return file;
}

}  // namespace

std::optional<std::string> resolve_song_name(const std::string& folder,
                                             const std::string& requested) {
  if (requested.empty()) return std::nullopt;
  // With a slash the folder plays no part and only existence is tested; whether it is a regular
  // file is left to load_song_file.
  if (requested.find('/') != std::string::npos) {
    struct stat info {};
    if (::stat(requested.c_str(), &info) != 0) return std::nullopt;
    return requested;
  }
  auto name = resolve_dos_name(folder, requested);
  if (!name) return std::nullopt;
  // For the current folder the bare name is returned, so the path reads "song.mid" and not
  // "./song.mid".
  return folder == "." ? *name : folder + "/" + *name;
}

SongFile load_song_file(const std::string& requested) {
  SongFile file;
  auto path = resolve_song_name(".", requested);
  if (!path) return failed(std::move(file), SongFileProblem::NotFound, "File not found");
  file.path = *path;
  // O_NONBLOCK: opening a pipe without a writer must not wait; it is
  // refused below anyway, as is everything that is not a regular file.
  const Fd fd(::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    // The file can vanish between the lookup and the open, and that is reported just as a name
    // that was never found.
    if (errno == ENOENT)
      return failed(std::move(file), SongFileProblem::NotFound, "File not found");
    return failed(std::move(file), SongFileProblem::Unreadable,
                  std::string("cannot be read (") + std::strerror(errno) + ")");
  }
  struct stat info {};
  // Asks the open descriptor and not the path, so the file checked is the one read even if the
  // name is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) {
    return failed(std::move(file), SongFileProblem::Unreadable,
                  std::string("cannot be read (") + std::strerror(errno) + ")");
  }
  if (S_ISDIR(info.st_mode)) {
    return failed(std::move(file), SongFileProblem::NotRegular, "is a folder, not a song file");
  }
  if (!S_ISREG(info.st_mode)) {
    return failed(std::move(file), SongFileProblem::NotRegular, "is not a regular file");
  }
  // Checked before the buffer is sized, so a huge file costs no memory. Exactly 33554432 bytes
  // still passes; one more is refused.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxSongBytes) {
    return failed(std::move(file), SongFileProblem::TooLarge,
                  "is too large to be a MIDI song (" + std::to_string(info.st_size) + " bytes)");
  }
  file.bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  // Reads what fstat announced; a file that shrinks meanwhile ends early, one
  // that grows is read as far as announced.
  while (have < file.bytes.size()) {
    // A read may return less than asked for, so each one continues at the count reached so far.
    ssize_t n = ::read(fd.get(), file.bytes.data() + have, file.bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return failed(std::move(file), SongFileProblem::Unreadable,
                    std::string("cannot be read (") + std::strerror(errno) + ")");
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  // Cuts off the zero bytes that resize left beyond what was read. An empty file skips the loop
  // and comes back with no bytes and no problem.
  file.bytes.resize(have);
  return file;
}

}  // namespace picktune::player
