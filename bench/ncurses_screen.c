/* SPDX-License-Identifier: MIT */
/* The baseline of picktune's peak memory: a minimal ncursesw program that
   draws the same screen and waits for q. The screen comes from a file: a
   line "rows cols cursor-row cursor-col cursor-shown", then one line a cell
   in reading order, "code-point foreground background flags" (colours as
   palette indexes, -1 the terminal's default; flags 1 bold, 2 blink,
   4 reverse, 8 underline). Linked dynamically, as Debian links a program.
     ncurses_screen SCREEN-FILE */
#include <locale.h>
#include <ncursesw/curses.h>
#include <stdio.h>
#include <wchar.h>

static short pair_for(int fg, int bg) {
  static int pairs[256][2];
  static int count = 0;
  for (int i = 0; i < count; ++i) {
    if (pairs[i][0] == fg && pairs[i][1] == bg) return (short)(i + 1);
  }
  if (count + 1 >= COLOR_PAIRS || count == 255) return 0;
  pairs[count][0] = fg;
  pairs[count][1] = bg;
  ++count;
  init_pair((short)count, (short)fg, (short)bg);
  return (short)count;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* in = fopen(argv[1], "r");
  if (in == NULL) return 1;
  int rows = 0, cols = 0, cursor_row = 1, cursor_col = 1, shown = 1;
  if (fscanf(in, "%d %d %d %d %d", &rows, &cols, &cursor_row, &cursor_col, &shown) != 5) return 1;
  setlocale(LC_ALL, "");
  initscr();
  if (has_colors()) {
    start_color();
    use_default_colors();
  }
  raw();
  noecho();
  keypad(stdscr, TRUE);
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      unsigned code = ' ';
      int fg = -1, bg = -1, flags = 0;
      if (fscanf(in, "%x %d %d %d", &code, &fg, &bg, &flags) != 4) break;
      attr_t attrs = A_NORMAL;
      if (flags & 1) attrs |= A_BOLD;
      if (flags & 2) attrs |= A_BLINK;
      if (flags & 4) attrs |= A_REVERSE;
      if (flags & 8) attrs |= A_UNDERLINE;
      const short pair =
          has_colors() && (fg >= 0 || bg >= 0) && fg < COLORS && bg < COLORS ? pair_for(fg, bg) : 0;
      const wchar_t glyph[2] = {(wchar_t)code, 0};
      cchar_t cell;
      setcchar(&cell, glyph, attrs, pair, NULL);
      mvadd_wch(row, col, &cell); /* the last cell reports ERR but is written */
    }
  }
  fclose(in);
  curs_set(shown ? 1 : 0);
  move(cursor_row - 1, cursor_col - 1);
  refresh();
  while (getch() != 'q') {
  }
  endwin();
  return 0;
}
