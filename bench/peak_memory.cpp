// SPDX-License-Identifier: MIT
// Peak memory of picktune during menu passes with 304 songs: the real
// program on a pseudo-terminal with the interpreter it ships runs a few
// passes (page 1 each time), and its high-water mark of resident memory
// (VmHWM, shared libraries included) is read just before Q ends it. Prints
// figure, target and ratio; when over the target, also where the resident
// memory lies (each mapping's resident size from /proc/<pid>/smaps); status 1
// when over. Prints the table's row (no baseline) and a note.
//   peak_memory <build folder>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "bench/pty_program.h"

namespace picktune::bench {
namespace {

constexpr int kSongs = 304;
constexpr double kTargetKib = 4096;  // under 4 MiB
constexpr int kPasses = 5;

// A "Name:   1234 kB" field of /proc/<pid>/status, in KiB; -1 when absent.
long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

// Resident KiB per mapped file ("[heap]", "[stack]", "[anon]" for the rest),
// largest first.
std::vector<std::pair<long, std::string>> resident_by_mapping(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> sizes;
  std::string line;
  std::string current;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {
      std::string perms, offset, device, inode, path;
      fields >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      current = path.empty() ? "[anon]" : path;
    } else if (first == "Rss:") {
      long kib = 0;
      fields >> kib;
      sizes[current] += kib;
    }
  }
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [name, kib] : sizes) {
    if (kib > 0) sorted.emplace_back(kib, name);
  }
  std::sort(sorted.rbegin(), sorted.rend());
  return sorted;
}

int run(const std::filesystem::path& build_dir) {
  SongFolder folder(kSongs);
  MenuProgram menu(build_dir, folder);
  PtyProgram& terminal = menu.terminal();
  for (int pass = 1; pass < kPasses; ++pass) {
    terminal.type("\r");
    menu.expect(&MenuProgram::at_page_question, "the page question");
    terminal.type("1\r");
    menu.expect(&MenuProgram::at_request_field, "the request field");
  }
  const pid_t pid = terminal.pid();
  const long peak_kib = status_kib(pid, "VmHWM");
  const long rss_kib = status_kib(pid, "VmRSS");
  const auto mappings = resident_by_mapping(pid);
  menu.quit();
  if (peak_kib < 0)
    throw std::runtime_error("no VmHWM in /proc/" + std::to_string(pid) + "/status");

  std::printf("peak_memory: resident now %.2f MiB\n", rss_kib / 1024.0);
  Series peak;
  peak.add(static_cast<double>(peak_kib));
  const bool ok = print_absolute_row("peak memory of picktune, " + std::to_string(kPasses) +
                                         " passes with " + std::to_string(kSongs) + " songs",
                                     peak, Aim::AtMost, kTargetKib / 1024, "MiB", 1.0 / 1024);
  if (!ok) {
    std::printf("peak_memory: resident now by mapping:");
    for (std::size_t i = 0; i < mappings.size() && i < 8; ++i) {
      const std::string& name = mappings[i].second;
      std::printf(" %s %ld KiB;", name.substr(name.rfind('/') + 1).c_str(), mappings[i].first);
    }
    std::printf("\n");
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace picktune::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: peak_memory <build folder>\n");
    return 2;
  }
  try {
    return picktune::bench::run(std::filesystem::absolute(argv[1]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "peak_memory: %s\n", error.what());
    return 1;
  }
}
