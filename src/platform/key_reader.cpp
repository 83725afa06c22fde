// SPDX-License-Identifier: MIT
#include "platform/key_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "console/key_watch.h"
#include "platform/key_decoder.h"
#include "platform/thread_start.h"

namespace picktune {

namespace {

// Moves terminal bytes through the decoder, past the watch and into a queue that wait_key empties.
// Until the reader thread exists, the owner takes in waiting bytes through read_waiting; later the
// owner reads during its own waits and run() reads the rest of the time. Both reach the terminal
// through read_if_ready, so read_mutex_ keeps the decoder's bytes in order. Requests and results
// are flags under mutex_, set first and announced afterwards, and each waiter looks at the flags
// again when it wakes.
constexpr std::size_t kReadChunk = 256;

}  // namespace

KeyReader::KeyReader(int input_fd, KeyWatch& watch, KeyDecoder decoder, std::string_view typeahead)
    : input_fd_(input_fd),
      watch_(watch),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      owner_wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      decoder_(std::move(decoder)) {
  if (!wake_ || !owner_wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
  // These keys pass the watch like typed ones, so the watch must be ready for on_key before this
  // constructor runs.
  if (!typeahead.empty()) deliver(decoder_.feed(typeahead));
}

KeyReader::~KeyReader() { stop(); }

void KeyReader::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    // With no thread, run() cannot set this flag at its end, so it is set here.
    if (!thread_started_) input_ended_ = true;  // no key comes any more
  }
  // The thread may be parked on changed_, waiting on owner_done_ or asleep in poll(), and each
  // needs its own signal; without all three the join could hang.
  notify_changed();
  owner_done_.notify_all();
  signal_thread();
  if (thread_.joinable()) thread_.join();
}

void KeyReader::start_thread() {
  if (thread_started_) return;
  {
    std::lock_guard lock(mutex_);
    // thread_started_ stays false here, and a wait_key that follows still returns, because
    // read_while_waiting stops at stop_requested_.
    if (stop_requested_) return;
  }
  thread_started_ = true;
  thread_ = picktune::start_thread("the thread that reads the keyboard", [this] { run(); });
}

void KeyReader::read_waiting() {
  if (thread_started_) return;
  {
    std::lock_guard lock(mutex_);
    if (suspend_requested_) return;  // the command has the terminal
  }
  bool withheld = false;
  // Once reading_ is false the input is not polled again, since an ended input keeps reporting
  // itself ready and the loop would not finish.
  while (reading_) {
    pollfd input{input_fd_, POLLIN, 0};
    const int ready = poll(&input, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    reading_ = read_once();
    std::lock_guard lock(mutex_);
    // woken_ is also set by a Ctrl-C or by wake(), so these start the thread too. It starts only
    // after the loop, when the owner has stopped reading.
    withheld = withheld || woken_;
  }
  if (withheld) start_thread();
}

bool KeyReader::read_once() {
  char buffer[kReadChunk];
  const ssize_t got = read(input_fd_, buffer, sizeof buffer);
  if (got > 0) {
    deliver(decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(got))));
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // The unfinished sequence becomes keys before the end is announced, so they are queued by the
  // time input_ended_ is seen.
  deliver(decoder_.timeout());
  {
    std::lock_guard lock(mutex_);
    input_ended_ = true;
  }
  notify_changed();
  return false;
}

void KeyReader::notify_changed() {
  changed_.notify_all();
  // A thread asleep in poll() does not notice a condition variable, hence the eventfd. The owner
  // skips it for its own changes, because its loop checks the flags before polling again.
  if (owner_waiting_.load() && owner_thread_.load() != std::this_thread::get_id()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(owner_wake_.get(), &one, sizeof one);
  }
}

bool KeyReader::read_if_ready() {
  std::lock_guard reading(read_mutex_);
  pollfd input{input_fd_, POLLIN, 0};
  // Without this second look under the lock, a read could block on bytes the other thread has just
  // taken, with read_mutex_ held.
  if (poll(&input, 1, 0) <= 0) return true;
  return read_once();
}

bool KeyReader::read_while_waiting(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  owner_thread_.store(std::this_thread::get_id());
  // Set before the flags are first checked: a change made later finds the owner waiting and writes
  // to owner_wake_, so no change is slept through.
  owner_waiting_.store(true);
  bool finished = true;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty() || woken_ || input_ended_ || suspend_requested_ || stop_requested_) break;
    }
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      // Rounded up, so that 0.4 ms left gives a poll of 1 ms; rounded down it would be 0 and end
      // the wait early.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      wait_ms = static_cast<int>(left.count());
    }
    bool pending = false;
    {
      std::lock_guard reading(read_mutex_);
      pending = decoder_.pending();
    }
    if (pending && (wait_ms < 0 || wait_ms > kEscapeWaitMs)) {
      wait_ms = kEscapeWaitMs;
    }
    pollfd fds[2] = {{input_fd_, POLLIN, 0}, {owner_wake_.get(), POLLIN, 0}};
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      finished = false;
      break;
    }
    if (fds[1].revents != 0) {
      // Reading sets the counter back to zero; otherwise every later poll would return at once.
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(owner_wake_.get(), &count, sizeof count);
    }
    if (fds[0].revents != 0) {
      read_if_ready();
    } else if (ready == 0 && pending) {
      std::lock_guard reading(read_mutex_);
      // Checked again, since the other thread may have completed the sequence after the poll. A
      // caller's time shorter than the escape wait also resolves it here.
      if (decoder_.pending()) deliver(decoder_.timeout());
    }
  }
  {
    // Under the lock, so that the reader thread cannot miss it.
    std::lock_guard lock(mutex_);
    owner_waiting_.store(false);
  }
  // The reader thread takes the terminal back.
  owner_done_.notify_all();
  return finished;
}

void KeyReader::signal_thread() {
  const std::uint64_t one = 1;
  // The counter only has to become non-zero; a full counter is as good.
  [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
}

void KeyReader::suspend() {
  request_suspend();
  wait_suspended();
}

void KeyReader::request_suspend() {
  // Before the thread starts, what it would have read by now is read here,
  // and an unfinished escape sequence resolved, as the thread does when it
  // parks.
  read_waiting();
  if (!thread_started_) {
    deliver(decoder_.timeout());
    std::lock_guard lock(mutex_);
    suspend_requested_ = true;
    return;
  }
  std::lock_guard lock(mutex_);
  suspend_requested_ = true;
  signal_thread();
}

void KeyReader::wait_suspended() {
  if (!thread_started_) return;
  std::unique_lock lock(mutex_);
  // Also returns when resume() withdrew the request or the thread has ended, as neither would ever
  // set suspended_.
  changed_.wait(lock, [this] { return !suspend_requested_ || suspended_ || thread_done_; });
}

void KeyReader::resume() {
  {
    std::lock_guard lock(mutex_);
    suspend_requested_ = false;
  }
  notify_changed();
}

void KeyReader::take_unread(std::string_view bytes) {
  bool parked = false;
  {
    std::lock_guard lock(mutex_);
    parked = suspend_requested_;
  }
  // Before the thread starts nothing has been read past them.
  if (parked || !thread_started_) {
    deliver(decoder_.feed(bytes));
    return;
  }
  suspend();
  deliver(decoder_.feed(bytes));
  resume();
}

void KeyReader::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  notify_changed();
}

std::optional<Key> KeyReader::wait_key(int timeout_ms) {
  bool waited = true;
  if (timeout_ms == 0) {
    read_waiting();
  } else {
    start_thread();
    // The owner reads the terminal itself while it waits, so that a key is
    // answered without a hand-over from the reader thread.
    waited = read_while_waiting(timeout_ms);
  }
  std::unique_lock lock(mutex_);
  if (!waited) {
    const auto ready = [this] { return !queue_.empty() || woken_ || input_ended_; };
    if (timeout_ms < 0) {
      changed_.wait(lock, ready);
    } else {
      changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
    }
  }
  if (!queue_.empty()) {
    const Key key = queue_.front();
    queue_.pop_front();
    return key;
  }
  // Cleared only when no key is returned, so a request outlasts the keys before it: with two keys
  // queued and one wake(), two calls return keys and the third returns nothing.
  woken_ = false;
  return std::nullopt;
}

bool KeyReader::key_waiting() {
  read_waiting();
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

void KeyReader::discard_all() {
  // Only queued keys go; a noted request and a sequence half read by the decoder remain.
  std::lock_guard lock(mutex_);
  queue_.clear();
}

bool KeyReader::input_ended() {
  read_waiting();
  std::lock_guard lock(mutex_);
  return input_ended_;
}

// Call it without mutex_ held: it locks that mutex for each key, and the mutex is not recursive.
void KeyReader::deliver(const std::vector<Key>& keys) {
  for (const Key key : keys) {
    const bool withheld = watch_.on_key(key);
    {
      std::lock_guard lock(mutex_);
      if (withheld) {
        woken_ = true;
      } else {
        queue_.push_back(key);
      }
    }
    notify_changed();
    if (!withheld && key == Key(kCtrlC)) {
      // Queued first, so that line entry, which looks at the keys before it
      // runs the step check, takes it as its own Ctrl-C.
      watch_.request_break();
      wake();
    }
  }
}

void KeyReader::run() {
  bool reading = reading_;  // false once the input has ended
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (stop_requested_) break;
      if (suspend_requested_) {
        // Released because deliver() takes mutex_ itself.
        lock.unlock();
        {
          std::lock_guard reading_lock(read_mutex_);
          deliver(decoder_.timeout());
        }
        lock.lock();
        // Set only after the decoder is flushed, so whoever sees it may use the decoder while the
        // thread is parked.
        suspended_ = true;
        notify_changed();
        changed_.wait(lock, [this] { return !suspend_requested_ || stop_requested_; });
        suspended_ = false;
        continue;
      }
    }
    // poll() ignores a descriptor of -1, so after the input ends the thread sleeps but still
    // answers suspend and stop.
    pollfd fds[2] = {{reading ? input_fd_ : -1, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    bool pending = false;
    {
      std::lock_guard reading_lock(read_mutex_);
      pending = decoder_.pending();
    }
    const int timeout_ms = pending ? kEscapeWaitMs : -1;
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      std::lock_guard reading_lock(read_mutex_);
      if (decoder_.pending()) deliver(decoder_.timeout());
      continue;
    }
    if (fds[1].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wake_.get(), &count, sizeof count);
      continue;  // the top of the loop looks at what was asked
    }
    if (owner_waiting_.load()) {
      // The waiting owner reads the terminal: the thread waits until it
      // is done (or something else is asked of it).
      std::unique_lock lock(mutex_);
      owner_done_.wait(
          lock, [this] { return !owner_waiting_.load() || stop_requested_ || suspend_requested_; });
      // Polls afresh, as the owner has probably read the bytes this poll reported.
      continue;
    }
    if (fds[0].revents == 0) continue;
    reading = read_if_ready();
  }
  {
    std::lock_guard lock(mutex_);
    // Reached after a failed poll as well as a stop, and releases a caller in wait_suspended.
    thread_done_ = true;
    input_ended_ = true;  // no key comes any more
  }
  notify_changed();
}

}  // namespace picktune
