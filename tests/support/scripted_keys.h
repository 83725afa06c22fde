// SPDX-License-Identifier: MIT
// A keyboard for driving the console services without a terminal: keys
// come from a script. Its display is support/recording_display.h.
//
//   ScriptedKeys keys;
//   keys.type("12").type({KeyName::Left}).typeahead("ab").silence().type({Key(13)});
#pragma once

#include <deque>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "console/key_source.h"
#include "console/keys.h"

namespace picktune {

// Lets test failures name keys: 'a', ^C, #130, Left, F3, ...
inline std::string key_label(Key key) {
  static constexpr const char* kNames[] = {
      "Up",         "Down",         "Left",       "Right",      "Home",      "End",      "PageUp",
      "PageDown",   "Insert",       "Delete",     "CtrlLeft",   "CtrlRight", "CtrlHome", "CtrlEnd",
      "CtrlPageUp", "CtrlPageDown", "CtrlInsert", "CtrlDelete", "CtrlEnter", "Ctrl2"};
  const int n = key.code;
  if (n >= 0 && n < 32) return "^" + std::string(1, static_cast<char>('@' + n));
  if (n >= 32 && n < 127) return "'" + std::string(1, static_cast<char>(n)) + "'";
  if (n >= 127 && n <= 255) return "#" + std::to_string(n);
  const int f1 = static_cast<int>(KeyName::F1);
  const int mf1 = static_cast<int>(KeyName::ModifiedF1);
  if (n >= f1 && n < f1 + 12) return "F" + std::to_string(n - f1 + 1);
  if (n >= mf1 && n < mf1 + 12) return "ModifiedF" + std::to_string(n - mf1 + 1);
  if (key.is(KeyName::AltLetter)) return "AltLetter";
  if (key.is(KeyName::Pause)) return "Pause";
  if (key.is(KeyName::PrintEcho)) return "PrintEcho";
  if (key.is(KeyName::Unmappable)) return "Unmappable";
  if (key.is(KeyName::Other)) return "Other";
  const int index = n - static_cast<int>(KeyName::Up);
  if (index >= 0 && index < static_cast<int>(std::size(kNames))) return kNames[index];
  return "key " + std::to_string(n);
}

inline void PrintTo(const Key& key, std::ostream* out) { *out << key_label(key); }

namespace test {

// Thrown when the code under test waits for a key after the script's end,
// so a test that goes wrong fails instead of waiting for ever.
struct ScriptExhausted {};

class ScriptedKeys : public KeySource {
 public:
  // Keys typed one at a time: each arrives only when the reader waits.
  ScriptedKeys& type(std::initializer_list<Key> keys) {
    for (const Key key : keys) bursts_.push_back({key});
    return *this;
  }
  ScriptedKeys& type(std::string_view chars) {
    for (const char c : chars) bursts_.push_back({Key(static_cast<unsigned char>(c))});
    return *this;
  }
  // Keys typed ahead: from the first of them on, all are waiting together.
  ScriptedKeys& typeahead(std::string_view chars) {
    std::deque<Key> burst;
    for (const char c : chars) burst.push_back(Key(static_cast<unsigned char>(c)));
    bursts_.push_back(std::move(burst));
    return *this;
  }
  ScriptedKeys& typeahead(std::initializer_list<Key> keys) {
    bursts_.push_back(std::deque<Key>(keys));
    return *this;
  }
  // Waits that end without a key.
  ScriptedKeys& silence(int waits = 1) {
    for (int i = 0; i < waits; ++i) bursts_.push_back({});
    return *this;
  }
  // Keys already waiting before the reader first looks (typed during the
  // drawing of a screen).
  ScriptedKeys& waiting(std::string_view chars) {
    for (const char c : chars) ready_.push_back(Key(static_cast<unsigned char>(c)));
    return *this;
  }
  ScriptedKeys& waiting(std::initializer_list<Key> keys) {
    ready_.insert(ready_.end(), keys.begin(), keys.end());
    return *this;
  }

  std::optional<Key> wait_key(int /*timeout_ms*/) override {
    ++waits_;
    if (ready_.empty()) {
      if (bursts_.empty()) throw ScriptExhausted{};
      ready_ = std::move(bursts_.front());
      bursts_.pop_front();
      if (ready_.empty()) return std::nullopt;
    }
    const Key key = ready_.front();
    ready_.pop_front();
    return key;
  }
  bool key_waiting() override { return !ready_.empty(); }
  void discard_all() override {
    ready_.clear();
    ++discards_;
  }

  // Keys of the script not taken yet (the waiting ones included).
  std::size_t keys_left() const {
    std::size_t count = ready_.size();
    for (const auto& burst : bursts_) count += burst.size();
    return count;
  }
  int waits() const { return waits_; }
  int discards() const { return discards_; }

 private:
  std::deque<std::deque<Key>> bursts_;
  std::deque<Key> ready_;
  int waits_ = 0;
  int discards_ = 0;
};

}  // namespace test
}  // namespace picktune
