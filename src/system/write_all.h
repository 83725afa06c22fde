// SPDX-License-Identifier: MIT
// Writing a whole byte string to a descriptor, the way every program of
// picktune writes its output: interrupted writes go on, and so do writes a
// non-blocking descriptor turns away for a moment.
#pragma once

#include <string_view>

namespace picktune {

// Writes all of `bytes` to `fd`, going on after interrupted and would-block
// writes; false (errno telling why) when the descriptor refuses them.
// Async-signal-safe.
bool write_all(int fd, std::string_view bytes);

}  // namespace picktune
