// SPDX-License-Identifier: MIT
#include "console/key_watch.h"

namespace picktune {

namespace {

// The keys a pause withholds without ending it: Insert (with Shift or Ctrl
// too: those keys leave the pause alone) and the Pause key. The PC's lock
// keys and Alt, also withheld there, send nothing to a terminal.
bool withheld_while_paused(Key key) {
  return key.is(KeyName::Insert) || key.is(KeyName::CtrlInsert) || key.is(KeyName::Pause);
}

}  // namespace

bool KeyWatch::on_key(Key key) {
  if (!active_.load()) return false;
  if (paused_.load()) {
    // While paused Insert and the Pause key are withheld with no effect;
    // every other key ends the pause and is lost; Ctrl-C (the Break key)
    // only ends the pause; the print-echo key also switches the echo.
    if (withheld_while_paused(key)) return true;
    if (key.is(KeyName::PrintEcho)) note(Request::Echo);
    note(Request::Pause);
    return true;
  }
  if (key.is(KeyName::Pause)) {
    note(Request::Pause);
    return true;
  }
  if (key.is(KeyName::PrintEcho)) {
    note(Request::Echo);
    return true;
  }
  return false;
}

void KeyWatch::request_break() {
  if (!active_.load()) return;
  if (paused_.load()) {
    note(Request::Pause);
    return;
  }
  note(Request::Break);
}

void KeyWatch::note(Request request) {
  switch (request) {
    case Request::Break:
      break_requested_.store(true);
      break;
    case Request::Pause:
      pause_requests_.fetch_add(1);
      break;
    case Request::Echo:
      echo_requests_.fetch_add(1);
      break;
  }
  any_request_.store(true);
}

void KeyWatch::StepCheck() {
  // The common case: one exchange, one test, no system call.
  if (!any_request_.exchange(false) && !break_pending_) return;
  for (;;) {
    const bool break_requested = break_requested_.exchange(false);
    const int pauses = pause_requests_.exchange(0);
    const int echoes = echo_requests_.exchange(0);
    for (int i = 0; i < echoes; ++i) {
      echo_ = !echo_;
      if (on_echo_) on_echo_(echo_);
    }
    if (pauses % 2 == 1) paused_.store(!paused_.load());
    if (break_requested) {
      break_pending_ = true;
      paused_.store(false);
    }
    if (break_pending_ || !paused_.load()) break;
    if (pause_wait_) pause_wait_();
    any_request_.store(false);
  }
  if (break_pending_) {
    break_pending_ = false;
    if (on_break_) on_break_();
  }
}

}  // namespace picktune
