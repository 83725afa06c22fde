// SPDX-License-Identifier: MIT
#include "platform/child_output_filter.h"

#include <vterm.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace picktune {
namespace {

// U+FFFD, what a malformed piece of UTF-8 becomes.
constexpr std::string_view kReplacement = "\xef\xbf\xbd";

// 16 parameters: 15 separators between them.
constexpr int kMostSeparators = 15;

// The longest device control string held back whole: a status request is a
// few bytes.
constexpr std::size_t kLongestHeld = 256;

// The length of the UTF-8 character `lead` begins; 0 for a byte that begins
// none.
std::size_t character_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `next` goes on with the character `lead` began, as its byte
// number `n` (from 1). The second byte's range rules out overlong forms,
// surrogates and code points past U+10FFFF.
bool continues(unsigned char lead, std::size_t n, unsigned char next) {
  const unsigned low = n == 1 && lead == 0xE0 ? 0xA0 : n == 1 && lead == 0xF0 ? 0x90 : 0x80;
  const unsigned high = n == 1 && lead == 0xED ? 0x9F : n == 1 && lead == 0xF4 ? 0x8F : 0xBF;
  return next >= low && next <= high;
}

// Whether libvterm joins `character` (whole, well-formed UTF-8) to the
// character before it, as a combining mark: asked of a terminal of its own
// once per character.
bool joins_previous(std::string_view character) {
  std::uint32_t key = 0;
  for (const char byte : character) key = key << 8 | static_cast<unsigned char>(byte);
  static std::mutex lock;
  static std::unordered_map<std::uint32_t, bool> known;
  const std::lock_guard<std::mutex> guard(lock);
  const auto found = known.find(key);
  if (found != known.end()) return found->second;
  VTerm* vterm = vterm_new(1, 4);
  vterm_set_utf8(vterm, 1);
  VTermScreen* screen = vterm_obtain_screen(vterm);
  vterm_screen_reset(screen, 1);
  const std::string probe = "a" + std::string(character);
  vterm_input_write(vterm, probe.data(), probe.size());
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
  vterm_free(vterm);
  return known[key] = cell.chars[1] != 0;
}

}  // namespace

void ChildOutputFilter::add(std::string_view bytes, std::string& out) {
  std::string joined;
  if (!cut_.empty()) {
    joined = cut_;
    joined.append(bytes);
    bytes = joined;
  }
  // Positions count in `filtered`, which begins with what was held back: the
  // device control string, when there is one, begins it.
  std::string filtered = std::move(held_);
  held_.clear();
  escape_at_ = 0;
  string_at_ = 0;
  const std::size_t cut = append_filtered(bytes, filtered);
  cut_ = std::string(bytes.substr(cut));
  // A device control string still open (or at the ESC that may end it).
  const bool open = in_control_string_ && (state_ == State::String || state_ == State::Escape);
  const std::size_t keep =
      open && filtered.size() - string_at_ <= kLongestHeld ? string_at_ : filtered.size();
  out.append(filtered, 0, keep);
  held_ = filtered.substr(keep);
}

void ChildOutputFilter::finish(std::string& out) {
  out += held_;
  if (append_filtered(cut_, out) < cut_.size()) out += kReplacement;
  held_.clear();
  cut_.clear();
  // The end of the output ends any sequence or string too.
  state_ = State::Ground;
  in_control_string_ = false;
}

std::size_t ChildOutputFilter::append_filtered(std::string_view data, std::string& out) {
  std::size_t i = 0;
  while (i < data.size()) {
    const auto lead = static_cast<unsigned char>(data[i]);
    if (lead < 0x80) {
      if (const char c = filter_ascii(data[i], out.size())) out += c;
      ++i;
      continue;
    }
    const std::size_t length = character_length(lead);
    std::size_t n = 1;
    while (n < length && i + n < data.size() &&
           continues(lead, n, static_cast<unsigned char>(data[i + n]))) {
      ++n;
    }
    if (length != 0 && n < length && i + n == data.size()) return i;
    // Left out: the C1 controls written as characters (U+0080 to U+009F),
    // which libvterm takes for characters of width -1 and moves the cursor
    // back for, past column 1 at the start of a row; and combining marks,
    // which code page 437 has none of, and which libvterm, when one begins
    // a write after a character in the last column, makes the pending wrap
    // for at once.
    const bool whole = length != 0 && n == length;
    const bool c1_control =
        lead == 0xC2 && n == 2 && static_cast<unsigned char>(data[i + 1]) < 0xA0;
    if (!c1_control && !(whole && joins_previous(data.substr(i, n)))) {
      out.append(whole ? data.substr(i, n) : kReplacement);
      // In libvterm a character beyond ASCII ends a control sequence, and
      // is passed over after an ESC and inside a string.
      if (state_ == State::ControlSequence) state_ = State::Ground;
    }
    i += n;
  }
  return data.size();
}

char ChildOutputFilter::filter_ascii(char c, std::size_t at) {
  const auto byte = static_cast<unsigned char>(c);
  // CAN and SUB cancel a sequence or string, BEL ends a string too.
  if (byte == 0x18 || byte == 0x1a || (byte == 0x07 && state_ == State::String)) {
    state_ = State::Ground;
    in_control_string_ = false;
    return c;
  }
  if (byte == 0x1b) {
    state_ = State::Escape;
    escape_at_ = at;
    return c;
  }
  // The other controls, and DEL, act or are ignored inside a sequence,
  // which goes on past them.
  if (byte < 0x20 || byte == 0x7f) return c;
  switch (state_) {
    case State::Ground:
      printed_ = true;
      return c;
    case State::String:
      return c;
    case State::Escape:
      // As libvterm reads them: ESC [, ESC ] and ESC P whatever intermediate
      // bytes stand between, any other final byte ends the sequence.
      if (byte < 0x30) return c;
      in_control_string_ = byte == 'P';
      if (byte == '[') {
        state_ = State::ControlSequence;
        separators_ = 0;
        dropping_ = false;
      } else if (byte == ']' || byte == 'P') {
        state_ = State::String;
        string_at_ = escape_at_;
      } else {
        state_ = State::Ground;
      }
      return c;
    case State::ControlSequence:
      break;
  }
  if (byte >= 0x40) {
    state_ = State::Ground;
    // Repeating the last character before there is one: cancelled instead
    // (with whatever else ends in 'b').
    return byte == 'b' && !printed_ ? '\x18' : c;
  }
  if (byte == ';' || byte == ':') {
    if (separators_ == kMostSeparators) {
      dropping_ = true;
    } else {
      ++separators_;
    }
  }
  return byte >= 0x30 && dropping_ ? '\0' : c;
}

}  // namespace picktune
