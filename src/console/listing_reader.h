// SPDX-License-Identifier: MIT
// The sequential text-file reader through which the song catalogue reads the
// listing file, and the catalogue's table of listing items.
//
// A file is opened for reading under a channel number from 1 to 255 and read
// in blocks of 512 bytes. Its data ends at the physical end of the file or at
// the first Ctrl-Z (byte 26), whichever comes first. ReadItem cuts the text
// into items: a comma or a line end (CR, CR LF) ends an item, a leading double
// quote groups commas and line ends into one item, blanks are trimmed. Every
// failure is a numbered error raised through RaiseError. The reader reaches
// files only through the FileSystem interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/file_access.h"

namespace picktune {

inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 255;
inline constexpr std::size_t kBlockSize = 512;      // bytes asked of the file per read
inline constexpr std::size_t kMaxTextSize = 32767;  // the longest text the program holds

class ListingReader {
 public:
  // `files` must outlive the reader.
  explicit ListingReader(FileSystem& files);
  // Closes every channel still open (as CloseAll).
  ~ListingReader();
  ListingReader(const ListingReader&) = delete;
  ListingReader& operator=(const ListingReader&) = delete;

  // Opens the existing file `name` for reading under `channel`. Raises
  // BadFileNameOrNumber for an empty name or a channel outside 1 to 255,
  // FileAlreadyOpen when the channel is open, and PathNotFound,
  // PermissionDenied, PathFileAccessError or FileNotFound when the system
  // refuses the file; a name that is not a regular file (a directory, a link,
  // a FIFO, a device) is refused with PathFileAccessError, without waiting. A failed open leaves
  // the channel closed.
  void OpenForInput(const std::string& name, std::int16_t channel);

  // -1 when the next read on `channel` would find the end of the data, else
  // 0; consumes nothing. Raises BadFileNameOrNumber for a channel that is not
  // open, PermissionDenied or PathFileAccessError when a block read is refused.
  std::int16_t AtEnd(std::int16_t channel);

  // Delivers the next item of `channel` and consumes it together with what
  // separates it from the next item. Raises InputPastEndOfFile when only blanks or
  // nothing are left, BadFileNameOrNumber for a channel that is not open,
  // PermissionDenied or PathFileAccessError when a block read is refused, and
  // OutOfMemory for an item longer than the longest text.
  std::string ReadItem(std::int16_t channel);

  // Closes the file of `channel` and frees the channel; a channel that is not
  // open is ignored. The channel is free even when the system refuses the
  // close, which then raises PermissionDenied or PathFileAccessError.
  void CloseChannel(std::int16_t channel);

  // Closes every open channel, for the end of the program. Never raises: the
  // files were only read, so a refused close loses nothing.
  void CloseAll() noexcept;

  // Whether a file is open under `channel` (false for any number outside 1 to 255).
  bool is_open(std::int16_t channel) const;

 private:
  struct Channel;

  // The open channel `channel`, or raises BadFileNameOrNumber.
  Channel& open_channel(std::int16_t channel);

  FileSystem& files_;
  // Indexed by channel number; null while the channel is closed. (No braced
  // initialiser: it would need Channel complete here.)
  std::array<std::unique_ptr<Channel>, kLastChannel + 1> channels_;
};

inline constexpr int kSongLineSlots = 316;

// The song catalogue's table of 316 text slots, indices 0 to 315, each the
// empty text at the start. The table lives as long as the program.
class SongLines {
 public:
  // Slot `index`; an index outside 0 to 315 raises SubscriptOutOfRange
  // before anything is read or written.
  std::string& slot(std::int16_t index);
  const std::string& slot(std::int16_t index) const;

  // Makes every slot the empty text and releases the texts' memory; the 316
  // slots stay usable.
  void ClearAll();

 private:
  std::array<std::string, kSongLineSlots> slots_{};
};

}  // namespace picktune
