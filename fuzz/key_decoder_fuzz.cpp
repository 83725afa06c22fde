// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the key decoder in reads of arbitrary sizes, with
// the escape wait running out between some of them, as the key reader does.
// Besides never crashing or hanging, the decoder must yield only keys of the
// one key vocabulary, never more keys than bytes, hold nothing back after a
// timeout, and decode the same keys however the bytes between two timeouts
// were split into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/keys.h"
#include "fuzz/fuzz_input.h"
#include "platform/key_decoder.h"

namespace {

using picktune::Key;
using picktune::KeyDecoder;
using picktune::KeyName;

void check_keys(const std::vector<Key>& keys) {
  for (const Key key : keys) {
    const bool named =
        key.code >= static_cast<int>(KeyName::Up) && key.code <= static_cast<int>(KeyName::Other);
    if (!key.is_char() && !named) std::abort();
  }
}

void append(std::vector<Key>& to, const std::vector<Key>& keys) {
  check_keys(keys);
  to.insert(to.end(), keys.begin(), keys.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picktune::fuzz::FuzzInput input(data, size);
  KeyDecoder split;  // fed read by read
  KeyDecoder whole;  // fed everything between two timeouts at once
  std::vector<Key> split_keys;
  std::vector<Key> whole_keys;
  std::string since_timeout;
  std::size_t bytes = 0;

  const auto time_out = [&] {
    if (!since_timeout.empty()) append(whole_keys, whole.feed(since_timeout));
    since_timeout.clear();
    if (split.pending() != whole.pending()) std::abort();
    if (split.pending()) {
      append(split_keys, split.timeout());
      append(whole_keys, whole.timeout());
    }
    if (split.pending() || whole.pending()) std::abort();
    if (split_keys != whole_keys) std::abort();
  };

  while (input.remaining() > 0) {
    const std::string read = input.bytes(static_cast<std::size_t>(input.in_range(1, 24)));
    bytes += read.size();
    since_timeout += read;
    append(split_keys, split.feed(read));
    if (split_keys.size() > bytes) std::abort();
    if (input.flag()) time_out();
  }
  time_out();
  if (split_keys.size() > bytes) std::abort();
  return 0;
}
