#include "player/player_keys.h"

namespace picktune::player {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kCtrlC = 0x03;

}  // namespace

void PlayerKeyDecoder::cursor_key(char final, std::vector<PlayerKey>& keys) {
  switch (final) {
    case 'A': keys.push_back(PlayerKey::kForward60); break;
    case 'B': keys.push_back(PlayerKey::kBack60); break;
    case 'C': keys.push_back(PlayerKey::kForward10); break;
    case 'D': keys.push_back(PlayerKey::kBack10); break;
    default: break;
  }
}

void PlayerKeyDecoder::feed(std::string_view bytes, std::vector<PlayerKey>& keys) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (c == kCtrlC) {  // stops whatever came before it
      state_ = State::kGround;
      keys.push_back(PlayerKey::kStop);
      continue;
    }
    switch (state_) {
      case State::kEscape:
        if (c == '[') {
          state_ = State::kControlSequence;
        } else if (c == 'O') {
          state_ = State::kSingleShift;
        } else if (c == kEsc) {
          keys.push_back(PlayerKey::kStop);  // the first Esc stood alone; wait on the second
        } else {
          state_ = State::kGround;  // Alt with a key: not ours
        }
        continue;
      case State::kControlSequence:
        // Parameters and intermediates until the final byte.
        if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::kGround;
          cursor_key(c, keys);
        }
        continue;
      case State::kSingleShift:
        state_ = State::kGround;
        cursor_key(c, keys);
        continue;
      case State::kGround:
        break;
    }
    if (c == kEsc) {
      state_ = State::kEscape;
    } else if (c == 'q' || c == 'Q') {
      keys.push_back(PlayerKey::kStop);
    } else if (c == ' ') {
      keys.push_back(PlayerKey::kPause);
    } else if (c == '+') {
      keys.push_back(PlayerKey::kLouder);
    } else if (c == '-') {
      keys.push_back(PlayerKey::kSofter);
    }
  }
}

void PlayerKeyDecoder::wait_passed(std::vector<PlayerKey>& keys) {
  if (state_ != State::kEscape) return;
  state_ = State::kGround;
  keys.push_back(PlayerKey::kStop);
}

}  // namespace picktune::player
