// SPDX-License-Identifier: MIT
#include "console/listing_reader.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "console/errors.h"
#include "console/keys.h"

namespace picktune {

namespace {

// What read_byte gives at the end of the data, in place of a byte value.
constexpr int kEndOfData = -1;

constexpr int kCarriageReturn = 13;
constexpr int kNul = 0;
constexpr unsigned char kCtrlZ = 26;

bool valid_channel(std::int16_t channel) {
  return channel >= kFirstChannel && channel <= kLastChannel;
}

// The error for a refused block read or close: a sharing or lock violation is
// "Permission denied", any other refusal "Path/File access error".
[[noreturn]] void raise_refused_access(FileFailure failure) {
  RaiseError(failure == FileFailure::SharingViolation ? ErrorNumber::PermissionDenied
                                                      : ErrorNumber::PathFileAccessError);
}

// The error for a refused open.
[[noreturn]] void raise_refused_open(FileFailure failure) {
  switch (failure) {
    case FileFailure::PathNotFound:
      RaiseError(ErrorNumber::PathNotFound);
    case FileFailure::SharingViolation:
      RaiseError(ErrorNumber::PermissionDenied);
    case FileFailure::AccessDenied:
      RaiseError(ErrorNumber::PathFileAccessError);
    case FileFailure::None:
    case FileFailure::NotFound:
      break;
  }
  RaiseError(ErrorNumber::FileNotFound);
}

// Appends one byte to an item, which may not grow beyond the longest text.
void append_byte(std::string& item, int byte) {
  if (item.size() >= kMaxTextSize) RaiseError(ErrorNumber::OutOfMemory);
  item.push_back(static_cast<char>(byte));
}

}  // namespace

struct ListingReader::Channel {
  std::unique_ptr<BlockFile> file;
  std::array<unsigned char, kBlockSize> buffer{};
  std::size_t count = 0;     // valid bytes in the buffer
  std::size_t position = 0;  // index of the next byte to deliver
  bool has_data = true;      // cleared for good once the end of the data is met

  // The next byte, or kEndOfData. A Ctrl-Z ends the data and stays unread.
  int read_byte() {
    if (!has_data) return kEndOfData;
    if (position == count) {
      FileFailure failure = FileFailure::None;
      const long got = file->read(buffer.data(), buffer.size(), failure);
      if (got < 0) raise_refused_access(failure);
      if (got == 0) {
        has_data = false;
        return kEndOfData;
      }
      count = std::min(static_cast<std::size_t>(got), buffer.size());
      position = 0;
    }
    const unsigned char byte = buffer[position];
    if (byte == kCtrlZ) {
      has_data = false;
      return kEndOfData;
    }
    ++position;
    return byte;
  }

  // Makes the byte just read the next one again.
  void put_back() {
    assert(position > 0);
    --position;
  }

  // Consumes an LF that directly follows a CR just read, and nothing else.
  void finish_line_end() {
    const int next = read_byte();
    if (next != kEndOfData && next != kLineFeed) put_back();
  }

  int next_non_blank() {
    int byte = read_byte();
    while (byte == kBlank) byte = read_byte();
    return byte;
  }

  // Collects a quoted item after its opening quote: every byte up to the
  // closing quote or the end of the data, commas and line ends included, NUL
  // bytes dropped. Then consumes what separates it from the next item.
  std::string quoted_item() {
    std::string item;
    for (int byte = read_byte(); byte != kEndOfData && byte != kQuote; byte = read_byte()) {
      if (byte != kNul) append_byte(item, byte);
    }
    const int after = next_non_blank();
    if (after == kCarriageReturn) {
      finish_line_end();
    } else if (after != kComma && after != kEndOfData) {
      put_back();
    }
    return item;
  }

  // Collects an unquoted item beginning with `byte`, up to a comma, a line
  // end or the end of the data, trimmed of leading blanks and TABs and of
  // trailing blanks. LFs are dropped, and so is a CR directly after an LF:
  // neither ends the item. Trailing blanks are held back as a count so that
  // only the trimmed text counts against the longest text.
  std::string unquoted_item(int byte) {
    std::string item;
    std::size_t held_blanks = 0;
    bool after_line_feed = false;
    for (; byte != kEndOfData && byte != kComma; byte = read_byte()) {
      const bool dropped_return = byte == kCarriageReturn && after_line_feed;
      after_line_feed = byte == kLineFeed;
      if (byte == kCarriageReturn && !dropped_return) {
        finish_line_end();
        break;
      }
      if (dropped_return || byte == kLineFeed || byte == kNul) continue;
      if (item.empty() && (byte == kBlank || byte == kTab)) continue;
      if (byte == kBlank) {
        ++held_blanks;
        continue;
      }
      for (; held_blanks > 0; --held_blanks) append_byte(item, kBlank);
      append_byte(item, byte);
      after_line_feed = take_plain_run(item, held_blanks) ? false : after_line_feed;
    }
    return item;
  }

  // Takes, at once, the bytes waiting in the buffer that the loop above
  // would take one by one into a non-empty item: up to the first comma, CR,
  // LF, NUL or Ctrl-Z, with blanks held back as it holds them. True when it
  // took any.
  bool take_plain_run(std::string& item, std::size_t& held_blanks) {
    const std::size_t start = position;
    std::size_t end = start;
    std::size_t last_plain = start;  // one past the last byte that is not a blank
    for (; end < count; ++end) {
      const unsigned char byte = buffer[end];
      if (byte == kComma || byte == kCarriageReturn || byte == kLineFeed || byte == kNul ||
          byte == kCtrlZ) {
        break;
      }
      if (byte != kBlank) last_plain = end + 1;
    }
    if (end == start) return false;
    if (last_plain > start) {
      const std::size_t added = held_blanks + (last_plain - start);
      if (item.size() + added > kMaxTextSize) RaiseError(ErrorNumber::OutOfMemory);
      item.append(held_blanks, static_cast<char>(kBlank));
      item.append(reinterpret_cast<const char*>(buffer.data() + start), last_plain - start);
      held_blanks = 0;
    }
    held_blanks += end - std::max(last_plain, start);
    position = end;
    return true;
  }
};

ListingReader::ListingReader(FileSystem& files) : files_(files) {}

ListingReader::~ListingReader() { CloseAll(); }

void ListingReader::OpenForInput(const std::string& name, std::int16_t channel) {
  // A name holding a NUL byte would reach the system cut short, naming
  // another file; it is refused like an empty name.
  if (!valid_channel(channel) || name.empty() || name.find('\0') != std::string::npos) {
    RaiseError(ErrorNumber::BadFileNameOrNumber);
  }
  auto& slot = channels_[static_cast<std::size_t>(channel)];
  if (slot) RaiseError(ErrorNumber::FileAlreadyOpen);
  FileFailure failure = FileFailure::None;
  std::unique_ptr<BlockFile> file = files_.open_for_reading(name, failure);
  if (!file) raise_refused_open(failure);
  slot = std::make_unique<Channel>();
  slot->file = std::move(file);
}

std::int16_t ListingReader::AtEnd(std::int16_t channel) {
  Channel& open = open_channel(channel);
  if (!open.has_data) return -1;
  if (open.read_byte() == kEndOfData) return -1;
  open.put_back();
  return 0;
}

std::string ListingReader::ReadItem(std::int16_t channel) {
  Channel& open = open_channel(channel);
  const int first = open.next_non_blank();
  if (first == kEndOfData) RaiseError(ErrorNumber::InputPastEndOfFile);
  if (first == kQuote) return open.quoted_item();
  return open.unquoted_item(first);
}

void ListingReader::CloseChannel(std::int16_t channel) {
  if (!valid_channel(channel)) return;
  std::unique_ptr<Channel> open = std::move(channels_[static_cast<std::size_t>(channel)]);
  if (!open) return;
  const FileFailure failure = open->file->close();
  if (failure != FileFailure::None) raise_refused_access(failure);
}

void ListingReader::CloseAll() noexcept {
  for (auto& slot : channels_) {
    if (!slot) continue;
    std::unique_ptr<Channel> open = std::move(slot);
    (void)open->file->close();
  }
}

bool ListingReader::is_open(std::int16_t channel) const {
  return valid_channel(channel) && channels_[static_cast<std::size_t>(channel)] != nullptr;
}

ListingReader::Channel& ListingReader::open_channel(std::int16_t channel) {
  if (!is_open(channel)) RaiseError(ErrorNumber::BadFileNameOrNumber);
  return *channels_[static_cast<std::size_t>(channel)];
}

std::string& SongLines::slot(std::int16_t index) {
  if (index < 0 || index >= kSongLineSlots) RaiseError(ErrorNumber::SubscriptOutOfRange);
  return slots_[static_cast<std::size_t>(index)];
}

const std::string& SongLines::slot(std::int16_t index) const {
  if (index < 0 || index >= kSongLineSlots) RaiseError(ErrorNumber::SubscriptOutOfRange);
  return slots_[static_cast<std::size_t>(index)];
}

void SongLines::ClearAll() {
  for (std::string& text : slots_) std::string().swap(text);
}

}  // namespace picktune
