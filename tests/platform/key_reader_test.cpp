// SPDX-License-Identifier: MIT
#include "platform/key_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "console/key_watch.h"
#include "support/scripted_keys.h"

namespace picktune {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDeadlineMs = 5000;

// A reader on the read end of a real pipe; the test types into the write end.
struct Reader {
  int pipe_fds[2] = {-1, -1};
  KeyWatch watch;
  bool broke = false;
  std::optional<KeyReader> reader;

  Reader() {
    EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    watch.set_break_handler([this] { broke = true; });
    reader.emplace(pipe_fds[0], watch);
  }
  ~Reader() {
    reader.reset();
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    close(pipe_fds[0]);
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(write(pipe_fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void hang_up() {
    close(pipe_fds[1]);
    pipe_fds[1] = -1;
  }
  std::optional<Key> next() { return reader->wait_key(kDeadlineMs); }
  // Waits until a key is queued, or the deadline passes.
  bool wait_until_waiting() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (!reader->key_waiting()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

TEST(KeyReader, QueuesDecodedKeysInOrder) {
  Reader r;
  r.type("a\x1b[Db");
  EXPECT_EQ(r.next(), Key('a'));
  EXPECT_EQ(r.next(), Key(KeyName::Left));
  EXPECT_EQ(r.next(), Key('b'));
  EXPECT_FALSE(r.reader->key_waiting());
}

TEST(KeyReader, LoneEscapeBecomesTheEscKeyAfterTheTimeout) {
  Reader r;
  r.type("\x1b");
  EXPECT_EQ(r.next(), Key(27));
  r.type("\x1b");
  r.type("x");  // may come within the timeout or after it; either way one key each
  const std::optional<Key> first = r.next();
  ASSERT_TRUE(first);
  if (*first == Key(27)) {
    EXPECT_EQ(r.next(), Key('x'));
  } else {
    EXPECT_EQ(*first, Key(KeyName::AltLetter));
  }
}

TEST(KeyReader, WithheldKeyDoesNotEnterTheQueueButEndsTheWait) {
  Reader r;
  const auto start = Clock::now();
  r.type("\x1b[1;5A");  // Pause
  EXPECT_EQ(r.reader->wait_key(4 * kDeadlineMs), std::nullopt);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * kDeadlineMs));
  r.type("x");
  EXPECT_EQ(r.next(), Key('x'));
  EXPECT_FALSE(r.reader->key_waiting());
}

TEST(KeyReader, CtrlCIsQueuedAndRequestsTheBreak) {
  Reader r;
  r.type("1\x03");
  EXPECT_EQ(r.next(), Key('1'));
  EXPECT_EQ(r.next(), Key(kCtrlC));
  // The break request follows the key and ends the next wait at once.
  EXPECT_EQ(r.reader->wait_key(4 * kDeadlineMs), std::nullopt);
  r.watch.StepCheck();
  EXPECT_TRUE(r.broke);
}

TEST(KeyReader, SuspendedReaderLeavesTheTerminalInputAlone) {
  Reader r;
  r.type("a");
  ASSERT_TRUE(r.wait_until_waiting());
  r.reader->suspend();
  r.type("b");
  // What is typed now is there for a command to read.
  pollfd input{r.pipe_fds[0], POLLIN, 0};
  ASSERT_EQ(poll(&input, 1, kDeadlineMs), 1);
  char byte = 0;
  ASSERT_EQ(read(r.pipe_fds[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'b');
  EXPECT_EQ(r.reader->wait_key(0), Key('a')) << "keys queued before stay queued";
  r.reader->resume();
  r.type("c");
  EXPECT_EQ(r.next(), Key('c'));
}

TEST(KeyReader, SuspendResolvesAnUnfinishedEscape) {
  Reader r;
  r.type("\x1b");
  r.reader->suspend();
  // The ESC is never left half-read: either the reader had not read it yet
  // (it waits in the terminal input for the command) or it is the Esc key.
  if (const std::optional<Key> key = r.reader->wait_key(0)) {
    EXPECT_EQ(*key, Key(27));
  } else {
    pollfd input{r.pipe_fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&input, 1, 0), 1) << "the ESC was read and lost";
    char byte = 0;
    EXPECT_EQ(read(r.pipe_fds[0], &byte, 1), 1);
    EXPECT_EQ(byte, '\x1b');
  }
  r.reader->resume();
}

TEST(KeyReader, UnreadBytesComeAfterQueuedKeysAndBeforeKeysTypedLater) {
  Reader r;
  r.type("x");
  ASSERT_TRUE(r.wait_until_waiting());
  r.reader->suspend();
  r.type("c");  // typed after the command ended, before the reader reads again
  r.reader->take_unread("a\x1b[Db");
  r.reader->resume();
  for (const Key expected : {Key('x'), Key('a'), Key(KeyName::Left), Key('b'), Key('c')}) {
    EXPECT_EQ(r.next(), expected);
  }
  // On a reader that is not suspended they are queued all the same.
  r.reader->take_unread("q");
  EXPECT_EQ(r.next(), Key('q'));
  EXPECT_FALSE(r.reader->key_waiting());
}

TEST(KeyReader, UnreadBytesGoPastTheWatch) {
  Reader r;
  r.reader->suspend();
  r.reader->take_unread("1\x1b[1;5A2");  // Pause between two keys
  r.reader->resume();
  EXPECT_EQ(r.next(), Key('1'));
  EXPECT_EQ(r.next(), Key('2'));
  // The Pause key was withheld, and the wait ends at once on its request.
  const auto start = Clock::now();
  EXPECT_EQ(r.reader->wait_key(4 * kDeadlineMs), std::nullopt);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * kDeadlineMs));
}

TEST(KeyReader, EndedInputEndsEveryWaitAfterTheLastKey) {
  Reader r;
  r.type("x");
  r.hang_up();
  EXPECT_EQ(r.next(), Key('x'));
  EXPECT_EQ(r.reader->wait_key(-1), std::nullopt);
  EXPECT_TRUE(r.reader->input_ended());
}

TEST(KeyReader, DiscardAllEmptiesTheQueue) {
  Reader r;
  r.type("abc\x1b[A");
  ASSERT_TRUE(r.wait_until_waiting());
  r.reader->suspend();  // the read in hand is queued whole before the reader parks
  r.reader->discard_all();
  r.reader->resume();
  r.type("d");
  EXPECT_EQ(r.next(), Key('d'));
}

TEST(KeyReader, BeforeTheFirstWaitSuspendTakesInWhatWasTyped) {
  Reader r;
  r.type("a\x1b");
  r.reader->suspend();  // as the menu's first command does, before any wait
  r.type("b");
  EXPECT_EQ(r.reader->wait_key(0), Key('a'));
  EXPECT_EQ(r.reader->wait_key(0), Key(27)) << "the unfinished escape is resolved";
  char byte = 0;
  ASSERT_EQ(read(r.pipe_fds[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'b') << "what comes after the suspend is the command's";
  r.reader->resume();
  r.type("c");
  EXPECT_EQ(r.next(), Key('c'));
}

TEST(KeyReader, APauseTakenInBeforeTheFirstWaitEndsOnTheNextKey) {
  Reader r;
  r.type("\x1b[1;5A");  // Pause
  EXPECT_FALSE(r.reader->key_waiting());
  const auto deadline = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
  bool typed = false;
  bool timed_out = false;
  r.watch.set_pause_waiter([&] {
    if (!typed) r.type("x");  // ends the pause and is lost
    typed = true;
    if (Clock::now() > deadline) {
      timed_out = true;
      r.watch.request_break();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  r.watch.StepCheck();  // waits while the pause lasts
  EXPECT_FALSE(timed_out) << "nothing read the key that ends the pause";
  EXPECT_FALSE(r.reader->key_waiting());
}

TEST(KeyReader, WakeEndsAWaitWithoutAKey) {
  Reader r;
  std::thread waker([&] { r.reader->wake(); });
  EXPECT_EQ(r.reader->wait_key(4 * kDeadlineMs), std::nullopt);
  waker.join();
}

}  // namespace
}  // namespace picktune
