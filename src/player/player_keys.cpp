// SPDX-License-Identifier: MIT
#include "player/player_keys.h"

namespace picktune::player {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kCtrlC = 0x03;

}  // namespace

// Both the bracket and the letter-O forms end here, so Esc [ A and Esc O A give the same key. A
// final byte without a case appends nothing, which is how the sequences of other keys disappear.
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
    default:
      break;
  }
}

// The state outlives the call, so a sequence split between two reads decodes as one: Esc [ in the
// first call and A in the next still give Forward60.
void PlayerKeyDecoder::feed(std::string_view bytes, std::vector<PlayerKey>& keys) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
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
      // Parameter bytes lie below 0x40 and are dropped: in Esc [ 1 ; 5 C, the C (0x43) is the
      // first byte in range, so it reads as a plain Right.
      case State::ControlSequence:
        // Parameters and intermediates until the final byte.
        if (byte >= 0x40 && byte <= 0x7E) {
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
    }
  }
}

void PlayerKeyDecoder::wait_passed(std::vector<PlayerKey>& keys) {
  // An unfinished control sequence stays pending, so its late final byte is not mistaken for a
  // typed key.
  if (state_ != State::Escape) return;
  state_ = State::Ground;
  keys.push_back(PlayerKey::Stop);
}

}  // namespace picktune::player
