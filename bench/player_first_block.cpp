// SPDX-License-Identifier: MIT
// The player's first audio block in real time, from the program's start:
// the player is started with posix_spawn (standard input and output on
// /dev/null, standard error on a pipe) and the moment just before the
// spawn is taken; the player plays for half a second and is stopped with
// SIGTERM, and reports as it ends the moment its first block went to the
// audio driver and the processor time it had used by then
// (PICKTUNE_PLAYER_TIMING). The audio server and the player's environment
// are the caller's (bench/player_realtime.sh). Prints the table's row,
// judged on the median against 50 ms; and a second row, that processor
// time (all the player's threads) against that wall time (a thread that
// spins while it waits shows there), judged on the median ratio against
// 1.2x.
//   player_first_block <player> <song> <runs>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "bench/bench_table.h"

extern char** environ;

namespace picktune::bench {
namespace {

constexpr double kTargetMs = 50;
constexpr double kProcessorTarget = 1.2;
constexpr std::string_view kReport = "first audio block at ";
constexpr std::string_view kProcessor = "processor time ";

// The first block: microseconds from the spawn, and the processor time the
// player had used by then.
struct FirstBlock {
  double wall_us = 0;
  double processor_us = 0;
};

// The player's first block.
FirstBlock first_block(const std::string& player, const std::string& song) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  char* const argv[] = {const_cast<char*>(player.c_str()), const_cast<char*>(song.c_str()),
                        nullptr};
  pid_t pid = -1;
  const auto start = std::chrono::system_clock::now();
  const int error = ::posix_spawn(&pid, player.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  if (error != 0) {
    ::close(err[0]);
    throw std::runtime_error("cannot start " + player + ": " + std::strerror(error));
  }
  // The player reports its first block as it ends: it plays for half a
  // second (only its start matters), is stopped, and is read to its end.
  std::string text;
  const auto stop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  const auto deadline = stop_at + std::chrono::seconds(10);
  bool stopped = false;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (!stopped && now >= stop_at) {
      ::kill(pid, SIGTERM);
      stopped = true;
    }
    if (now >= deadline) break;
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>((stopped ? deadline : stop_at) - now);
    pollfd fd{err[0], POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(wait.count()) + 1) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(err[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::kill(pid, SIGKILL);
  ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::size_t at = text.find(kReport);
  const std::int64_t stamp_us =
      at == std::string::npos ? -1 : std::atoll(text.c_str() + at + kReport.size());
  if (stamp_us < 0) throw std::runtime_error("no first audio block reported:\n" + text);
  const auto start_us =
      std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count();
  const std::size_t processor = text.find(kProcessor, at);
  if (processor == std::string::npos)
    throw std::runtime_error("no processor time reported:\n" + text);
  return {static_cast<double>(stamp_us - start_us),
          static_cast<double>(std::atoll(text.c_str() + processor + kProcessor.size()))};
}

int run(const std::string& player, const std::string& song, int runs) {
  Series times, processor, ratios;
  for (int run = -1; run < runs; ++run) {  // the first warms the caches
    const FirstBlock block = first_block(player, song);
    if (run < 0) continue;
    times.add(block.wall_us);
    processor.add(block.processor_us);
    ratios.add(block.processor_us / block.wall_us);
  }
  bool ok = print_absolute_row("player start to first block, playing in real time", times,
                               Aim::AtMost, kTargetMs, "ms", 1e-3);
  ok = print_ratio_row("player processor time to the first block vs its wall time", processor,
                       times, ratios, Aim::AtMost, kProcessorTarget, "ms", 1e-3) &&
       ok;
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace picktune::bench

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: player_first_block <player> <song> <runs>\n");
    return 2;
  }
  try {
    return picktune::bench::run(argv[1], argv[2], std::max(1, std::atoi(argv[3])));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "player_first_block: %s\n", error.what());
    return 1;
  }
}
