// SPDX-License-Identifier: MIT
// Key echo through the pseudo-terminal: the real picktune waits in its
// request field (304 songs, page 1 shown); one character is written to the
// terminal's side and timed until its echo has come back and stands in the
// field, then Backspace takes it out again, so every character is typed into
// the same empty field. The baseline is the least a program can do for the
// same: a static C program that reads a key in raw mode and writes its echo
// (bench/raw_echo.c), timed the same way on its own pseudo-terminal. The two
// take turns key by key (who goes first alternates); the row gives the
// medians and the min/median/max of the per-key ratios, and a note the 90th
// percentiles and Backspace.
//   key_echo <build folder>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "bench/pty_program.h"

namespace picktune::bench {
namespace {

constexpr int kSongs = 304;
constexpr double kTarget = 1.2;  // the median ratio at most this
constexpr std::chrono::milliseconds kEchoTimeout{5000};

// A program with an empty field at (row, col) where typed keys are echoed.
struct EchoField {
  PtyProgram& terminal;
  int row;
  int col;
  const char* name;

  // Types `typed` and returns the microseconds until it stands in the field
  // with the cursor after it.
  double echo(char typed) {
    const auto start = terminal.type(std::string(1, typed));
    const auto echoed = terminal.wait_for(
        [&] {
          return terminal.char_at(row, col) == static_cast<char32_t>(typed) &&
                 terminal.cursor().col == col + 1;
        },
        kEchoTimeout);
    if (!echoed) {
      throw std::runtime_error(std::string(name) + ": no echo of " + std::string(1, typed) + "\n" +
                               terminal.dump());
    }
    return micros(start, *echoed);
  }
  // Types Backspace and returns the microseconds until the field is empty.
  double erase() {
    const auto start = terminal.type("\x7f");
    const auto erased = terminal.wait_for(
        [&] { return terminal.char_at(row, col) == U' ' && terminal.cursor().col == col; },
        kEchoTimeout);
    if (!erased)
      throw std::runtime_error(std::string(name) + ": Backspace not shown\n" + terminal.dump());
    return micros(start, *erased);
  }
};

double percentile_90(Series series) {
  std::vector<double>& values = series.values;
  median(values);  // sorts them
  return values.empty() ? 0 : values[values.size() * 9 / 10];
}

int run(const std::filesystem::path& build_dir) {
  const int runs = runs_wanted(200);
  SongFolder folder(kSongs);
  MenuProgram menu(build_dir, folder);
  PtyProgram raw({(build_dir / "bench/bench_raw_echo").string()}, folder.path(), {});
  // The raw program says when raw mode is on; its field is the next line.
  if (!raw.wait_for([&] { return raw.row_text(1).starts_with("raw") && raw.cursor().row == 2; },
                    kEchoTimeout)) {
    throw std::runtime_error("the raw echo did not start\n" + raw.dump());
  }
  EchoField fields[2] = {{menu.terminal(), 25, 6, "picktune"}, {raw, 2, 1, "raw echo"}};
  Series echo[2], erase[2], ratios;
  for (int run = -10; run < runs; ++run) {  // the first few warm the caches
    const char typed = static_cast<char>('A' + (run + 26) % 26);
    double echo_us[2] = {0, 0};
    double erase_us[2] = {0, 0};
    const int first = run % 2 == 0 ? 0 : 1;
    for (const int which : {first, 1 - first}) {
      echo_us[which] = fields[which].echo(typed);
      erase_us[which] = fields[which].erase();
    }
    if (run < 0) continue;
    for (int which = 0; which < 2; ++which) {
      echo[which].add(echo_us[which]);
      erase[which].add(erase_us[which]);
    }
    ratios.add(echo_us[0] / echo_us[1]);
  }
  menu.quit();
  raw.type("q");
  raw.wait_exit(kEchoTimeout);

  std::printf(
      "key_echo: 90%% of %d keys within %.3f ms (raw echo %.3f ms); Backspace median %.3f ms "
      "(raw echo %.3f ms)\n",
      runs, percentile_90(echo[0]) / 1000, percentile_90(echo[1]) / 1000, erase[0].median() / 1000,
      erase[1].median() / 1000);
  return print_ratio_row("key echo in the request field, 304 songs, vs a raw C echo", echo[0],
                         echo[1], ratios, Aim::AtMost, kTarget, "ms", 1e-3)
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
