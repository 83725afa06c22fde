// One menu pass with 304 songs, against its floor. The real picktune runs on
// a pseudo-terminal of 80 x 25 with the interpreter it ships, in a folder of
// 304 song files. A pass is timed from the Enter typed on the empty request
// to the request field shown again: the menu repainted from a cleared
// screen, DIR run and the page question painted, the answer 1 typed at once,
// the listing read and its page shown, DEL run, the status line painted.
// The floor is what such a pass cannot do without: two starts of a program
// that does nothing (/bin/true: fork, exec, wait), and writing the bytes the
// pass wrote to a pseudo-terminal and reading them back. Prints the medians
// of repeated runs as figure, floor and ratio; status 1 when the ratio is
// 2 or more.
//   menu_pass <build folder>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/pty_program.h"

namespace picktune::bench {
namespace {

constexpr int kSongs = 304;
constexpr double kTarget = 2.0;  // the pass takes less than this times the floor

// Starts a program that does nothing and waits for it.
void start_nothing() {
  static char* const kArgv[] = {const_cast<char*>("/bin/true"), nullptr};
  static char* const kEnvp[] = {nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::execve(kArgv[0], kArgv, kEnvp);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("/bin/true failed");
}

// A pseudo-terminal in raw mode, as picktune sets its terminal.
struct RawPty {
  int master = -1;
  int slave = -1;
  RawPty() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    termios modes{};
    ::tcgetattr(slave, &modes);
    ::cfmakeraw(&modes);
    ::tcsetattr(slave, TCSANOW, &modes);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
  }
  ~RawPty() {
    ::close(master);
    ::close(slave);
  }
  RawPty(const RawPty&) = delete;
  RawPty& operator=(const RawPty&) = delete;

  // Writes `bytes` on the program's side and reads them all on the
  // terminal's side.
  void pass_through(const std::string& bytes) {
    std::size_t written = 0;
    std::size_t read_back = 0;
    char buffer[16384];
    while (read_back < bytes.size()) {
      if (written < bytes.size()) {
        const ssize_t n = ::write(slave, bytes.data() + written, bytes.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
      }
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        read_back += static_cast<std::size_t>(n);
      } else {
        pollfd fd{master, POLLIN, 0};
        ::poll(&fd, 1, 1000);
      }
    }
  }
};

// Starts two programs that do nothing and passes `output` through `pty`.
void floor_run(RawPty& pty, const std::string& output) {
  start_nothing();
  start_nothing();
  pty.pass_through(output);
}

int run(const std::filesystem::path& build_dir) {
  const int runs = runs_wanted(21);
  SongFolder folder(kSongs);
  MenuProgram menu(build_dir, folder);
  PtyProgram& terminal = menu.terminal();
  RawPty pty;
  std::string output;
  std::vector<double> to_question_us;
  std::vector<double> pass_us;
  std::vector<double> floor_us;
  std::vector<double> bytes;
  // Passes and floor runs alternate, so that both meet the same load of the
  // machine; the first of each warms the caches.
  for (int run = -1; run < runs; ++run) {
    const std::size_t bytes_before = terminal.bytes_read();
    const auto start = terminal.type("\r");
    const auto question = menu.expect(&MenuProgram::at_page_question, "the page question");
    terminal.type("1\r");
    const auto field = menu.expect(&MenuProgram::at_request_field, "the request field");
    const std::size_t written = terminal.bytes_read() - bytes_before;
    if (run < 0) output.assign(written, 'x');

    const auto floor_start = BenchClock::now();
    floor_run(pty, output);
    const auto floor_end = BenchClock::now();
    if (run < 0) continue;
    to_question_us.push_back(micros(start, question));
    pass_us.push_back(micros(start, field));
    floor_us.push_back(micros(floor_start, floor_end));
    bytes.push_back(static_cast<double>(written));
  }
  menu.quit();

  const double figure = median(pass_us);
  const double floor = median(floor_us);
  const double ratio = figure / floor;
  std::printf(
      "menu_pass: one pass with %d songs %.2f ms (DIR and page question %.2f ms, %.0f bytes), "
      "floor 2 starts of /bin/true + %zu bytes to a pty %.2f ms, ratio %.2fx (target < %.0fx) "
      "%s\n",
      kSongs, figure / 1000, median(to_question_us) / 1000, median(bytes), output.size(),
      floor / 1000, ratio, kTarget, ratio < kTarget ? "ok" : "OVER");
  return ratio < kTarget ? 0 : 1;
}

}  // namespace
}  // namespace picktune::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: menu_pass <build folder>\n");
    return 2;
  }
  try {
    return picktune::bench::run(std::filesystem::absolute(argv[1]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "menu_pass: %s\n", error.what());
    return 1;
  }
}
