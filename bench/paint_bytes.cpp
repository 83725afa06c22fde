// SPDX-License-Identifier: MIT
// Bytes of the real first paint and the real repaint, against a competent
// ncursesw program painting the same screens, on several terminal types.
// The real picktune runs on a pseudo-terminal with TERM set to each type in
// turn, in a folder of 13 and of 304 songs. The first paint is every byte it
// writes from its start to the finished menu (the page question on the way
// answered with 1); the repaint is every byte of a pass: Enter on the empty
// request until the repainted menu is complete, the page question answered
// with 1. The screens the user saw on the way (the page question, the
// finished menu) are read back through libvterm, and ncurses shows the same
// screens in the same order, one doupdate each. Each figure is also set
// against its practical lower bound (bench/paint_bound.h), computed from
// the same screens on the same terminal type.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "bench/ncurses_baseline.h"
#include "bench/paint_bound.h"
#include "bench/pty_program.h"

namespace picktune::bench {
namespace {

constexpr double kTarget = 0.95;      // at most this times ncurses's bytes
constexpr double kBoundTarget = 1.1;  // at most this times the practical lower bound

bool compare(const std::string& figure, std::size_t ours, std::size_t theirs, double target) {
  Series program, baseline, ratios;
  program.add(static_cast<double>(ours));
  baseline.add(static_cast<double>(theirs));
  ratios.add(static_cast<double>(ours) / static_cast<double>(theirs));
  return print_ratio_row(figure, program, baseline, ratios, Aim::AtMost, target, "B");
}

int run(const std::filesystem::path& build_dir) {
  bool ok = true;
  for (const int songs : {13, 304}) {
    SongFolder folder(songs);
    for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux", "vt100"}) {
      MenuProgram menu(build_dir, folder, term);
      ShownScreen waiting, question, finished;
      std::size_t repaint = 0;
      menu.pass(&question, &finished, &repaint, &waiting);
      menu.quit();
      // ncurses also shows what the menu showed while it waited (its clock
      // moving on) before the pass, uncounted.
      const NcursesBytes baseline = ncurses_bytes(
          {menu.first_question_screen(), menu.first_menu_screen(), waiting, question, finished},
          term);
      if (!baseline.error.empty()) throw std::runtime_error(baseline.error);
      const PaintBound bound(term);
      const std::size_t first_bound =
          bound.first(menu.first_question_screen()) +
          bound.change(menu.first_question_screen(), menu.first_menu_screen());
      const std::size_t repaint_bound =
          bound.change(waiting, question) + bound.change(question, finished);
      const std::string where = std::to_string(songs) + " songs, " + term;
      ok = compare("first paint bytes, " + where + ", vs ncurses", menu.first_paint_bytes(),
                   baseline.updates[0] + baseline.updates[1], kTarget) &&
           ok;
      ok = compare("first paint bytes, " + where + ", vs its lower bound", menu.first_paint_bytes(),
                   first_bound, kBoundTarget) &&
           ok;
      ok = compare("repaint bytes (a pass), " + where + ", vs ncurses", repaint,
                   baseline.updates[3] + baseline.updates[4], kTarget) &&
           ok;
      ok = compare("repaint bytes (a pass), " + where + ", vs its lower bound", repaint,
                   repaint_bound, kBoundTarget) &&
           ok;
    }
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace picktune::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: paint_bytes <build folder>\n");
    return 2;
  }
  try {
    return picktune::bench::run(std::filesystem::absolute(argv[1]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "paint_bytes: %s\n", error.what());
    return 1;
  }
}
