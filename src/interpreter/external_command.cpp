#include "interpreter/external_command.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "interpreter/command_line.h"

namespace picktune {
namespace {

constexpr int kKeyWaitMs = 5000;
constexpr int kKeyTailMs = 30;

bool is_program(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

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
    if (is_program(folder + '/' + candidate)) {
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
        is_program(folder + '/' + found)) {
      best = found;
    }
  }
  closedir(dir);
  if (!best) {
    return std::nullopt;
  }
  return folder + '/' + *best;
}

std::optional<std::string> own_folder() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    return std::nullopt;
  }
  const std::string path(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return std::nullopt;
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> search_folders() {
  std::vector<std::string> folders;
  if (const std::optional<std::string> own = own_folder()) {
    folders.push_back(*own);
  }
  const char* path = std::getenv("PATH");
  const std::string_view list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find(':', pos);
    if (end == std::string_view::npos) {
      end = list.size();
    }
    // Empty and relative entries stand for the current directory or folders
    // below it: never searched.
    const std::string_view folder = list.substr(pos, end - pos);
    if (!folder.empty() && folder.front() == '/') {
      folders.emplace_back(folder);
    }
    pos = end + 1;
  }
  return folders;
}

// Terminal state while waiting for the key, put back on every way out.
termios saved_terminal{};
volatile sig_atomic_t terminal_changed = 0;

void restore_terminal() {
  if (terminal_changed != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_changed = 0;
  }
}

void restore_and_exit(int) {
  restore_terminal();
  _exit(1);
}

termios raw_terminal{};

// SIGTSTP during the key wait: the terminal back as it was, stop; once
// continued, raw again.
void suspend_key_wait(int number) {
  const int saved_errno = errno;
  const bool was_raw = terminal_changed != 0;
  restore_terminal();
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  struct sigaction ours {};
  sigaction(number, &deflt, &ours);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, number);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  raise(number);  // stops here, unless the system discards it (orphaned group)
  sigprocmask(SIG_BLOCK, &own, nullptr);
  sigaction(number, &ours, nullptr);
  if (was_raw) {
    tcgetattr(STDIN_FILENO, &saved_terminal);
    terminal_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
  }
  errno = saved_errno;
}

void wait_for_key(int timeout_ms) {
  if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
    return;
  }
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    std::signal(signal_number, restore_and_exit);
  }
  termios raw = saved_terminal;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_terminal = raw;
  struct sigaction tstp {};
  sigaction(SIGTSTP, nullptr, &tstp);
  if (!(tstp.sa_flags & SA_SIGINFO) && tstp.sa_handler == SIG_DFL) {
    struct sigaction suspend {};
    suspend.sa_handler = suspend_key_wait;
    sigemptyset(&suspend.sa_mask);
    suspend.sa_flags = 0;  // the wait's poll returns, and waits anew
    sigaction(SIGTSTP, &suspend, nullptr);
  }
  terminal_changed = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    terminal_changed = 0;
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
  restore_terminal();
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
  ssize_t ignored = write(STDOUT_FILENO, kMessage.data(), kMessage.size());
  (void)ignored;
  wait_for_key(kKeyWaitMs);
}

}  // namespace picktune
