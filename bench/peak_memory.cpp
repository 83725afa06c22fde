// SPDX-License-Identifier: MIT
// Peak memory of picktune during menu passes with 304 songs: the real
// program on a pseudo-terminal with the interpreter it ships runs a few
// passes (page 1 each time), and its high-water mark of resident memory
// (VmHWM, shared libraries included) is read just before Q ends it. The
// baseline is a minimal ncursesw program, linked dynamically as Debian links
// it, drawing the same screen (the menu after its last pass) on a
// pseudo-terminal of its own, its VmHWM read once the screen stands. The two
// take turns run by run. Prints the table's row and a note; when over the
// target, also where picktune's resident memory lies (each mapping's
// resident size from /proc/<pid>/smaps); status 1 when over.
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
constexpr double kTarget = 0.7;  // at most this times the minimal ncursesw program's
constexpr int kPasses = 5;
constexpr int kRuns = 3;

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

// Writes `screen` in the form bench/ncurses_screen.c reads.
void write_screen_file(const ShownScreen& screen, const std::filesystem::path& path) {
  std::ofstream out(path);
  out << screen.rows << ' ' << screen.cols << ' ' << screen.cursor.row << ' ' << screen.cursor.col
      << ' ' << (screen.cursor.visible ? 1 : 0) << '\n';
  for (const ShownCell& cell : screen.cells) {
    const int flags = (cell.bold ? 1 : 0) | (cell.blink ? 2 : 0) | (cell.reverse ? 4 : 0) |
                      (cell.underline ? 8 : 0);
    out << std::hex << static_cast<unsigned>(cell.glyph) << std::dec << ' ' << cell.fg << ' '
        << cell.bg << ' ' << flags << '\n';
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool same_glyphs(const PtyProgram& terminal, const ShownScreen& screen) {
  const CursorAt c = terminal.cursor();
  if (c.row != screen.cursor.row || c.col != screen.cursor.col) return false;
  for (int row = 1; row <= screen.rows; ++row) {
    for (int col = 1; col <= screen.cols; ++col) {
      if (terminal.char_at(row, col) != screen.at(row, col).glyph) return false;
    }
  }
  return true;
}

struct MenuPeak {
  long peak_kib = -1;
  long rss_kib = -1;
  std::vector<std::pair<long, std::string>> mappings;
  ShownScreen last_screen;
};

MenuPeak menu_peak(const std::filesystem::path& build_dir, const SongFolder& folder) {
  MenuPeak result;
  MenuProgram menu(build_dir, folder);
  for (int pass = 1; pass < kPasses; ++pass) menu.pass(nullptr, &result.last_screen);
  const pid_t pid = menu.terminal().pid();
  result.peak_kib = status_kib(pid, "VmHWM");
  result.rss_kib = status_kib(pid, "VmRSS");
  result.mappings = resident_by_mapping(pid);
  menu.quit();
  if (result.peak_kib < 0) {
    throw std::runtime_error("no VmHWM in /proc/" + std::to_string(pid) + "/status");
  }
  return result;
}

long ncurses_peak(const std::filesystem::path& build_dir, const SongFolder& folder,
                  const std::filesystem::path& screen_file, const ShownScreen& screen) {
  PtyProgram program({(build_dir / "bench/bench_ncurses_screen").string(), screen_file.string()},
                     folder.path(), {});
  if (!program.wait_for([&] { return same_glyphs(program, screen); },
                        std::chrono::milliseconds(10000))) {
    throw std::runtime_error("the ncursesw program did not draw the screen\n" + program.dump());
  }
  const long peak_kib = status_kib(program.pid(), "VmHWM");
  program.type("q");
  if (!program.wait_exit(std::chrono::milliseconds(10000))) {
    throw std::runtime_error("the ncursesw program did not end on q");
  }
  if (peak_kib < 0) throw std::runtime_error("no VmHWM for the ncursesw program");
  return peak_kib;
}

int run(const std::filesystem::path& build_dir) {
  SongFolder folder(kSongs);
  SongFolder work(0);
  const std::filesystem::path screen_file = work.path() / "screen.txt";
  Series ours, theirs, ratios;
  MenuPeak last;
  for (int run = 0; run < kRuns; ++run) {
    last = menu_peak(build_dir, folder);
    write_screen_file(last.last_screen, screen_file);
    const long baseline_kib = ncurses_peak(build_dir, folder, screen_file, last.last_screen);
    ours.add(static_cast<double>(last.peak_kib));
    theirs.add(static_cast<double>(baseline_kib));
    ratios.add(static_cast<double>(last.peak_kib) / static_cast<double>(baseline_kib));
  }
  std::printf("peak_memory: picktune resident at its end %.2f MiB\n", last.rss_kib / 1024.0);
  const bool ok =
      print_ratio_row("peak memory of picktune, " + std::to_string(kPasses) + " passes with " +
                          std::to_string(kSongs) + " songs, vs a minimal ncursesw program",
                      ours, theirs, ratios, Aim::AtMost, kTarget, "MiB", 1.0 / 1024);
  if (!ok) {
    std::printf("peak_memory: resident now by mapping:");
    for (std::size_t i = 0; i < last.mappings.size() && i < 8; ++i) {
      const std::string& name = last.mappings[i].second;
      std::printf(" %s %ld KiB;", name.substr(name.rfind('/') + 1).c_str(), last.mappings[i].first);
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
