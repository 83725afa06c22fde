// SPDX-License-Identifier: MIT
// The command interpreter picktune runs when COMSPEC is not set.
//
//   command /C text
//
// carries out the one command in `text` and ends: the built-in DIR and DEL,
// or an external program, which gets the rest of the text as its one
// argument. Without /C, or with an empty text, it does nothing.
//
//   command /W
//
// is the interpreter started ahead of its command: it waits for its
// argument vector on descriptor 3, a socket, and then carries it out as if
// started with it (see started_ahead below); once a built-in command is
// done, it lets the terminal go and says so on the socket (tell_done).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "interpreter/builtins.h"
#include "interpreter/command_line.h"
#include "interpreter/external_command.h"

namespace picktune::interpreter {
namespace {

int run_builtin(const std::string& command, const std::string& rest) {
  const BuiltinArguments args = parse_builtin_arguments(rest);
  CommandOutput out;
  if (!args.error.empty()) {
    out.line(args.error);
    return 1;
  }
  if (args.output) {
    const std::string failure = out.redirect(*args.output, args.append);
    if (!failure.empty()) {
      out.line(failure);
      return 1;
    }
  }
  const int status = command == "DIR" ? run_dir(args, out) : run_del(args, out);
  // A redirected output that could not be written in full is reported on
  // the terminal, and the command failed.
  const std::string failure = out.finish();
  if (!failure.empty()) {
    out.line(failure);
    return 1;
  }
  return status;
}

int run_command(const std::string& text) {
  const CommandLine line = split_command_line(text);
  if (line.word.empty() && line.rest.empty()) {
    return 0;
  }
  const std::string command = upper_ascii_text(line.word);
  if (command == "DIR") {
    return run_builtin("DIR", line.rest);
  }
  if (command == "DEL" || command == "ERASE") {
    return run_builtin("DEL", line.rest);
  }
  if (const std::optional<std::string> program = find_program(line.word)) {
    exec_program(*program, line.rest);
  }
  report_bad_command();
  return 1;
}

// The descriptor a waiting interpreter reads its arguments from.
constexpr int kArgumentSocket = 3;
// More than any command line the menu hands over; a longer message is no
// argument vector.
constexpr std::size_t kMostArgumentBytes = 1 << 20;

// The argument vector sent to an interpreter started ahead: each argument
// ended by a NUL, until the sender shuts its side of the socket. Empty when
// nothing came (the menu ended without a command), when descriptor 3 is not
// a socket (a user's `command /W` must not take a file for its command), or
// when the message was not a whole vector; the socket is then closed. With
// a vector it stays open for tell_done, closed on exec, so no program the
// command starts inherits it.
std::vector<std::string> started_ahead() {
  struct stat st {};
  if (::fstat(kArgumentSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  std::string message;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(kArgumentSocket, buffer, sizeof buffer);
    if (n > 0) {
      message.append(buffer, static_cast<std::size_t>(n));
      if (message.size() > kMostArgumentBytes) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && !message.empty() && message.back() == '\0' &&
        ::fcntl(kArgumentSocket, F_SETFD, FD_CLOEXEC) == 0) {
      std::vector<std::string> args;
      for (std::size_t at = 0; at < message.size();) {
        const std::size_t end = message.find('\0', at);
        args.emplace_back(message, at, end - at);
        at = end + 1;
      }
      return args;
    }
    break;
  }
  ::close(kArgumentSocket);
  return {};
}

// Tells the menu that handed this interpreter its arguments that the
// command is done, once the terminal is let go (standard input, output and
// error on /dev/null, so that the terminal's output is complete): the menu
// goes on at once, without waiting for the rest of this process's end.
// Without /dev/null nothing is told and the menu waits for the end.
void tell_done(int status) {
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing >= 0) {
    bool let_go = true;
    for (int fd = 0; fd <= 2; ++fd) {
      if (fd != nothing && ::dup2(nothing, fd) < 0) let_go = false;
    }
    if (nothing > 2) ::close(nothing);
    const char report = static_cast<char>(status & 0xFF);
    if (let_go) (void)::send(kArgumentSocket, &report, 1, MSG_NOSIGNAL);
  }
  ::close(kArgumentSocket);
}

int run_arguments(const std::vector<std::string>& args) {
  if (args.size() < 3 || (args[1] != "/C" && args[1] != "/c")) return 0;
  // The command text is normally one argument; several are joined by blanks.
  std::string text = args[2];
  for (std::size_t i = 3; i < args.size(); ++i) {
    text += ' ';
    text += args[i];
  }
  return run_command(text);
}

}  // namespace
}  // namespace picktune::interpreter

int main(int argc, char** argv) {
  using namespace picktune::interpreter;
  if (argc == 2 && std::string(argv[1]) == "/W") {
    const std::vector<std::string> args = started_ahead();
    // Back here, the command was a built-in one, or none could be started.
    const int status = run_arguments(args);
    if (!args.empty()) tell_done(status);
    return status;
  }
  return run_arguments(std::vector<std::string>(argv, argv + argc));
}
