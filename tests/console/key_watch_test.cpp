// SPDX-License-Identifier: MIT
#include "console/key_watch.h"

#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace picktune {
namespace {

struct BreakEnded {};

// A watch wired as the program wires it, with a break handler that stops the
// steps the way BreakEnding does.
struct WatchedSteps {
  KeyWatch watch;
  std::vector<int> ran;
  int pause_waits = 0;
  std::vector<bool> echo_switches;

  WatchedSteps() {
    watch.set_break_handler([] { throw BreakEnded{}; });
    watch.set_echo_switch([this](bool on) { echo_switches.push_back(on); });
  }
  // Runs steps 1..count, each after the check; `before(step)` plays the
  // keyboard between the steps.
  template <typename Before>
  void run(int count, Before before) {
    for (int step = 1; step <= count; ++step) {
      before(step);
      watch.StepCheck();
      ran.push_back(step);
    }
  }
};

TEST(KeyWatch, BreakRequestEndsTheProgramBeforeTheNextStep) {
  WatchedSteps steps;
  EXPECT_THROW(steps.run(5,
                         [&](int step) {
                           if (step == 3) steps.watch.request_break();
                         }),
               BreakEnded);
  EXPECT_EQ(steps.ran, (std::vector<int>{1, 2}));
}

TEST(KeyWatch, PauseHoldsTheStepsUntilAKeyWhichIsLost) {
  WatchedSteps steps;
  bool key_withheld = false;
  steps.watch.set_pause_waiter([&] {
    ++steps.pause_waits;
    if (steps.pause_waits == 3) key_withheld = steps.watch.on_key(Key('x'));
  });
  EXPECT_TRUE(steps.watch.on_key(KeyName::Pause));
  steps.run(2, [](int) {});
  EXPECT_EQ(steps.pause_waits, 3);  // stood still until the key came
  EXPECT_TRUE(key_withheld);        // and that key does not reach line entry
  EXPECT_FALSE(steps.watch.paused());
  EXPECT_EQ(steps.ran, (std::vector<int>{1, 2}));
}

TEST(KeyWatch, InsertAndThePauseKeyAreWithheldWithoutEndingThePause) {
  struct Case {
    const char* name;
    Key key;
    bool ends_pause;
  } cases[] = {
      {"Insert", KeyName::Insert, false},       {"Ctrl-Insert", KeyName::CtrlInsert, false},
      {"the Pause key", KeyName::Pause, false}, {"Ctrl-R (a letter key)", Key(18), true},
      {"Delete", KeyName::Delete, true},        {"x", Key('x'), true},
  };
  for (const Case& c : cases) {
    WatchedSteps steps;
    std::vector<bool> withheld;
    steps.watch.set_pause_waiter([&] {
      ++steps.pause_waits;
      withheld.push_back(steps.watch.on_key(steps.pause_waits == 1 ? c.key : Key('y')));
    });
    steps.watch.on_key(KeyName::Pause);
    steps.run(1, [](int) {});
    // The key while paused, then (if still paused) a letter that ends it.
    EXPECT_EQ(steps.pause_waits, c.ends_pause ? 1 : 2) << c.name;
    EXPECT_EQ(withheld, std::vector<bool>(c.ends_pause ? 1 : 2, true)) << c.name;
    EXPECT_FALSE(steps.watch.paused()) << c.name;
  }
}

TEST(KeyWatch, BreakWhilePausedOnlyEndsThePause) {
  WatchedSteps steps;
  steps.watch.set_pause_waiter([&] {
    if (++steps.pause_waits == 2) steps.watch.request_break();
  });
  steps.watch.on_key(KeyName::Pause);
  EXPECT_NO_THROW(steps.run(3, [](int) {}));
  EXPECT_EQ(steps.ran, (std::vector<int>{1, 2, 3}));
}

TEST(KeyWatch, PauseAndItsEndingKeyBeforeOneCheckCancelOut) {
  WatchedSteps steps;
  steps.watch.on_key(KeyName::Pause);
  steps.watch.on_key(KeyName::Pause);
  steps.run(1, [](int) {});
  EXPECT_EQ(steps.pause_waits, 0);
}

TEST(KeyWatch, TwoEchoKeysBeforeOneCheckSwitchOnAndOff) {
  WatchedSteps steps;
  steps.watch.on_key(KeyName::PrintEcho);
  steps.watch.on_key(KeyName::PrintEcho);
  steps.run(1, [](int) {});
  EXPECT_EQ(steps.echo_switches, (std::vector<bool>{true, false}));
  EXPECT_FALSE(steps.watch.print_echo());
}

TEST(KeyWatch, PrintEchoKeyTogglesTheEcho) {
  WatchedSteps steps;
  steps.run(3, [&](int step) {
    if (step != 2) {
      EXPECT_TRUE(steps.watch.on_key(KeyName::PrintEcho));
    }
  });
  EXPECT_EQ(steps.echo_switches, (std::vector<bool>{true, false}));
}

TEST(KeyWatch, OrdinaryKeysPassAndAnInactiveWatchSeesNothing) {
  KeyWatch watch;
  EXPECT_FALSE(watch.on_key(Key('a')));
  EXPECT_FALSE(watch.on_key(Key(kCtrlC)));
  watch.set_active(false);
  EXPECT_FALSE(watch.on_key(KeyName::Pause));
  watch.request_break();
  bool broke = false;
  watch.set_break_handler([&] { broke = true; });
  watch.StepCheck();
  EXPECT_FALSE(broke);
}

// ThreadSanitizer's run-time makes system calls of its own inside the
// checks' atomic operations, and its forked child may wait for a thread the
// fork left behind.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// In strict seccomp mode any system call but read, write and exit kills the
// process, so a child that survives a million checks made none.
TEST(KeyWatch, CommonCaseMakesNoSystemCall) {
  if (kUnderThreadSanitizer) GTEST_SKIP() << "the sanitizer's run-time makes system calls";
  KeyWatch watch;
  watch.StepCheck();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) ::_exit(2);
    for (int i = 0; i < 1000000; ++i) watch.StepCheck();
    ::syscall(SYS_exit, 0);
  }
  // The child has ten seconds; a million checks take milliseconds.
  int status = 0;
  pid_t done = 0;
  for (int waited_ms = 0; done == 0 && waited_ms < 10000; waited_ms += 10) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) ::usleep(10000);
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the checks did not end within ten seconds";
  }
  ASSERT_EQ(done, pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace picktune
