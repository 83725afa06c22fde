// SPDX-License-Identifier: MIT
// The thread that repaints the display whenever the terminal is resized.
// It starts late, at the menu's first wait for a key or its second command,
// so that the start up to the first page question pays for no thread; a
// resize (or a stop and continue) before then waits in the terminal's pipe
// and is handled at the start.
#pragma once

#include <thread>

#include "platform/terminal.h"
#include "platform/terminal_display.h"
#include "system/fd.h"

namespace picktune {

class ResizeWatch {
 public:
  ResizeWatch(Terminal& terminal, TerminalDisplay& display)
      : terminal_(terminal), display_(display) {}
  // Stops the watch and waits for its thread.
  ~ResizeWatch();
  ResizeWatch(const ResizeWatch&) = delete;
  ResizeWatch& operator=(const ResizeWatch&) = delete;

  // Starts the watch unless it runs; without a pipe to stop it by, it never
  // starts.
  void start();

 private:
  Terminal& terminal_;
  TerminalDisplay& display_;
  bool started_ = false;
  Fd stop_read_;
  Fd stop_write_;
  std::thread thread_;
};

}  // namespace picktune
