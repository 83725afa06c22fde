#include "bench/ncurses_baseline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "dosnames/cp437.h"

// Last, so that its macros reach no other header.
#include <ncursesw/curses.h>

namespace picktune::bench {

namespace {

// The ANSI palette index of each PC colour 0-7.
constexpr short kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::size_t size_of(FILE* file) {
  std::fflush(file);
  struct stat st {};
  fstat(fileno(file), &st);
  return static_cast<std::size_t>(st.st_size);
}

// The bytes of `file` from `offset` on.
std::string bytes_from(FILE* file, std::size_t offset) {
  std::fflush(file);
  std::string bytes(size_of(file) - offset, '\0');
  pread(fileno(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
  return bytes;
}

// How many bytes at the front of a first refresh enter the alternate screen
// and set the scroll region: picktune writes those when it opens the
// terminal, not as part of a frame, so they are not counted.
std::size_t mode_setup_length(const std::string& refresh_bytes) {
  std::size_t length = 0;
  for (const char* cap : {"smcup", "csr"}) {
    const char* value = tigetstr(const_cast<char*>(cap));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) continue;
    const std::string expanded =
        std::string(cap) == "csr" ? tiparm(value, 0, kScreenRows - 1) : std::string(value);
    if (refresh_bytes.compare(length, expanded.size(), expanded) == 0) length += expanded.size();
  }
  return length;
}

// Puts every cell of `frame` into the standard screen, with a colour pair per
// foreground and background, and places the cursor.
void paint(const Frame& frame, std::map<int, short>& pairs) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell cell = frame.at(row, col);
      const int fg = cell.attr & 0x0F;
      const short fg_colour = static_cast<short>(kAnsiOf[fg & 7] + ((fg & 8) != 0 ? 8 : 0));
      const short bg_colour = kAnsiOf[(cell.attr >> 4) & 7];
      const int key = fg_colour * 16 + bg_colour;
      auto it = pairs.find(key);
      if (it == pairs.end()) {
        const auto pair = static_cast<short>(pairs.size() + 1);
        init_pair(pair, fg_colour, bg_colour);
        it = pairs.emplace(key, pair).first;
      }
      const wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.code)), 0};
      cchar_t cc{};
      setcchar(&cc, glyph, (cell.attr & 0x80) != 0 ? A_BLINK : A_NORMAL, it->second, nullptr);
      mvadd_wch(row - 1, col - 1, &cc);  // the last cell reports ERR but is written
    }
  }
  if (frame.cursor.visible) {
    curs_set(1);
    move(frame.cursor.row - 1, frame.cursor.col - 1);
  } else {
    curs_set(0);
  }
}

}  // namespace

NcursesBytes ncurses_bytes(const Frame& first, const Frame& second, const char* term) {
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
    start_color();
    std::map<int, short> pairs;
    // What newterm and start_color write before any painting is not counted.
    const std::size_t before = size_of(out);
    paint(first, pairs);
    refresh();
    const std::size_t after_first = size_of(out);
    paint(second, pairs);
    refresh();
    const std::size_t after_second = size_of(out);
    result.first_paint = after_first - before - mode_setup_length(bytes_from(out, before));
    result.repaint = after_second - after_first;
    endwin();
    delscreen(screen);
  }
  if (out != nullptr) std::fclose(out);
  if (in != nullptr) std::fclose(in);
  return result;
}

}  // namespace picktune::bench
