// SPDX-License-Identifier: MIT
// Starting one of the menu's own threads. A system without a thread or the
// memory for one left refuses with a bare "Resource temporarily
// unavailable"; the failure here says which part of the menu could not
// start, so the one line the user reads names it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace picktune {

// A part of the menu that could not be started; what() is the line to show.
class StartFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `body` on a new thread; throws StartFailure naming `what` (for
// example "the thread that reads the keyboard") when the system refuses.
template <typename Body>
std::thread start_thread(std::string_view what, Body&& body) {
  try {
    return std::thread(std::forward<Body>(body));
  } catch (const std::system_error& refused) {
    throw StartFailure("cannot start " + std::string(what) + ": " + refused.code().message() +
                       " (the system has no thread or memory left for it)");
  }
}

}  // namespace picktune
