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
// The thread starts when the program first waits for a key, or when the
// watch withholds a key (a pause needs the keys read while it lasts). Until
// then whoever asks reads what has been typed: key_waiting(), input_ended(),
// a wait without time and suspend() take in the bytes waiting in the
// terminal, so a program that runs its first command before it waits for a
// key pays for no thread and no hand-over.
#pragma once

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
  void deliver(const std::vector<Key>& keys);
  void signal_thread();

  const int input_fd_;
  KeyWatch& watch_;
  Fd wake_;  // an eventfd that interrupts the reader's poll
  // Used by the reader thread, and by take_unread() while the thread is parked.
  KeyDecoder decoder_;

  std::mutex mutex_;
  std::condition_variable changed_;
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
