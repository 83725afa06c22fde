// SPDX-License-Identifier: MIT
#include "platform/resize_watch.h"

#include <poll.h>
#include <unistd.h>

#include "platform/thread_start.h"

namespace picktune {

void ResizeWatch::start() {
  if (started_) return;
  // Set before the pipe is made, so a failed pipe is not tried again by later calls.
  started_ = true;
  int stop[2] = {-1, -1};
  if (::pipe(stop) != 0) return;
  stop_read_.reset(stop[0]);
  stop_write_.reset(stop[1]);
  thread_ = start_thread("the thread that watches the terminal's size", [this] {
    pollfd fds[2] = {{terminal_.resize_fd(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) continue;
      // Tested before the resize, so when both are ready the thread ends without another repaint.
      if (fds[1].revents) return;
      if (fds[0].revents) display_.handle_resize();
    }
  });
}

ResizeWatch::~ResizeWatch() {
  // Not joinable when start never ran or got no pipe, so there is no thread to wake.
  if (thread_.joinable()) {
    const char byte = 0;
    (void)!::write(stop_write_.get(), &byte, 1);
    thread_.join();
  }
}

}  // namespace picktune
