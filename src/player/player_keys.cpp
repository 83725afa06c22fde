// SPDX-License-Identifier: MIT
#include "player/player_keys.h"

#include <optional>

namespace picktune::player {
namespace {

// Turns the bytes of a terminal into player keys with a small state machine. In Ground a byte
// names its key at once, in feed or through plain_key; after an Esc, feed follows the sequence to
// its final byte and hands that to cursor_key. The state outlives a call, so a sequence may arrive
// split over several reads. Once the wait after an Esc runs out, the caller has to call
// wait_passed, or a lone Esc goes unreported.
constexpr char kEsc = 0x1B;
constexpr char kCtrlC = 0x03;

// The keys of one character beyond the first few.
std::optional<PlayerKey> plain_key(char c) {
  switch (c) {
    case '<':
    case ',':
      return PlayerKey::Slower;
    case '>':
    case '.':
      return PlayerKey::Faster;
    case '[':
      return PlayerKey::KeyDown;
    case ']':
      return PlayerKey::KeyUp;
    case '\t':
      return PlayerKey::NextChannel;
    case 'm':
    case 'M':
      return PlayerKey::Mute;
    case 's':
    case 'S':
      return PlayerKey::Solo;
    case 'u':
    case 'U':
      return PlayerKey::HearAll;
    case 'l':
    case 'L':
      return PlayerKey::Loop;
    case 'c':
    case 'C':
      return PlayerKey::ChannelView;
    case '?':
    case 'h':
    case 'H':
      return PlayerKey::Help;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Serves both kinds of sequence. An unknown final byte adds no key: Delete, sent as Esc [ 3 ~,
// ends in '~' and is dropped whole.
void PlayerKeyDecoder::cursor_key(char final, std::vector<PlayerKey>& keys) {
  switch (final) {
    case 'A':
      keys.push_back(PlayerKey::Forward60);
      break;
    case 'B':
      keys.push_back(PlayerKey::Back60);
      break;
    case 'C':
      keys.push_back(PlayerKey::Forward10);
      break;
    case 'D':
      keys.push_back(PlayerKey::Back10);
      break;
    case 'Z':  // Shift-Tab
      keys.push_back(PlayerKey::PreviousChannel);
      break;
    default:
      break;
  }
}

void PlayerKeyDecoder::feed(std::string_view bytes, std::vector<PlayerKey>& keys) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    // Tested ahead of the state, so Ctrl-C works even inside an unfinished sequence, which is
    // given up.
    if (c == kCtrlC) {  // stops whatever came before it
      state_ = State::Ground;
      keys.push_back(PlayerKey::Stop);
      continue;
    }
    switch (state_) {
      case State::Escape:
        if (c == '[') {
          state_ = State::ControlSequence;
        } else if (c == 'O') {
          state_ = State::SingleShift;
        } else if (c == kEsc) {
          keys.push_back(PlayerKey::Stop);  // the first Esc stood alone; wait on the second
        } else {
          state_ = State::Ground;  // Alt with a key: not ours
        }
        continue;
      case State::ControlSequence:
        // Parameters and intermediates until the final byte.
        if (byte >= 0x40 && byte <= 0x7E) {
          // Ctrl-Right, sent as Esc [ 1 ; 5 C, skips '1', ';' and '5', all below 0x40; 'C' then
          // gives Forward10, as without Ctrl.
          state_ = State::Ground;
          cursor_key(c, keys);
        }
        continue;
      case State::SingleShift:
        state_ = State::Ground;
        cursor_key(c, keys);
        continue;
      case State::Ground:
        break;
    }
    if (c == kEsc) {
      state_ = State::Escape;
    } else if (c == 'q' || c == 'Q') {
      keys.push_back(PlayerKey::Stop);
    } else if (c == ' ') {
      keys.push_back(PlayerKey::Pause);
    } else if (c == '+') {
      keys.push_back(PlayerKey::Louder);
    } else if (c == '-') {
      keys.push_back(PlayerKey::Softer);
    } else if (auto key = plain_key(c)) {
      keys.push_back(*key);
    }
  }
}

void PlayerKeyDecoder::wait_passed(std::vector<PlayerKey>& keys) {
  // After Esc [ or Esc O the state has moved on, so a late call adds no Stop and the sequence can
  // still finish.
  if (state_ != State::Escape) return;
  state_ = State::Ground;
  keys.push_back(PlayerKey::Stop);
}

}  // namespace picktune::player
