// SPDX-License-Identifier: MIT
// The menu's start-up and its pass, each against the least that the same
// work can cost on this machine. The real picktune runs on a pseudo-terminal
// of 80 x 25 with the interpreter it ships, in a folder of songs.
//
// Start-up: from just before the menu is started to its first page question
// standing complete, against one start of a static program that does
// nothing, started exactly as the menu is (openpty, posix_spawn on its
// slave; the terminal emulator made before either is timed) and timed to
// the end of its output; and against its floor, the two program starts and
// the listing's work it cannot do without, one after the other.
//
// A pass: from the Enter typed on the empty request to the request field
// shown again (the menu repainted from a cleared screen, DIR run, the page
// question painted, the answer 1 typed at once, the listing read and its
// page shown, DEL run, the status line painted). Its floor is what the pass
// cannot do without: two posix_spawns of the static program that does
// nothing, each on a new pseudo-terminal made as the menu makes one for a
// command, waited for; reading the folder and one fstatat per file, and
// writing the bytes of DIR's listing to a new file; and the pass's bytes
// written through a pseudo-terminal and read back.
//
// Each program run alternates with a baseline run; the rows give the
// medians and the min/median/max of the per-run ratios.
//   menu_pass <build folder>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "bench/pty_program.h"

extern char** environ;

namespace picktune::bench {
namespace {

std::runtime_error errno_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Starts `program` with posix_spawn on a new pseudo-terminal, made and
// handed over as the menu does for a command (a new session, the slave its
// controlling terminal and standard streams, signals at their defaults),
// and waits for its end.
void spawn_on_new_pty(const std::string& program) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) throw errno_error("posix_openpt");
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    throw errno_error("pseudo-terminal");
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    throw errno_error("opening the pseudo-terminal's slave");
  }
  termios modes{};
  if (::tcgetattr(slave, &modes) == 0) {
    modes.c_iflag |= IUTF8;
    ::tcsetattr(slave, TCSANOW, &modes);
  }
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ::ioctl(master, TIOCSWINSZ, &size);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t every;
  std::memset(&every, 0xFF, sizeof every);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigdefault(&attributes, &every);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(slave);
  if (error != 0) {
    ::close(master);
    errno = error;
    throw errno_error("posix_spawn " + program);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(program + " failed");
}

// The least work of a listing of `folder`: its entries read, one fstatat
// per entry, and `bytes` bytes written to a new file `listing`.
void list_folder(const std::filesystem::path& folder, const std::filesystem::path& listing,
                 const std::string& bytes) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw errno_error("opendir");
  const int fd = ::dirfd(dir);
  struct stat st {};
  while (const dirent* entry = ::readdir(dir)) {
    if (::fstatat(fd, entry->d_name, &st, 0) != 0) throw errno_error("fstatat");
  }
  ::closedir(dir);
  const int out = ::open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw errno_error("creating " + listing.string());
  if (::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw errno_error("writing " + listing.string());
  }
  ::close(out);
}

// A pseudo-terminal in raw mode, as picktune sets its terminal.
struct RawPty {
  int master = -1;
  int slave = -1;
  RawPty() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw errno_error("openpty");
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

// The size of the listing the pass's DIR writes for `folder`, made once by
// the interpreter itself.
std::size_t listing_size(const std::filesystem::path& build_dir,
                         const std::filesystem::path& folder) {
  const std::string command = "cd '" + folder.string() + "' && '" +
                              (build_dir / "libexec/picktune/command").string() +
                              "' /C 'DIR *.MID/O:N>DIRLIST.TXT' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("DIR failed: " + command);
  const std::filesystem::path listing = folder / "DIRLIST.TXT";
  const std::size_t size = std::filesystem::file_size(listing);
  std::filesystem::remove(listing);
  return size;
}

// Starts the static no-op exactly as the menu is started, and returns the
// moment it was started; it has ended, and its output with it, on return.
BenchClock::time_point noop_start(const std::string& noop, const std::filesystem::path& folder) {
  PtyProgram nothing({noop}, folder, {});
  // Its end is the end of its output (the slave side closed).
  nothing.wait_for([] { return false; }, std::chrono::milliseconds(5000));
  if (!nothing.wait_exit(std::chrono::milliseconds(5000))) {
    throw std::runtime_error("the no-op program did not end");
  }
  return nothing.started();
}

// Start-up to the finished page question, against one static no-op start,
// and against its floor: what a start-up cannot do without, one after the
// other as the menu must, since the menu starts the interpreter and the
// page needs the listing. The no-op started as the menu is, then the no-op
// started on a new pseudo-terminal as the interpreter is, and the listing's
// work (the page's bytes, some 1 to 2 KB through a pseudo-terminal, are
// left out, so the floor is a little lower than it could be).
bool startup(const std::filesystem::path& build_dir, const std::string& noop, int songs, int runs) {
  SongFolder folder(songs);
  SongFolder elsewhere(0);
  const std::string listing(listing_size(build_dir, folder.path()), 'x');
  Series program, baseline, ratios, floor, floor_ratios;
  for (int run = -1; run < runs; ++run) {  // the first of each warms the caches
    double menu_us = 0;
    {
      MenuProgram menu(build_dir, folder);
      menu_us = micros(menu.started(), menu.first_question());
    }
    const auto noop_started = noop_start(noop, folder.path());
    const double noop_us = micros(noop_started, BenchClock::now());
    const auto floor_started = noop_start(noop, folder.path());
    spawn_on_new_pty(noop);
    list_folder(folder.path(), elsewhere.path() / "DIRLIST.TXT", listing);
    const double floor_us = micros(floor_started, BenchClock::now());
    std::filesystem::remove(elsewhere.path() / "DIRLIST.TXT");
    if (run < 0) continue;
    program.add(menu_us);
    baseline.add(noop_us);
    ratios.add(menu_us / noop_us);
    floor.add(floor_us);
    floor_ratios.add(menu_us / floor_us);
  }
  const std::string what = "start-up to the page question, " + std::to_string(songs) + " songs, ";
  std::printf("menu_pass: %d songs: the start-up's floor is %.2fx the no-op start\n", songs,
              floor.median() / baseline.median());
  const bool met = print_ratio_row(what + "vs a posix_spawn no-op on a pty", program, baseline,
                                   ratios, Aim::AtMost, 2.5, "ms", 1e-3);
  return print_ratio_row(what + "vs its floor", program, floor, floor_ratios, Aim::AtMost, 1.3,
                         "ms", 1e-3) &&
         met;
}

bool pass(const std::filesystem::path& build_dir, const std::string& noop, int songs, int runs,
          double target) {
  SongFolder folder(songs);
  SongFolder elsewhere(0);
  const std::string listing(listing_size(build_dir, folder.path()), 'x');
  MenuProgram menu(build_dir, folder);
  RawPty pty;
  std::string output;
  Series program, baseline, ratios, bytes;
  for (int run = -1; run < runs; ++run) {
    std::size_t written = 0;
    const double pass_us = menu.pass(nullptr, nullptr, &written);
    if (run < 0) output.assign(written, 'x');

    const auto floor_start = BenchClock::now();
    spawn_on_new_pty(noop);
    list_folder(folder.path(), elsewhere.path() / "DIRLIST.TXT", listing);
    spawn_on_new_pty(noop);
    pty.pass_through(output);
    const double floor_us = micros(floor_start, BenchClock::now());
    std::filesystem::remove(elsewhere.path() / "DIRLIST.TXT");
    if (run < 0) continue;
    program.add(pass_us);
    baseline.add(floor_us);
    ratios.add(pass_us / floor_us);
    bytes.add(static_cast<double>(written));
  }
  menu.quit();
  std::printf("menu_pass: %d songs: the pass writes %.0f bytes, its listing %zu bytes\n", songs,
              bytes.median(), listing.size());
  return print_ratio_row(
      "menu pass (Enter to the repainted menu), " + std::to_string(songs) + " songs, vs its floor",
      program, baseline, ratios, Aim::AtMost, target, "ms", 1e-3);
}

int run(const std::filesystem::path& build_dir) {
  const int runs = runs_wanted(61);
  const std::string noop = (build_dir / "bench/bench_noop").string();
  bool ok = startup(build_dir, noop, 13, runs);
  ok = startup(build_dir, noop, 304, runs) && ok;
  ok = pass(build_dir, noop, 304, runs, 1.3) && ok;
  ok = pass(build_dir, noop, 13, runs, 1.15) && ok;
  return ok ? 0 : 1;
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
