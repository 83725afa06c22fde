// SPDX-License-Identifier: MIT
#include "console/command_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/errors.h"
#include "console/text_screen.h"
#include "support/printing_child.h"

namespace picktune {
namespace {

// Checks how the interpreter is chosen from the environment and how a command runner starts it,
// follows its output and reports failure. The runner tests use a PrintingChild in place of a real
// process: it records each run, supplies the text to print and can return a chosen start outcome.
// A test sets up the child or the cursor first, calls RunCommand, then looks at the recorded runs,
// the screen or the error number.
TEST(InterpreterPath, FirstEntryBeginningExactlyWithComspecWins) {
  struct Case {
    std::vector<std::string> environment;
    std::string path;
  } cases[] = {
      {{"PATH=/bin", "COMSPEC=/opt/cmd", "COMSPEC=/other"}, "/opt/cmd"},
      {{"COMSPEC="}, ""},                               // an empty value is taken as it is
      {{"comspec=/lower", "XCOMSPEC=/x"}, "fallback"},  // neither counts
      {{"COMSPECX=/y"}, "fallback"},
      {{}, "fallback"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InterpreterPath(c.environment, "fallback"), c.path);
  }
}

// A command runner on a child console that prints a given text.
struct PrintingRunner {
  TextScreen screen;
  test::PrintingChild child;
  // Declared last because it is constructed from the screen and child above, which must already
  // exist and must outlive it.
  CommandRunner runner{screen, child, {"COMSPEC=/opt/command"}, "/nonexistent", nullptr};
};

TEST(CommandRunner, RunsTheInterpreterWithSlashCAndTheTextAsOneArgument) {
  PrintingRunner shell;
  shell.runner.RunCommand("PLAY my song.mid");
  ASSERT_EQ(shell.child.runs.size(), 1u);
  EXPECT_EQ(shell.child.runs[0].path, "/opt/command");
  EXPECT_EQ(shell.child.runs[0].args,
            (std::vector<std::string>{"/opt/command", "/C", "PLAY my song.mid"}));
}

TEST(CommandRunner, ContinuesFromTheChildsCursorWithALineEndOnRow25) {
  PrintingRunner shell;
  shell.child.output = "ab";
  shell.screen.MoveCursor(3, 10);
  shell.runner.RunCommand("ECHO ab");
  // Two characters printed from column 10 leave the cursor at column 12 of the same row.
  EXPECT_EQ(shell.screen.CursorPosition(), (Position{3, 12}));
  EXPECT_EQ(shell.screen.cell(3, 10).code, 'a');
  EXPECT_FALSE(shell.screen.cursor_view().visible);

  shell.child.output = "x";
  // The bottom-row case: the cursor is expected on row 24, column 1 afterwards, not beside the
  // printed character.
  shell.screen.MoveCursor(25, 1);
  shell.runner.RunCommand("ECHO x");
  EXPECT_EQ(shell.screen.CursorPosition(), (Position{24, 1}));  // a line end followed
}

TEST(CommandRunner, TextOver124CharactersIsRefusedBeforeAnythingRuns) {
  PrintingRunner shell;
  std::string command(124, 'x');
  shell.runner.RunCommand(command);  // exactly 124 runs
  EXPECT_EQ(shell.child.runs.size(), 1u);
  command.push_back('x');
  // Caught by hand rather than with EXPECT_THROW so that the error number can be checked;
  // ADD_FAILURE reports a call that returns normally.
  try {
    shell.runner.RunCommand(command);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, 5);
  }
  // The count still stands at 1 from the 124-character command, which shows the longer one never
  // reached the child.
  EXPECT_EQ(shell.child.runs.size(), 1u);
}

TEST(CommandRunner, AnInterpreterThatCannotStartIsANumberedError) {
  struct Case {
    StartOutcome outcome;
    int error;
  } cases[] = {
      {StartOutcome::OtherFailure, 5},  // Illegal function call
      {StartOutcome::NoMemory, 7},      // Out of memory
  };
  for (const Case& c : cases) {
    PrintingRunner shell;
    // The child returns the case's outcome in place of a successful start. Each case gets a fresh
    // runner, so no state passes from one failure to the next.
    shell.child.on_run = [&c](const test::PrintingChild::Run&) { return c.outcome; };
    try {
      shell.runner.RunCommand("DIR");
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.number, c.error);
    }
  }
}

}  // namespace
}  // namespace picktune
