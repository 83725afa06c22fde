// SPDX-License-Identifier: MIT
// Short names packed into two words, and a table keyed by them: giving out
// the aliases of a folder of 100,000 songs looks up a name for every number
// tried, so the table takes one allocation for the whole folder instead of
// one per name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace picktune {

// A name of at most 16 bytes packed into two words (zero-padded), the key of
// the table below: short names and aliases have no NUL byte and are never
// empty, so a packed name is never all zeros; an alias is longer than 16
// characters only with a number of more than 11 digits.
struct PackedName {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool operator==(const PackedName& other) const {
    return first == other.first && second == other.second;
  }
};

// The first 16 bytes of `name`, packed.
PackedName pack(std::string_view name);

// An open-addressing table from packed names to numbers.
class PackedTable {
 public:
  // Room for `expected` names before the first rehash.
  explicit PackedTable(std::size_t expected) { rehash(expected); }

  // The number kept for `key`, set to `initial` when `key` is new; the
  // second member tells whether it was new. The pointer holds until the
  // next insertion.
  std::pair<std::uint64_t*, bool> find_or_insert(PackedName key, std::uint64_t initial);

  // Adds `key`; false when it was there already.
  bool insert(PackedName key) { return find_or_insert(key, 0).second; }

  // True when `key` is in the table.
  bool contains(PackedName key) const;

 private:
  std::size_t home(PackedName key) const;
  // Makes room for twice `count` names and puts the present ones back.
  void rehash(std::size_t count);

  std::vector<PackedName> keys_;
  std::vector<std::uint64_t> values_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

inline PackedName pack(std::string_view name) {
  char bytes[16] = {};
  std::memcpy(bytes, name.data(), std::min(name.size(), sizeof bytes));
  PackedName packed;
  std::memcpy(&packed.first, bytes, 8);
  std::memcpy(&packed.second, bytes + 8, 8);
  return packed;
}

inline std::pair<std::uint64_t*, bool> PackedTable::find_or_insert(PackedName key,
                                                                   std::uint64_t initial) {
  std::size_t slot = home(key);
  while (!(keys_[slot] == PackedName{})) {
    if (keys_[slot] == key) {
      return {&values_[slot], false};
    }
    slot = (slot + 1) & mask_;
  }
  if ((used_ + 1) * 2 > keys_.size()) {
    rehash(keys_.size());
    return find_or_insert(key, initial);
  }
  keys_[slot] = key;
  values_[slot] = initial;
  ++used_;
  return {&values_[slot], true};
}

inline bool PackedTable::contains(PackedName key) const {
  for (std::size_t slot = home(key); !(keys_[slot] == PackedName{}); slot = (slot + 1) & mask_) {
    if (keys_[slot] == key) {
      return true;
    }
  }
  return false;
}

inline std::size_t PackedTable::home(PackedName key) const {
  // Every byte of the name reaches the low bits the slot is taken from.
  std::uint64_t mixed = (key.first ^ (key.first >> 32)) * 0x9E3779B97F4A7C15u + key.second;
  mixed ^= mixed >> 32;
  mixed *= 0xC2B2AE3D27D4EB4Fu;
  mixed ^= mixed >> 29;
  return static_cast<std::size_t>(mixed) & mask_;
}

inline void PackedTable::rehash(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < count * 2 + 2) {
    capacity *= 2;
  }
  std::vector<PackedName> keys(capacity);
  std::vector<std::uint64_t> values(capacity);
  keys.swap(keys_);
  values.swap(values_);
  mask_ = capacity - 1;
  used_ = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!(keys[i] == PackedName{})) {
      *find_or_insert(keys[i], values[i]).first = values[i];
    }
  }
}

}  // namespace picktune
