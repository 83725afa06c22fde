// SPDX-License-Identifier: MIT
#include "bench/ncurses_baseline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

// Last, so that its macros reach no other header.
#include <ncursesw/curses.h>

namespace picktune::bench {

namespace {

std::size_t size_of(FILE* file) {
  std::fflush(file);
  struct stat st {};
  fstat(fileno(file), &st);
  return static_cast<std::size_t>(st.st_size);
}

// A blank shows only its background (and reverse swaps the colours, so a
// reversed blank shows its foreground).
bool is_blank(const ShownCell& cell) {
  return cell.glyph == U' ' && !cell.reverse && !cell.underline;
}

// The cells as a competent program paints them: a blank takes the
// foreground and the attributes of the cell before it in reading order when
// that has the same background, else of the next cell on its row that does,
// so that the colour changes only where text changes it.
std::vector<ShownCell> with_blanks_in_their_surroundings(const ShownScreen& screen) {
  std::vector<ShownCell> cells = screen.cells;
  const auto take_look = [](ShownCell& blank, const ShownCell& from) {
    blank.fg = from.fg;
    blank.bold = from.bold;
    blank.blink = from.blink;
  };
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (!is_blank(cells[i])) continue;
    if (i > 0 && cells[i - 1].bg == cells[i].bg && !cells[i - 1].reverse) {
      take_look(cells[i], cells[i - 1]);
      continue;
    }
    const std::size_t row_end = (i / screen.cols + 1) * screen.cols;
    for (std::size_t j = i + 1; j < row_end; ++j) {
      if (!is_blank(cells[j]) && cells[j].bg == cells[i].bg && !cells[j].reverse) {
        take_look(cells[i], cells[j]);
        break;
      }
    }
  }
  return cells;
}

// Puts every cell of `screen` into the standard screen, a colour pair per
// foreground and background, and places the cursor.
void paint(const ShownScreen& screen, std::map<std::pair<int, int>, short>& pairs) {
  const std::vector<ShownCell> cells = with_blanks_in_their_surroundings(screen);
  for (int row = 0; row < screen.rows; ++row) {
    for (int col = 0; col < screen.cols; ++col) {
      const ShownCell& cell = cells[static_cast<std::size_t>(row * screen.cols + col)];
      short pair = 0;
      if (has_colors() && (cell.fg >= 0 || cell.bg >= 0)) {
        const std::pair<int, int> key{cell.fg < COLORS ? cell.fg : -1,
                                      cell.bg < COLORS ? cell.bg : -1};
        auto it = pairs.find(key);
        if (it == pairs.end()) {
          const auto next = static_cast<short>(pairs.size() + 1);
          init_pair(next, static_cast<short>(key.first), static_cast<short>(key.second));
          it = pairs.emplace(key, next).first;
        }
        pair = it->second;
      }
      attr_t attrs = A_NORMAL;
      if (cell.bold) attrs |= A_BOLD;
      if (cell.blink) attrs |= A_BLINK;
      if (cell.reverse) attrs |= A_REVERSE;
      if (cell.underline) attrs |= A_UNDERLINE;
      const wchar_t glyph[2] = {static_cast<wchar_t>(cell.glyph), 0};
      cchar_t cc{};
      setcchar(&cc, glyph, attrs, pair, nullptr);
      mvadd_wch(row, col, &cc);  // the last cell reports ERR but is written
    }
  }
  if (screen.cursor.visible) {
    curs_set(1);
    move(screen.cursor.row - 1, screen.cursor.col - 1);
  } else {
    curs_set(0);
  }
}

}  // namespace

NcursesBytes ncurses_bytes(const std::vector<ShownScreen>& screens, const char* term) {
  NcursesBytes result;
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  std::setlocale(LC_ALL, "C.UTF-8");
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  SCREEN* screen = out != nullptr && in != nullptr ? newterm(term, out, in) : nullptr;
  if (screen == nullptr) {
    result.error = std::string("ncurses could not start on ") + term;
  } else {
    if (has_colors()) {
      start_color();
      use_default_colors();
    }
    raw();
    noecho();
    keypad(stdscr, TRUE);
    std::map<std::pair<int, int>, short> pairs;
    std::size_t before = 0;
    for (const ShownScreen& shown : screens) {
      paint(shown, pairs);
      wnoutrefresh(stdscr);
      doupdate();
      const std::size_t after = size_of(out);
      result.updates.push_back(after - before);
      before = after;
    }
    endwin();
    delscreen(screen);
  }
  if (out != nullptr) std::fclose(out);
  if (in != nullptr) std::fclose(in);
  return result;
}

}  // namespace picktune::bench
