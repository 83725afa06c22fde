#include "console/command_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/errors.h"
#include "console/text_screen.h"
#include "platform/pty_child.h"
#include "support/scripted_keys.h"

namespace picktune {
namespace {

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

// A command runner whose interpreter is /bin/sh: "/C text" becomes "-c text"
// through a one-line wrapper script, so any shell command stands in.
struct ShellRunner {
  ShellRunner() {
    script = std::filesystem::temp_directory_path() /
             ("picktune-cmd-" + std::to_string(::getpid()) + ".sh");
    std::ofstream(script) << "#!/bin/sh\nshift\nexec /bin/sh -c \"$1\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    if (::pipe(no_keys) != 0) ADD_FAILURE() << "pipe";
  }
  ~ShellRunner() {
    std::filesystem::remove(script);
    ::close(no_keys[0]);
    ::close(no_keys[1]);
  }
  std::filesystem::path script;
  int no_keys[2] = {-1, -1};
  TextScreen screen;
  test::RecordingDisplay display;
  std::unique_ptr<PtyChild> child;
  std::unique_ptr<CommandRunner> runner;
  CommandRunner& make() {
    child = std::make_unique<PtyChild>(no_keys[0], display, [](bool) {});
    runner = std::make_unique<CommandRunner>(screen, *child,
                                             std::vector<std::string>{"COMSPEC=" + script.string()},
                                             "/nonexistent", nullptr);
    return *runner;
  }
};

TEST(CommandRunner, ContinuesFromTheChildsCursorWithALineEndOnRow25) {
  ShellRunner shell;
  CommandRunner& runner = shell.make();
  shell.screen.MoveCursor(3, 10);
  runner.RunCommand("printf 'ab'");
  EXPECT_EQ(shell.screen.CursorPosition(), (Position{3, 12}));
  EXPECT_EQ(shell.screen.cell(3, 10).code, 'a');
  EXPECT_FALSE(shell.screen.cursor_view().visible);

  shell.screen.MoveCursor(25, 1);
  runner.RunCommand("printf 'x'");
  EXPECT_EQ(shell.screen.CursorPosition(), (Position{24, 1}));  // a line end followed
}

TEST(CommandRunner, TextOver124CharactersIsRefusedBeforeAnythingRuns) {
  ShellRunner shell;
  CommandRunner& runner = shell.make();
  const std::string marker = (shell.script.string() + ".ran");
  std::string command = "touch " + marker + " #";
  command.resize(124, 'x');
  runner.RunCommand(command);  // exactly 124 runs
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
  command.push_back('x');
  try {
    runner.RunCommand(command);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, 5);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(CommandRunner, InterpreterThatCannotStartIsIllegalFunctionCall) {
  ShellRunner shell;
  std::filesystem::remove(shell.script);
  CommandRunner& runner = shell.make();
  try {
    runner.RunCommand("DIR");
    ADD_FAILURE() << "no error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, 5);
  }
}

}  // namespace
}  // namespace picktune
