// SPDX-License-Identifier: MIT
// The keyboard buffer: a thread of its own reads the terminal, decodes its
// bytes into keys and queues them, as the PC's keyboard interrupt fills the
// BIOS buffer while the program is busy. Every key first goes past the key
// watch, which notes the break, pause and print-echo requests and may
// withhold the key; Ctrl-C is both a key of the buffer and the Break key.
//
// While a command runs the reader is suspended and does not read the
// terminal at all, so the command gets the keys; keys queued before stay, and
// the keys the command left unread are given back with take_unread().
//
// While the program waits for a key the waiting thread reads the terminal
// itself, so a typed key is answered on the thread that waits, without a
// hand-over from the reader thread; the reader thread leaves the terminal to
// it for the while.
//
// The thread starts when the program first waits for a key, or when the
// watch withholds a key (a pause needs the keys read while it lasts). Until
// then whoever asks reads what has been typed: key_waiting(), input_ended(),
// a wait without time and suspend() take in the bytes waiting in the
// terminal, so a program that runs its first command before it waits for a
// key pays for no thread and no hand-over.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "console/key_source.h"
#include "platform/key_decoder.h"
#include "system/fd.h"

namespace picktune {

class KeyWatch;

class KeyReader final : public KeySource {
 public:
  // Reads `input_fd` (the terminal in raw mode; not owned), decoding with
  // `decoder` and passing every key to `watch`.
  // The keys of `typeahead`, bytes typed before the terminal was read (see
  // Terminal::take_typeahead), come first.
  KeyReader(int input_fd, KeyWatch& watch, KeyDecoder decoder = KeyDecoder(),
            std::string_view typeahead = {});
  ~KeyReader() override;
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  // Takes the next queued key, waiting at most `timeout_ms` (negative: no
  // limit). Nothing when the time ran out, when the watch noted a request
  // meanwhile (a withheld key, a break, wake()), or when the input has ended.
  std::optional<Key> wait_key(int timeout_ms) override;
  bool key_waiting() override;
  void discard_all() override;
  // True once the terminal input has ended (end of file or a read error).
  bool input_ended() override;

  // Stops reading the terminal; returns once the reader no longer reads it.
  // An unfinished escape sequence is resolved first.
  void suspend();
  // suspend() in two halves, so that other work can be done while the
  // reader stops: asks it to stop, and waits until it has.
  void request_suspend();
  void wait_suspended();
  // Reads the terminal again after suspend().
  void resume();
  // Takes terminal bytes that were typed before anything the reader has not
  // read yet (the keys a command left unread) as if the reader had read
  // them: decoded, past the watch, queued after the keys already queued. Meant
  // for the suspended reader, before resume(); otherwise it suspends the
  // reader for the while. Not to be called alongside suspend() or resume().
  void take_unread(std::string_view bytes);
  // Ends a wait_key early: a request was noted elsewhere (SIGINT). Not for
  // signal handlers.
  void wake();
  // Ends the reader thread; keys queued stay available. Safe to call twice.
  void stop();

 private:
  void run();
  // Starts the reader thread unless it runs, has run, or is not wanted.
  void start_thread();
  // Before the thread starts: takes in the bytes waiting in the terminal;
  // starts the thread when the watch withheld one of their keys.
  void read_waiting();
  // Reads once from the terminal into the queue; false once the input has
  // ended.
  bool read_once();
  // read_once() for either thread: under read_mutex_, and only when bytes
  // are there still (the other thread may have taken them). False once the
  // input has ended.
  bool read_if_ready();
  // The waiting owner's wait: reads the terminal itself until a key is
  // queued, a request is noted, the input ends, or the time runs out
  // (`timeout_ms`, negative: no limit). False when the wait failed.
  bool read_while_waiting(int timeout_ms);
  void deliver(const std::vector<Key>& keys);
  void signal_thread();
  // Tells the waiters that the queue or a flag changed: the condition
  // variable, and the owner's wake-up when the owner waits in poll().
  void notify_changed();

  const int input_fd_;
  KeyWatch& watch_;
  Fd wake_;        // an eventfd that interrupts the reader's poll
  Fd owner_wake_;  // an eventfd that interrupts the waiting owner's poll
  // Held by whichever thread reads the terminal and feeds the decoder.
  std::mutex read_mutex_;
  // Used by the thread that holds read_mutex_, and by take_unread() while
  // the reader thread is parked.
  KeyDecoder decoder_;
  // True while the owner waits for a key reading the terminal itself; the
  // reader thread then leaves the terminal alone.
  std::atomic<bool> owner_waiting_{false};
  std::atomic<std::thread::id> owner_thread_{};

  std::mutex mutex_;
  std::condition_variable changed_;
  // The reader thread waits on it while the owner reads the terminal.
  std::condition_variable owner_done_;
  std::deque<Key> queue_;
  bool woken_ = false;
  bool input_ended_ = false;
  bool suspend_requested_ = false;
  bool suspended_ = false;
  bool stop_requested_ = false;
  bool thread_done_ = false;
  // Used by the owner's thread alone: whether the thread has been started,
  // and (before it has) whether the input is still read.
  bool thread_started_ = false;
  bool reading_ = true;

  std::thread thread_;
};

}  // namespace picktune
