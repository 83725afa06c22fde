// SPDX-License-Identifier: MIT
#include "system/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace picktune {

namespace {
// A descriptor that turns writes away is looked at again after at most this.
constexpr int kWritableWaitMs = 1000;
}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, kWritableWaitMs);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace picktune
