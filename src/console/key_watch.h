// SPDX-License-Identifier: MIT
// The watch of the break, pause and print-echo keys. The keyboard reader
// (another thread) only notes requests in atomic flags; StepCheck, run before
// every step of the menu application and while line entry waits, turns them
// into action. Its common case exchanges one flag and makes no system call.
#pragma once

#include <atomic>
#include <functional>

#include "console/keys.h"

namespace picktune {

class KeyWatch {
 public:
  // --- The reader's half (any thread) ------------------------------------
  // Notes the requests a key stands for. Returns true when the key is
  // withheld from the keyboard buffer.
  bool on_key(Key key);
  // Notes a break request (Ctrl-C, or SIGINT from outside).
  void request_break();
  // Turns the watch on or off (off while a command runs).
  void set_active(bool active) { active_.store(active); }
  bool active() const { return active_.load(); }

  // --- The program's half (the thread of steps) ---------------------------
  // Acts on the noted requests; returns when the program may go on. A break
  // calls the break handler, which does not return.
  void StepCheck();
  void set_break_handler(std::function<void()> handler) { on_break_ = std::move(handler); }
  // Called to wait while paused: shows the screen and waits for any event.
  void set_pause_waiter(std::function<void()> waiter) { pause_wait_ = std::move(waiter); }
  // Called when the print echo is switched (true: on).
  void set_echo_switch(std::function<void(bool)> on_switch) { on_echo_ = std::move(on_switch); }
  bool paused() const { return paused_.load(); }
  bool print_echo() const { return echo_; }

 private:
  enum class Request { Break, Pause, Echo };
  void note(Request request);

  // A break request as a flag; pause and echo requests counted, since a key
  // and the one that undoes it can both arrive before the next check.
  std::atomic<bool> break_requested_{false};
  std::atomic<int> pause_requests_{0};
  std::atomic<int> echo_requests_{0};
  std::atomic<bool> any_request_{false};
  std::atomic<bool> active_{true};
  std::atomic<bool> paused_{false};
  bool break_pending_ = false;
  bool echo_ = false;
  std::function<void()> on_break_;
  std::function<void()> pause_wait_;
  std::function<void(bool)> on_echo_;
};

}  // namespace picktune
