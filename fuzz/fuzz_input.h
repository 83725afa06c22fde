// SPDX-License-Identifier: MIT
// Takes typed values off the front of a fuzz input: the targets turn the
// bytes libFuzzer hands them into key sequences, read sizes and settings.
// Once the input is used up every value is its lowest (false, lo, empty), so
// a target always ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace picktune::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t remaining() const { return size_ - pos_; }

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  bool flag() { return (byte() & 1) != 0; }

  // A number from `lo` to `hi` (hi - lo below 65536), from one or two bytes.
  int in_range(int lo, int hi) {
    const auto span = static_cast<unsigned>(hi - lo) + 1;
    unsigned value = byte();
    if (span > 256) value = (value << 8) | byte();
    return lo + static_cast<int>(value % span);
  }

  // Up to `count` bytes (fewer at the end of the input).
  std::string bytes(std::size_t count) {
    const std::size_t taken = count < remaining() ? count : remaining();
    std::string text(reinterpret_cast<const char*>(data_ + pos_), taken);
    pos_ += taken;
    return text;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
};

}  // namespace picktune::fuzz
