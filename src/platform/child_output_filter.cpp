// SPDX-License-Identifier: MIT
#include "platform/child_output_filter.h"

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

// Where a device control string that `data` leaves open begins, when it
// began within the last kLongestHeld bytes; data.size() otherwise. BEL, CAN,
// SUB and ESC with the byte after it (ST is ESC and a backslash) end one.
std::size_t open_control_string(std::string_view data) {
  const std::size_t start = data.rfind("\x1bP");
  if (start == std::string_view::npos || data.size() - start > kLongestHeld) return data.size();
  const std::size_t end = data.find_first_of("\x1b\x07\x18\x1a", start + 1);
  const bool last_escape = end == data.size() - 1 && data[end] == '\x1b';
  return end == std::string_view::npos || last_escape ? start : data.size();
}

}  // namespace

void ChildOutputFilter::add(std::string_view bytes, std::string& out) {
  std::string joined;
  if (!cut_.empty()) {
    joined = cut_;
    joined.append(bytes);
    bytes = joined;
  }
  std::string filtered = std::move(held_);
  const std::size_t cut = append_filtered(bytes, filtered);
  cut_ = std::string(bytes.substr(cut));
  const std::size_t open = open_control_string(filtered);
  out.append(filtered, 0, open);
  held_ = filtered.substr(open);
}

void ChildOutputFilter::finish(std::string& out) {
  out += held_;
  if (append_filtered(cut_, out) < cut_.size()) out += kReplacement;
  held_.clear();
  cut_.clear();
  // The end of the output ends any sequence too.
  state_ = State::Ground;
}

std::size_t ChildOutputFilter::append_filtered(std::string_view data, std::string& out) {
  std::size_t i = 0;
  while (i < data.size()) {
    const auto lead = static_cast<unsigned char>(data[i]);
    if (lead < 0x80) {
      if (const char c = filter_ascii(data[i])) out += c;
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
    out.append(length != 0 && n == length ? data.substr(i, n) : kReplacement);
    // In libvterm a character beyond ASCII ends a control sequence, is passed
    // over inside a string, and after an ESC forgets the sequence's
    // intermediate bytes (ESC ( e-acute [ is ESC [).
    if (state_ == State::ControlSequence) state_ = State::Ground;
    escape_intermediates_ = false;
    i += n;
  }
  return data.size();
}

char ChildOutputFilter::filter_ascii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte == 0x18 || byte == 0x1a) {
    state_ = State::Ground;  // CAN and SUB cancel a sequence or string
    return c;
  }
  if (byte == 0x1b) {
    state_ = State::Escape;
    escape_intermediates_ = false;
    return c;
  }
  if (byte == 0x07 && state_ == State::String) {
    state_ = State::Ground;  // BEL ends a string too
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
      if (byte < 0x30) {
        escape_intermediates_ = true;
      } else if (escape_intermediates_) {
        state_ = State::Ground;
      } else if (byte == '[') {
        state_ = State::ControlSequence;
        separators_ = 0;
        dropping_ = false;
      } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
        state_ = State::String;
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
