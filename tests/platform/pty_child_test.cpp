// SPDX-License-Identifier: MIT
// The child console with real children on a real pseudo-terminal: what they
// print must land in the TextScreen cells exactly where the PC would put it.
#include "platform/pty_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.h"
#include "console/text_screen.h"
#include "platform/pty_child_fixture.h"
#include "support/recording_display.h"
#include "support/screen_picture.h"

namespace picktune {
namespace {

using test::print_at;
using test::PtyChildTest;
using test::RecordingDisplay;
using test::row_text;
using test::row_text_trimmed;
using test::screen_contains;

TEST_F(PtyChildTest, OutputLandsAtTheProgramCursorAndTheCursorStaysWhereTheChildLeftIt) {
  print_at(screen_, 5, 1, "keep");
  screen_.MoveCursor(5, 10);

  ASSERT_EQ(emit("abc"), StartOutcome::Ran);

  EXPECT_EQ(row_text(screen_, 5).substr(0, 12), "keep     abc");
  EXPECT_EQ(screen_.cell(5, 10).attr, 0x07);
  EXPECT_EQ(screen_.CursorPosition(), (Position{5, 13}));
  EXPECT_FALSE(screen_.cursor_view().visible);
  // While the child ran, the cursor was shown in the normal shape at the
  // program's print position.
  ASSERT_FALSE(display_.cursors.empty());
  EXPECT_TRUE(display_.cursors.front().visible);
  EXPECT_EQ(display_.cursors.front().shape, CursorShape::Normal);
  EXPECT_EQ(display_.cursors.front().row, 5);
  EXPECT_EQ(display_.cursors.front().col, 10);
  EXPECT_EQ(running_calls_, (std::vector<bool>{true, false}));

  ASSERT_EQ(emit("\x1b[10;20H"), StartOutcome::Ran);
  EXPECT_EQ(screen_.CursorPosition(), (Position{10, 20}));
}

TEST_F(PtyChildTest, AFullRowKeepsItsPendingWrapAcrossTheChild) {
  // The program filled row 3: its next character starts row 4, and so does
  // the child's.
  print_at(screen_, 3, 1, std::string(80, '-'));
  ASSERT_EQ(screen_.CursorPosition(), (Position{3, 81}));
  ASSERT_EQ(emit("Z"), StartOutcome::Ran);
  EXPECT_EQ(row_text_trimmed(screen_, 3), std::string(80, '-'));
  EXPECT_EQ(row_text_trimmed(screen_, 4), "Z");

  // A child that fills a row leaves the wrap pending: column 81.
  screen_.MoveCursor(7, 1);
  ASSERT_EQ(emit(std::string(80, 'x')), StartOutcome::Ran);
  EXPECT_EQ(screen_.CursorPosition(), (Position{7, 81}));
  EXPECT_EQ(row_text_trimmed(screen_, 8), "");
}

TEST_F(PtyChildTest, TheChildsLineFeedsScrollAllTwentyFiveRowsWithTheProgramsText) {
  for (int row = 1; row <= kScreenRows; ++row) print_at(screen_, row, 1, "r" + std::to_string(row));
  screen_.MoveCursor(25, 4);

  ASSERT_EQ(sh("printf 'A\\nB\\n'"), StartOutcome::Ran);

  EXPECT_EQ(row_text_trimmed(screen_, 1), "r3");
  EXPECT_EQ(row_text_trimmed(screen_, 22), "r24");
  EXPECT_EQ(row_text_trimmed(screen_, 23), "r25A");
  EXPECT_EQ(row_text_trimmed(screen_, 24), "B");
  EXPECT_EQ(row_text_trimmed(screen_, 25), "");
  EXPECT_EQ(screen_.cell(25, 1).attr, 0x07);
  EXPECT_EQ(screen_.CursorPosition(), (Position{25, 1}));
}

TEST_F(PtyChildTest, LongOutputIsAllOnTheScreenWhenRunReturns) {
  ASSERT_EQ(run({"/usr/bin/seq", "1", "20000"}), StartOutcome::Ran);
  EXPECT_EQ(row_text_trimmed(screen_, 1), "19977");
  EXPECT_EQ(row_text_trimmed(screen_, 24), "20000");
  EXPECT_EQ(screen_.CursorPosition(), (Position{25, 1}));
  EXPECT_GE(display_.presents, 2);
}

TEST_F(PtyChildTest, TerminalColoursBecomePcAttributes) {
  struct Case {
    const char* sgr;
    std::uint8_t attr;
  } cases[] = {
      {"", 0x07},                 // default: 7 on 0
      {"31", 0x04},               // ANSI red is PC colour 4
      {"34;43", 0x61},            // blue on brown: PC 1 on 6
      {"36;41", 0x43},            // cyan on red: PC 3 on 4
      {"1;32", 0x0A},             // bold brightens like a PC: green 2 -> 10
      {"1", 0x0F},                // bold default foreground: 15
      {"92", 0x0A},               // bright green
      {"7", 0x70},                // reverse video: 0 on 7
      {"5;36", 0x83},             // blinking cyan
      {"105", 0x57},              // a bright background loses its brightness
      {"38;5;196", 0x04},         // 256-colour red: the nearest PC colour
      {"38;2;255;255;85", 0x0E},  // RGB yellow
  };
  std::string bytes;
  for (const Case& c : cases) bytes += std::string("\x1b[0;") + c.sgr + "m#";
  screen_.MoveCursor(2, 1);

  ASSERT_EQ(emit(bytes), StartOutcome::Ran);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Cell& cell = screen_.cell(2, static_cast<int>(i) + 1);
    EXPECT_EQ(cell.code, '#');
    EXPECT_EQ(cell.attr, cases[i].attr) << "SGR " << cases[i].sgr;
  }
}

TEST_F(PtyChildTest, UnicodeOutputBecomesCodePage437) {
  screen_.MoveCursor(1, 1);
  ASSERT_EQ(emit("\u2552\u2550\u2555 \u00e9\u20ac\u00df"), StartOutcome::Ran);
  // Box corners and lines, e acute, a euro sign (no CP437 code), sharp s.
  EXPECT_EQ(row_text(screen_, 1).substr(0, 7), "\xD5\xCD\xB8 \x82?\xE1");
}

TEST_F(PtyChildTest, EditingSequencesChangeTheProgramsCells) {
  print_at(screen_, 3, 1, "abcdef");
  print_at(screen_, 4, 1, "0123456789");
  screen_.MoveCursor(3, 1);

  // Insert two blanks at row 3; erase row 4 from column 4 in blue.
  ASSERT_EQ(emit("\x1b[2@\x1b[4;4H\x1b[44m\x1b[K"), StartOutcome::Ran);

  EXPECT_EQ(row_text_trimmed(screen_, 3), "  abcdef");
  EXPECT_EQ(row_text_trimmed(screen_, 4), "012");
  EXPECT_EQ(screen_.cell(4, 3).attr, 0x07);
  EXPECT_EQ(screen_.cell(4, 4).attr, 0x17);
  EXPECT_EQ(screen_.cell(4, 80).attr, 0x17);
}

TEST_F(PtyChildTest, AChildOnTheAlternateScreenGivesTheRowsBackWhenItLeaves) {
  print_at(screen_, 1, 1, "menu");
  ASSERT_EQ(emit("\x1b[?1049h\x1b[HALT\x1b[?1049l"), StartOutcome::Ran);
  EXPECT_EQ(row_text_trimmed(screen_, 1), "menu");
  EXPECT_FALSE(screen_contains(screen_, "ALT"));
}

TEST_F(PtyChildTest, TypedKeysReachTheChildThroughTheTerminal) {
  screen_.MoveCursor(1, 1);
  // A raw terminal sends Enter as CR; the line discipline makes it a line end.
  type("hello\r");
  ASSERT_EQ(sh("read line; printf '[%s]' \"$line\""), StartOutcome::Ran);
  EXPECT_EQ(row_text_trimmed(screen_, 1), "hello");  // echoed by the line discipline
  EXPECT_EQ(row_text_trimmed(screen_, 2), "[hello]");

  // Backspace over a typed e acute erases the whole character, not one byte.
  type("\xC3\xA9\x7F!\r");
  ASSERT_EQ(sh("read line; printf '[%s]' \"$line\""), StartOutcome::Ran);
  EXPECT_EQ(row_text_trimmed(screen_, 2), "[hello]!");
  EXPECT_EQ(row_text_trimmed(screen_, 3), "[!]");
}

// Keys typed while a child runs that it leaves unread come back to the
// caller as typed, before the child is reported ended. Each child prints
// "ready" once set up, the keys are typed then, and it ends once the screen
// shows what it must (the typed keys echoed, what it read), so the keys are
// in the pseudo-terminal when it ends.
TEST_F(PtyChildTest, KeysTheChildLeavesUnreadComeBackAsTyped) {
  char folder_template[] = "/tmp/pty_child_test.XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::string flag = std::string(folder_template) + "/done";
  const std::string wait_flag = "; while [ ! -e " + flag + " ]; do sleep 0.01; done";
  struct Case {
    const char* name;
    std::string script;  // before the wait for the flag
    std::string typed;
    std::vector<std::string> shown;  // on the screen before the child may end
    std::string unread;
  } cases[] = {
      // Enter, a line ended by the end-of-file key, a cursor key in the
      // unfinished line.
      {"reads nothing", "printf ready", "ab\rcd\004e\x1b[Az", {"z"}, "ab\rcd\004e\x1b[Az"},
      {"reads one line",
       "printf ready; read line; printf '[%s]' \"$line\"",
       "one\rtwo\rz",
       {"z", "[one]"},
       "two\rz"},
      // A child in raw mode gets CR and LF untranslated; so does the caller.
      {"raw mode", "stty raw; printf ready", "a\rb\nz", {"z"}, "a\rb\nz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(flag.c_str());
    screen_.ClearScreen();
    screen_.MoveCursor(1, 1);
    bool typed = false;
    display_.on_present = [&](TextScreen& screen) {
      if (!typed && screen_contains(screen, "ready")) {
        typed = true;
        type(c.typed);
      }
      const bool all_shown =
          std::all_of(c.shown.begin(), c.shown.end(),
                      [&](const std::string& text) { return screen_contains(screen, text); });
      if (typed && all_shown) ::close(::open(flag.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    };
    std::vector<std::string> events;
    PtyChild child(
        keys_[0], display_,
        [&events](bool running) { events.push_back(running ? "running" : "ended"); },
        [&events](std::string_view unread) { events.push_back("unread " + std::string(unread)); });
    const std::vector<std::string> args = {"/bin/sh", "-c", c.script + wait_flag};
    ASSERT_EQ(child.run(args.front(), args, screen_), StartOutcome::Ran);
    EXPECT_EQ(events, (std::vector<std::string>{"running", "unread " + c.unread, "ended"}));
  }
  ::unlink(flag.c_str());
  ::rmdir(folder_template);

  // Nothing typed: nothing to hand back.
  display_.on_present = nullptr;
  int unread_calls = 0;
  PtyChild child(keys_[0], display_, nullptr, [&](std::string_view) { ++unread_calls; });
  const std::vector<std::string> args = {"/bin/true"};
  ASSERT_EQ(child.run(args.front(), args, screen_), StartOutcome::Ran);
  EXPECT_EQ(unread_calls, 0);
}

// One child console serves command after command on the same
// pseudo-terminal; each command must find it as a new one.
TEST_F(PtyChildTest, EveryCommandFindsTheTerminalAsNew) {
  PtyChild child(keys_[0], display_, nullptr);
  // Each command ends by a deadline of its own, also when its output blocks.
  const auto sh_on = [this](PtyChild& on, const std::string& script) {
    const std::vector<std::string> args = {"/usr/bin/timeout", "-s", "KILL", "5",
                                           "/bin/sh",          "-c", script};
    return on.run(args.front(), args, screen_);
  };
  // What the terminal looks like to a command: its modes and its size.
  const std::string report = "stty -g; stty size";
  const auto reported = [&](PtyChild& on) {
    screen_.ClearScreen();
    screen_.MoveCursor(1, 1);
    EXPECT_EQ(sh_on(on, report), StartOutcome::Ran);
    std::string shown;
    for (int row = 1; row <= 4; ++row) shown += row_text_trimmed(screen_, row) + "|";
    return shown;
  };
  PtyChild fresh(keys_[0], display_, nullptr);
  const std::string as_new = reported(fresh);
  ASSERT_NE(as_new.find("25 80"), std::string::npos) << as_new;

  // Modes, size and flow changed; output stopped by the command itself.
  ASSERT_EQ(sh_on(child, "stty raw -echo -icanon ixoff cols 100 rows 10"), StartOutcome::Ran);
  EXPECT_EQ(reported(child), as_new);
  ASSERT_EQ(sh_on(child, "exec perl -MPOSIX -e 'tcflow(0, TCOOFF)'"), StartOutcome::Ran);
  screen_.ClearScreen();
  screen_.MoveCursor(1, 1);
  ASSERT_EQ(sh_on(child, "printf flowing"), StartOutcome::Ran);
  EXPECT_EQ(row_text_trimmed(screen_, 1), "flowing");
  // Output stopped by a Ctrl-S typed to the command.
  bool typed = false;
  display_.on_present = [&](TextScreen& screen) {
    if (!typed && screen_contains(screen, "ready")) {
      typed = true;
      type("\x13");
    }
  };
  ASSERT_EQ(sh_on(child, "printf ready; sleep 0.3"), StartOutcome::Ran);
  display_.on_present = nullptr;
  ASSERT_TRUE(typed);
  screen_.ClearScreen();
  screen_.MoveCursor(1, 1);
  ASSERT_EQ(sh_on(child, "printf again"), StartOutcome::Ran);
  EXPECT_EQ(row_text_trimmed(screen_, 1), "again");

  // A process the command left behind (deaf to the hang-up at the
  // command's end) keeps its side open and writes later: that goes nowhere
  // near the next command's screen.
  ASSERT_EQ(sh_on(child, "(trap '' HUP; sleep 0.3; printf LATE) & printf started"),
            StartOutcome::Ran);
  screen_.ClearScreen();
  screen_.MoveCursor(1, 1);
  ASSERT_EQ(sh_on(child, "sleep 0.6; printf next"), StartOutcome::Ran);
  EXPECT_FALSE(screen_contains(screen_, "LATE"));
  EXPECT_EQ(row_text_trimmed(screen_, 1), "next");
  EXPECT_EQ(reported(child), as_new);
}

TEST_F(PtyChildTest, CtrlCReachesTheChildAsAnInterrupt) {
  bool typed = false;
  display_.on_present = [&](TextScreen& screen) {
    if (!typed && screen_contains(screen, "ready")) {
      typed = true;
      type("\x03");
    }
  };
  screen_.MoveCursor(1, 1);
  ASSERT_EQ(sh("trap 'printf got-int; exit 0' INT; printf ready; read line"), StartOutcome::Ran);
  EXPECT_TRUE(screen_contains(screen_, "got-int")) << row_text_trimmed(screen_, 1);
}

// The child starts with no signal ignored or blocked, whatever the program
// had set (an ignored SIGINT would make Ctrl-C useless in it).
TEST_F(PtyChildTest, TheChildStartsWithEverySignalAtItsDefault) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {};
  struct sigaction old_pipe {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &old_int), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigset_t old_mask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);

  screen_.MoveCursor(1, 1);
  const StartOutcome outcome = run({"/usr/bin/grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"});

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ASSERT_EQ(outcome, StartOutcome::Ran);
  // grep prints the lines in the order of the file: SigBlk before SigIgn.
  EXPECT_EQ(row_text_trimmed(screen_, 1), "SigBlk: 0000000000000000");
  EXPECT_EQ(row_text_trimmed(screen_, 2), "SigIgn: 0000000000000000");
}

TEST_F(PtyChildTest, AProgramThatCannotStartIsReportedAndNothingChanges) {
  const std::string huge(200000, 'x');  // one argument longer than the system takes
  struct Case {
    std::vector<std::string> args;
    StartOutcome outcome;
  } cases[] = {
      {{"/nonexistent/COMMAND.COM"}, StartOutcome::OtherFailure},
      {{"/etc/hostname"}, StartOutcome::OtherFailure},  // not executable
      {{"/tmp"}, StartOutcome::OtherFailure},           // a directory
      {{"/bin/echo", huge}, StartOutcome::NoMemory},
  };
  print_at(screen_, 2, 1, "kept");
  for (const Case& c : cases) {
    running_calls_.clear();
    EXPECT_EQ(run(c.args), c.outcome) << c.args.front();
    EXPECT_EQ(row_text_trimmed(screen_, 2), "kept");
    EXPECT_EQ(screen_.CursorPosition(), (Position{2, 5}));
    EXPECT_FALSE(screen_.cursor_view().visible);
    EXPECT_EQ(running_calls_, (std::vector<bool>{true, false}));
    // A child that failed to start is not left behind as a zombie.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
}  // namespace picktune
