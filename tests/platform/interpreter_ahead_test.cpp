// SPDX-License-Identifier: MIT
// The interpreter started ahead of each command, on a real pseudo-terminal
// with the interpreter of this build: the command it is handed runs as a
// command started as it comes would, and no waiting one is left behind.
#include "platform/interpreter_ahead.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pty_child.h"
#include "platform/pty_child_fixture.h"
#include "platform/pty_process.h"
#include "support/program_on_pty.h"
#include "support/screen_picture.h"

namespace picktune {
namespace {

using test::print_at;
using test::PtyChildTest;
using test::row_text;
using test::row_text_trimmed;

// The interpreters started ahead in this process's folder that wait.
std::vector<pid_t> waiting_interpreters() {
  return test::live_processes(std::filesystem::current_path(),
                              std::string_view("/command\0/W\0", 12));
}

// Whether none waits within a few seconds: one that told its command was
// done may still be ending when the command's run returns.
bool none_waiting_soon() {
  for (int tries = 0; tries < 500; ++tries) {
    if (waiting_interpreters().empty()) return true;
    ::usleep(10000);
  }
  return false;
}

TEST_F(PtyChildTest, AnInterpreterStartedAheadRunsTheCommandAsAStartedOneWould) {
  const std::string interpreter = test::build_path("libexec/picktune/command");
  const std::vector<std::string> del = {interpreter, "/C", "DEL NO-SUCH.TXT"};
  // The same command started as the command comes, for what it shows.
  print_at(screen_, 3, 1, "at");
  screen_.MoveCursor(3, 4);
  ASSERT_EQ(run(del), StartOutcome::Ran);
  const std::string shown = row_text(screen_, 3) + row_text(screen_, 4);
  const Position cursor = screen_.CursorPosition();
  ASSERT_NE(shown.find("File not found"), std::string::npos) << shown;

  std::vector<pid_t> groups;
  {
    CommandPty pty;
    pty.keep_ahead(interpreter);
    pty.start_ahead();
    PtyChild child(keys_[0], display_, nullptr, nullptr, nullptr,
                   [&groups](pid_t group) { groups.push_back(group); });
    child.take_pty(std::move(pty));
    std::vector<pid_t> waiting = waiting_interpreters();
    ASSERT_EQ(waiting.size(), 1u);

    screen_.ClearScreen();
    print_at(screen_, 3, 1, "at");
    screen_.MoveCursor(3, 4);
    ASSERT_EQ(child.run(interpreter, del, screen_), StartOutcome::Ran);
    EXPECT_EQ(row_text(screen_, 3) + row_text(screen_, 4), shown);
    EXPECT_EQ(screen_.CursorPosition(), cursor);
    // The command was the one waiting; another is started for the next
    // while the program waits for a key.
    EXPECT_EQ(groups, (std::vector<pid_t>{waiting.front(), 0}));
    EXPECT_TRUE(none_waiting_soon());
    child.start_ahead();
    child.start_ahead();  // one waits already: no second
    const std::vector<pid_t> next = waiting_interpreters();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(next.front(), waiting.front());

    // The one waiting after a command that changed the terminal's modes
    // finds it as new.
    const std::vector<std::string> modes = {interpreter, "/C", "stty -g"};
    screen_.ClearScreen();
    screen_.MoveCursor(1, 1);
    ASSERT_EQ(run(modes), StartOutcome::Ran);
    const std::string as_new = row_text_trimmed(screen_, 1);
    ASSERT_NE(as_new.find(':'), std::string::npos) << as_new;
    ASSERT_EQ(child.run(interpreter, {interpreter, "/C", "stty raw"}, screen_), StartOutcome::Ran);
    child.start_ahead();
    screen_.ClearScreen();
    screen_.MoveCursor(1, 1);
    ASSERT_EQ(child.run(interpreter, modes, screen_), StartOutcome::Ran);
    EXPECT_EQ(row_text_trimmed(screen_, 1), as_new);

    // Another program leads its own session on a terminal of its own, so
    // Ctrl-C reaches it; then an interpreter waits again.
    const std::vector<std::string> own = {"/bin/sh", "-c", "ps -o pid=,sid=,tpgid= -p $$"};
    screen_.ClearScreen();
    screen_.MoveCursor(1, 1);
    ASSERT_EQ(child.run(own.front(), own, screen_), StartOutcome::Ran);
    std::istringstream ids(row_text(screen_, 1));
    pid_t pid = 0, session = 0, foreground = 0;
    ids >> pid >> session >> foreground;
    EXPECT_EQ(session, pid);
    EXPECT_EQ(foreground, pid);
    child.start_ahead();
    const std::vector<pid_t> again = waiting_interpreters();
    ASSERT_EQ(again.size(), 1u);

    // One that has gone (killed from outside) is replaced by a start.
    ASSERT_EQ(::kill(again.front(), SIGKILL), 0);
    ASSERT_TRUE(none_waiting_soon());
    screen_.ClearScreen();
    print_at(screen_, 3, 1, "at");
    screen_.MoveCursor(3, 4);
    ASSERT_EQ(child.run(interpreter, del, screen_), StartOutcome::Ran);
    EXPECT_EQ(row_text(screen_, 3) + row_text(screen_, 4), shown);
    child.start_ahead();
    EXPECT_EQ(waiting_interpreters().size(), 1u);
  }
  // The console's end ends the one waiting and leaves no process behind.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace picktune
