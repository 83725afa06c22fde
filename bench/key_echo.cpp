// SPDX-License-Identifier: MIT
// Key echo through the pseudo-terminal: the real picktune waits in its
// request field (304 songs, page 1 shown); one character is written to the
// terminal's side and timed until its echo has come back and stands in the
// field, then Backspace takes it out again, so every character is typed into
// the same empty field. Prints the table's row (the median, judged against
// 1 ms; there is no baseline) and a note with the 90th percentile; status 1
// when the median is 1 ms or more.
//   key_echo <build folder>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "bench/pty_program.h"

namespace picktune::bench {
namespace {

constexpr int kSongs = 304;
constexpr double kTargetUs = 1000;  // median below this
constexpr std::chrono::milliseconds kEchoTimeout{5000};

int run(const std::filesystem::path& build_dir) {
  const int runs = runs_wanted(200);
  SongFolder folder(kSongs);
  MenuProgram menu(build_dir, folder);
  PtyProgram& terminal = menu.terminal();
  std::vector<double> echo_us;
  std::vector<double> erase_us;
  for (int run = -10; run < runs; ++run) {  // the first few warm the caches
    const char typed = static_cast<char>('A' + (run + 26) % 26);
    const auto start = terminal.type(std::string(1, typed));
    const auto echoed = terminal.wait_for(
        [&] {
          return terminal.char_at(25, 6) == static_cast<char32_t>(typed) &&
                 terminal.cursor().col == 7;
        },
        kEchoTimeout);
    if (!echoed)
      throw std::runtime_error("no echo of " + std::string(1, typed) + "\n" + terminal.dump());
    const auto erase_start = terminal.type("\x7f");
    const auto erased = terminal.wait_for(
        [&] { return terminal.char_at(25, 6) == U' ' && terminal.cursor().col == 6; },
        kEchoTimeout);
    if (!erased) throw std::runtime_error("Backspace not shown\n" + terminal.dump());
    if (run < 0) continue;
    echo_us.push_back(micros(start, *echoed));
    erase_us.push_back(micros(erase_start, *erased));
  }
  menu.quit();

  Series echo{echo_us};
  median(echo_us);  // sorts echo_us
  const double p90 = echo_us[echo_us.size() * 9 / 10];
  std::printf("key_echo: 90%% of %d keys within %.3f ms, Backspace median %.3f ms\n", runs,
              p90 / 1000, median(erase_us) / 1000);
  return print_absolute_row("key echo in the request field, 304 songs", echo, Aim::AtMost,
                            kTargetUs / 1000, "ms", 1e-3)
             ? 0
             : 1;
}

}  // namespace
}  // namespace picktune::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: key_echo <build folder>\n");
    return 2;
  }
  try {
    return picktune::bench::run(std::filesystem::absolute(argv[1]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "key_echo: %s\n", error.what());
    return 1;
  }
}
