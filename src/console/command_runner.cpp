// SPDX-License-Identifier: MIT
#include "console/command_runner.h"

#include <utility>

#include "console/child_console.h"
#include "console/errors.h"
#include "console/text_screen.h"

namespace picktune {

std::string InterpreterPath(const std::vector<std::string>& environment,
                            const std::string& fallback) {
  constexpr std::string_view kName = "COMSPEC=";
  for (const std::string& entry : environment) {
    if (entry.compare(0, kName.size(), kName) == 0) return entry.substr(kName.size());
  }
  return fallback;
}

CommandRunner::CommandRunner(TextScreen& screen, ChildConsole& child,
                             std::vector<std::string> environment, std::string default_interpreter,
                             std::function<std::string(std::string_view)> to_system_text)
    : screen_(screen),
      child_(child),
      environment_(std::move(environment)),
      default_interpreter_(std::move(default_interpreter)),
      to_system_text_(std::move(to_system_text)) {}

void CommandRunner::RunCommand(std::string_view text) {
  if (text.size() > kMaxCommandText) RaiseError(ErrorNumber::IllegalFunctionCall);

  const std::string path = InterpreterPath(environment_, default_interpreter_);
  std::vector<std::string> args{path};
  // An empty command text hands the interpreter no "/C" either.
  if (!text.empty()) {
    args.emplace_back("/C");
    args.push_back(to_system_text_ ? to_system_text_(text) : std::string(text));
  }

  // The child prints from the program's print position, with the cursor shown.
  screen_.ShowCursor(CursorShape::Normal);
  const StartOutcome outcome = child_.run(path, args, screen_);

  // Take the screen back: continue from where the child left the cursor.
  screen_.HideCursor();
  if (screen_.CursorPosition().row > kWindowLastRow) screen_.EndLine();

  switch (outcome) {
    case StartOutcome::Ran:
      return;
    case StartOutcome::NoMemory:
      RaiseError(ErrorNumber::OutOfMemory);
    case StartOutcome::OtherFailure:
      RaiseError(ErrorNumber::IllegalFunctionCall);
  }
}

}  // namespace picktune
