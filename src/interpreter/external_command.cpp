// SPDX-License-Identifier: MIT
#include "interpreter/external_command.h"

#include <dirent.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <vector>

#include "interpreter/command_line.h"
#include "system/program_paths.h"
#include "system/raw_input.h"
#include "system/write_all.h"

namespace picktune::interpreter {
namespace {

constexpr int kKeyWaitMs = 5000;
constexpr int kKeyTailMs = 30;

// The program in `folder` whose name equals `name` ignoring the case of A-Z:
// the exact name first, then the lower-case one, then the first other
// spelling in name order.
std::optional<std::string> find_in_folder(const std::string& folder, const std::string& name) {
  const std::string lower = [&] {
    std::string text = name;
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return text;
  }();
  for (const std::string& candidate : {name, lower}) {
    if (is_executable_file(folder + '/' + candidate)) {
      return folder + '/' + candidate;
    }
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return std::nullopt;
  }
  const std::string wanted = upper_ascii_text(name);
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    const std::string found = entry->d_name;
    if (upper_ascii_text(found) == wanted && (!best || found < *best) &&
        is_executable_file(folder + '/' + found)) {
      best = found;
    }
  }
  closedir(dir);
  if (!best) {
    return std::nullopt;
  }
  return folder + '/' + *best;
}

std::vector<std::string> search_folders() {
  std::vector<std::string> folders;
  if (const std::optional<std::string> own = program_folder()) {
    folders.push_back(*own);
  }
  for (std::string& folder : path_folders("/usr/local/bin:/usr/bin:/bin")) {
    // Relative entries stand for the current directory or folders below it:
    // never searched.
    if (folder.front() == '/') {
      folders.push_back(std::move(folder));
    }
  }
  return folders;
}

void restore_and_exit(int) {
  give_back_raw_input();
  _exit(1);
}

// The key wait's modes: no line editing, echo, signal keys or flow control;
// a typed CR stays CR.
void make_raw(termios& modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
}

void wait_for_key(int timeout_ms) {
  if (isatty(STDIN_FILENO) == 0) {
    return;
  }
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    std::signal(signal_number, restore_and_exit);
  }
  give_back_raw_input_on_stop(0);  // the wait's poll returns, and waits anew
  if (!take_raw_input(make_raw)) {
    return;
  }
  // One key may arrive as several bytes (an escape sequence): take them all,
  // so none is left over for the program that runs next.
  pollfd input{STDIN_FILENO, POLLIN, 0};
  int wait_ms = timeout_ms;
  std::array<char, 64> bytes{};
  for (;;) {
    const int ready = poll(&input, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;  // stopped and continued: wait on
    if (ready <= 0 || read(STDIN_FILENO, bytes.data(), bytes.size()) <= 0) break;
    wait_ms = kKeyTailMs;
  }
  give_back_raw_input();
}

}  // namespace

std::optional<std::string> find_program(std::string_view word) {
  if (word.empty() || word == "." || word == ".." ||
      word.find_first_of(std::string_view("\\:/\0", 4)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> names = {std::string(word)};
  const std::string upper = upper_ascii_text(word);
  for (std::string_view ending : {".COM", ".EXE", ".BAT"}) {
    if (upper.size() > ending.size() && upper.ends_with(ending)) {
      names.emplace_back(word.substr(0, word.size() - ending.size()));
    }
  }
  for (const std::string& folder : search_folders()) {
    for (const std::string& name : names) {
      if (std::optional<std::string> path = find_in_folder(folder, name)) {
        return path;
      }
    }
  }
  return std::nullopt;
}

void exec_program(const std::string& path, const std::string& rest) {
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  if (!rest.empty()) {
    argv.push_back(const_cast<char*>(rest.c_str()));
  }
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
}

void report_bad_command() {
  constexpr std::string_view kMessage = "Bad command or file name\r\n";
  write_all(STDOUT_FILENO, kMessage);
  wait_for_key(kKeyWaitMs);
}

}  // namespace picktune::interpreter
