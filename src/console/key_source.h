// SPDX-License-Identifier: MIT
// The keyboard buffer as the console services see it.
#pragma once

#include <optional>

#include "console/keys.h"

namespace picktune {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Takes the next key, waiting at most `timeout_ms` (negative: no limit).
  // Nothing when none arrived in time, when the wait was woken early because
  // the key watch noted a request, or when the keyboard input has ended.
  virtual std::optional<Key> wait_key(int timeout_ms) = 0;
  // True when a key is already waiting.
  virtual bool key_waiting() = 0;
  // Discards every key waiting in the buffer.
  virtual void discard_all() = 0;
  // True once the keyboard input has ended for good (the terminal went
  // away); keys still waiting can be taken.
  virtual bool input_ended() { return false; }
};

}  // namespace picktune
