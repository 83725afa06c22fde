// The keyboard buffer as the console services see it.
#pragma once

#include <optional>

#include "console/keys.h"

namespace picktune {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Takes the next key, waiting at most `timeout_ms` (negative: no limit);
  // nothing when none arrived in time.
  virtual std::optional<Key> wait_key(int timeout_ms) = 0;
  // True when a key is already waiting.
  virtual bool key_waiting() = 0;
  // Discards every key waiting in the buffer.
  virtual void discard_all() = 0;
};

}  // namespace picktune
