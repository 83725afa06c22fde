// SPDX-License-Identifier: MIT
#include "bench/paint_bound.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

// Last, so that its macros reach no other header.
#include <ncursesw/term.h>

namespace picktune::bench {

namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max() / 4;

// A capability's text without its padding ($<5>), which the terminal never
// receives; empty when the type lacks it.
std::string without_padding(const char* text) {
  std::string out;
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return out;
  for (std::string_view s(text); !s.empty();) {
    if (s.starts_with("$<")) {
      const std::size_t end = s.find('>');
      if (end != std::string_view::npos) {
        s.remove_prefix(end + 1);
        continue;
      }
    }
    out += s.front();
    s.remove_prefix(1);
  }
  return out;
}

std::string cap(const char* name) { return without_padding(tigetstr(name)); }

// `format` filled in with the parameters; empty when the type lacks it.
std::string filled(const char* name, long a, long b = 0) {
  const char* format = tigetstr(name);
  if (format == nullptr || format == reinterpret_cast<const char*>(-1)) return {};
  return without_padding(tiparm(format, a, b));
}

std::size_t length_or_never(const std::string& text) { return text.empty() ? kNever : text.size(); }

// The parameters of "ESC [ params m" (one SGR), or nullopt for another form.
std::optional<std::string> sgr_parameters(const std::string& text) {
  if (text.size() < 3 || text.compare(0, 2, "\x1b[") != 0 || text.back() != 'm') {
    return std::nullopt;
  }
  const std::string params = text.substr(2, text.size() - 3);
  if (params.find_first_not_of("0123456789;") != std::string::npos) return std::nullopt;
  return params;
}

struct Pen {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool operator==(const Pen&) const = default;
};

Pen pen_of(const ShownCell& cell) {
  return {cell.fg, cell.bg, cell.bold, cell.blink, cell.reverse, cell.underline};
}

bool is_blank(const ShownCell& cell) { return cell.glyph == U' ' && !cell.underline; }

// A blank shows its background alone (reversed, its foreground alone).
bool same_cell(const ShownCell& a, const ShownCell& b) {
  if (is_blank(a) && is_blank(b) && a.reverse == b.reverse) {
    return a.reverse ? a.fg == b.fg : a.bg == b.bg;
  }
  return a.glyph == b.glyph && pen_of(a) == pen_of(b);
}

// The pen that writes `cell` from pen `pen`: a blank keeps what it cannot
// show (the foreground and its attributes) as the pen has them.
Pen pen_for(const Pen& pen, const ShownCell& cell) {
  if (!is_blank(cell)) return pen_of(cell);
  Pen to = pen;
  to.underline = false;
  to.reverse = cell.reverse;
  if (cell.reverse) {
    to.fg = cell.fg;
  } else {
    to.bg = cell.bg;
  }
  return to;
}

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

struct PaintBound::Caps {
  int rows = 25;
  int cols = 80;
  bool bce = false;
  bool auto_margin = false;
  int colors = 0;
  std::string sgr0, bold, blink, rev, smul, el, el1, ed, clear, civis, cnorm, smcup, smkx, cr, cud1,
      cuu1, cub1, cuf1, home;
  std::vector<std::string> setaf, setab;                       // by palette index
  std::vector<std::size_t> cup;                                // by (row - 1) * cols + (col - 1)
  std::vector<std::size_t> hpa, cuf, cub, cud, cuu, ech, rep;  // by column or count

  // Bytes of the cheapest way from pen `from` to pen `to`.
  std::size_t pen_change(const Pen& from, const Pen& to) const {
    if (from == to) return 0;
    const bool reset = (from.bold && !to.bold) || (from.blink && !to.blink) ||
                       (from.reverse && !to.reverse) || (from.underline && !to.underline) ||
                       (from.fg >= 0 && to.fg < 0) || (from.bg >= 0 && to.bg < 0);
    const Pen start = reset ? Pen{} : from;
    std::vector<std::string> pieces;
    if (reset) pieces.push_back(sgr0);
    if (to.bold && !start.bold) pieces.push_back(bold);
    if (to.blink && !start.blink) pieces.push_back(blink);
    if (to.reverse && !start.reverse) pieces.push_back(rev);
    if (to.underline && !start.underline) pieces.push_back(smul);
    if (to.fg >= 0 && to.fg != start.fg && to.fg < colors) pieces.push_back(setaf[to.fg]);
    if (to.bg >= 0 && to.bg != start.bg && to.bg < colors) pieces.push_back(setab[to.bg]);
    std::size_t separate = 0;
    for (const std::string& piece : pieces) separate += piece.size();
    // Pieces of the SGR form merge into one sequence; sgr0's reset becomes
    // its parameter 0 there, its other bytes kept.
    std::size_t merged = 0;
    std::vector<std::string> params;
    for (const std::string& piece : pieces) {
      const std::size_t csi = piece.find("\x1b[");
      std::optional<std::string> p =
          csi == std::string::npos
              ? std::nullopt
              : sgr_parameters(piece.substr(csi, piece.find('m', csi) + 1 - csi));
      if (!p) return separate;
      merged += piece.size() - (piece.find('m', csi) + 1 - csi);  // bytes outside the SGR
      params.push_back(p->empty() ? "0" : *p);
    }
    merged += 3 + params.size() - 1;
    for (const std::string& p : params) merged += p.size();
    return std::min(separate, merged);
  }

  // Bytes of the cheapest cursor move from (row, col) to (to_row, to_col);
  // col `cols` + 1 stands for the pending wrap after the last column.
  std::size_t move(int row, int col, int to_row, int to_col) const {
    if (row == to_row && col == to_col) return 0;
    // After the last column the next character goes to the next row's start.
    if (col == cols + 1 && auto_margin && to_row == row + 1 && to_row <= rows && to_col == 1) {
      return 0;
    }
    std::size_t best = cup[static_cast<std::size_t>((to_row - 1) * cols + (to_col - 1))];
    if (to_row == 1 && to_col == 1) best = std::min(best, length_or_never(home));
    // Down by line feeds (the column kept), then along the row.
    std::size_t down = 0;
    if (to_row > row)
      down = cud1.empty() ? kNever : static_cast<std::size_t>(to_row - row) * cud1.size();
    if (to_row >= row && down < kNever) best = std::min(best, down + along(col, to_col));
    return best;
  }

  // Bytes of the cheapest move along a row from `col` to `to_col`.
  std::size_t along(int col, int to_col) const {
    if (col == to_col) return 0;
    std::size_t best = hpa[static_cast<std::size_t>(to_col)];
    if (to_col == 1) best = std::min(best, length_or_never(cr));
    const bool relative = col <= cols;
    if (relative && to_col > col) {
      const auto n = static_cast<std::size_t>(to_col - col);
      best = std::min({best, cuf[n], cuf1.empty() ? kNever : n * cuf1.size()});
    }
    if (relative && to_col < col) {
      const auto n = static_cast<std::size_t>(col - to_col);
      best = std::min({best, cub[n], cub1.empty() ? kNever : n * cub1.size()});
    }
    return best;
  }

  std::size_t visibility(bool from, bool to) const {
    if (from == to) return 0;
    return to ? cnorm.size() : civis.size();
  }

  // An erased cell looks like `cell` there.
  bool erasable(const ShownCell& cell) const {
    return is_blank(cell) && !cell.reverse && (bce || cell.bg < 0);
  }
};

PaintBound::PaintBound(const std::string& term) {
  TERMINAL* previous = cur_term;
  int error = 0;
  if (setupterm(term.c_str(), -1, &error) != 0) {
    set_curterm(previous);
    throw std::runtime_error("terminfo has no type " + term);
  }
  auto caps = std::make_shared<Caps>();
  Caps& c = *caps;
  c.bce = tigetflag("bce") > 0;
  c.auto_margin = tigetflag("am") > 0 && tigetflag("xenl") > 0;
  c.colors = std::max(0, tigetnum("colors"));
  c.sgr0 = cap("sgr0");
  c.bold = cap("bold");
  c.blink = cap("blink");
  c.rev = cap("rev");
  c.smul = cap("smul");
  c.el = cap("el");
  c.el1 = cap("el1");
  c.ed = cap("ed");
  c.clear = cap("clear");
  c.civis = cap("civis");
  c.cnorm = cap("cnorm");
  c.smcup = cap("smcup");
  c.smkx = cap("smkx");
  c.cr = cap("cr");
  c.cud1 = cap("cud1");
  c.cuu1 = cap("cuu1");
  c.cub1 = cap("cub1");
  c.cuf1 = cap("cuf1");
  c.home = cap("home");
  for (int i = 0; i < c.colors && i < 256; ++i) {
    c.setaf.push_back(filled("setaf", i));
    c.setab.push_back(filled("setab", i));
  }
  c.colors = static_cast<int>(c.setaf.size());
  for (int row = 1; row <= c.rows; ++row) {
    for (int col = 1; col <= c.cols; ++col)
      c.cup.push_back(length_or_never(filled("cup", row - 1, col - 1)));
  }
  c.hpa.push_back(kNever);
  c.cuf.push_back(kNever);
  c.cub.push_back(kNever);
  c.cud.push_back(kNever);
  c.cuu.push_back(kNever);
  c.ech.push_back(kNever);
  c.rep.push_back(kNever);
  for (int n = 1; n <= c.cols + 1; ++n) {
    c.hpa.push_back(length_or_never(filled("hpa", n - 1)));
    c.cuf.push_back(length_or_never(filled("cuf", n)));
    c.cub.push_back(length_or_never(filled("cub", n)));
    c.cud.push_back(length_or_never(filled("cud", n)));
    c.cuu.push_back(length_or_never(filled("cuu", n)));
    c.ech.push_back(length_or_never(filled("ech", n)));
    // rep writes the character itself and repeats it n - 1 times more.
    c.rep.push_back(length_or_never(filled("rep", 'x', n)));
  }
  TERMINAL* mine = cur_term;
  set_curterm(previous);
  del_curterm(mine);
  caps_ = std::move(caps);
}

std::size_t PaintBound::first(const ShownScreen& screen) const {
  const Caps& c = *caps_;
  // Nothing is known of what the terminal shows: it is cleared first.
  return c.smcup.size() + c.smkx.size() + cleared_and_drawn(screen, true);
}

std::size_t PaintBound::change(const ShownScreen& before, const ShownScreen& after) const {
  return std::min({difference(before, after, ShownCell{}, false),
                   difference(before, after, ShownCell{}, true),
                   cleared_and_drawn(after, before.cursor.visible)});
}

std::size_t PaintBound::cleared_and_drawn(const ShownScreen& screen, bool cursor_shown) const {
  const Caps& c = *caps_;
  if (c.clear.empty()) return kNever;
  // The clear in the default colours, or (with bce) in the background most
  // blanks of the screen have.
  std::vector<int> backgrounds = {-1};
  if (c.bce) {
    std::map<int, int> counts;
    for (const ShownCell& cell : screen.cells) {
      if (c.erasable(cell)) ++counts[cell.bg];
    }
    int most = 0;
    for (const auto& [bg, count] : counts) {
      if (count > most && bg >= 0) {
        most = count;
        backgrounds.push_back(bg);
      }
    }
  }
  std::size_t best = kNever;
  for (const int bg : {backgrounds.front(), backgrounds.back()}) {
    ShownScreen cleared = screen;
    ShownCell blank;
    blank.bg = bg;
    for (ShownCell& cell : cleared.cells) cell = blank;
    cleared.cursor = {1, 1, cursor_shown};
    best = std::min(best, c.pen_change(Pen{}, pen_of(blank)) + c.clear.size() +
                              difference(cleared, screen, blank, false));
  }
  return best;
}

std::size_t PaintBound::difference(const ShownScreen& before, const ShownScreen& after,
                                   const ShownCell& pen_cell, bool erase_below) const {
  const Caps& c = *caps_;
  std::size_t bytes = 0;
  int row = before.cursor.row;
  int col = before.cursor.col;
  Pen pen = pen_of(pen_cell);
  const auto pen_to = [&](const Pen& to) {
    const std::size_t cost = c.pen_change(pen, to);
    pen = to;
    return cost;
  };
  // An erase takes the pen's background alone.
  const auto erase_with = [&](int bg) {
    Pen erasing = pen;
    erasing.bg = bg;
    if (bg < 0 || !c.bce) erasing = Pen{};
    return pen_to(erasing);
  };
  // The end of the screen erased from `below` on (in reading order), where
  // every cell from there is an erasable blank of one background.
  const int total = after.rows * after.cols;
  int below = total;
  const ShownCell& last = after.cells.back();
  while (below > 0 && c.erasable(after.cells[below - 1]) && after.cells[below - 1].bg == last.bg) {
    --below;
  }
  bool erase_end = false;
  if (erase_below && !c.ed.empty()) {
    for (int i = below; i < total && !erase_end; ++i) {
      erase_end = !same_cell(before.cells[i], after.cells[i]);
    }
  }
  for (int r = 1; r <= after.rows; ++r) {
    std::vector<bool> changed(static_cast<std::size_t>(after.cols + 2), false);
    bool any = false;
    for (int k = 1; k <= after.cols; ++k) {
      const bool erased_later = erase_end && (r - 1) * after.cols + (k - 1) >= below;
      changed[k] = !erased_later && !same_cell(before.at(r, k), after.at(r, k));
      any = any || changed[k];
    }
    if (!any) continue;
    // The line's start erased up to `head`, where every cell up to there is
    // an erasable blank of one background.
    if (!c.el1.empty()) {
      int head = 0;
      while (head < after.cols && c.erasable(after.at(r, head + 1)) &&
             after.at(r, head + 1).bg == after.at(r, 1).bg) {
        ++head;
      }
      int last_in_head = 0;
      std::size_t written = 0;
      for (int k = 1; k <= head; ++k) {
        if (changed[k]) {
          last_in_head = k;
          ++written;
        }
      }
      if (last_in_head > 0 && c.el1.size() + 1 < written) {
        bytes += c.move(row, col, r, last_in_head);
        bytes += erase_with(after.at(r, 1).bg);
        bytes += c.el1.size();
        row = r;
        col = last_in_head;
        for (int k = 1; k <= last_in_head; ++k) changed[k] = false;
      }
    }
    // The line's end erased from `tail` on, where every cell from there is
    // an erasable blank of one background.
    int tail = after.cols + 1;
    for (int k = after.cols;
         k >= 1 && c.erasable(after.at(r, k)) && after.at(r, k).bg == after.at(r, after.cols).bg;
         --k) {
      tail = k;
    }
    int last_changed = 0;
    for (int k = 1; k <= after.cols; ++k) {
      if (changed[k]) last_changed = k;
    }
    int first_in_tail = 0;
    for (int k = tail; k <= after.cols; ++k) {
      if (changed[k]) {
        first_in_tail = k;
        break;
      }
    }
    int end = last_changed;  // cells up to `end` written; after it, the erase
    bool erase_tail = false;
    if (first_in_tail > 0 && !c.el.empty()) {
      std::size_t written = 0;
      for (int k = first_in_tail; k <= last_changed; ++k) written += changed[k] ? 1 : 0;
      if (c.el.size() < written) {
        end = first_in_tail - 1;
        erase_tail = true;
      }
    }
    for (int k = 1; k <= end; ++k) {
      if (!changed[k]) continue;
      if (!(row == r && col == k)) {
        std::size_t move = c.move(row, col, r, k);
        // Rewriting the unchanged gap instead, where shorter: from the
        // cursor on its row, or from the row's start after a move there.
        const auto rewrite = [&](int from, std::size_t start_cost) {
          std::size_t gap = start_cost;
          Pen gap_pen = pen;
          for (int g = from; g < k && gap < move; ++g) {
            const Pen next = pen_for(gap_pen, after.at(r, g));
            gap += c.pen_change(gap_pen, next) + utf8_length(after.at(r, g).glyph);
            gap_pen = next;
          }
          if (gap < move) {
            move = gap;
            pen = gap_pen;
          }
        };
        if (row == r && col < k) {
          rewrite(col, 0);
        } else if (k > 1) {
          rewrite(1, c.move(row, col, r, 1));
        }
        bytes += move;
        row = r;
        col = k;
      }
      const ShownCell& cell = after.at(r, k);
      bytes += pen_to(pen_for(pen, cell));
      // A run of the same cell: written, repeated, or erased.
      int n = 1;
      while (k + n <= end && changed[k + n] && same_cell(after.at(r, k + n), cell)) ++n;
      std::size_t text = static_cast<std::size_t>(n) * utf8_length(cell.glyph);
      if (n > 1 && cell.glyph < 0x80) text = std::min(text, c.rep[static_cast<std::size_t>(n)]);
      int next_col = k + n;
      if (n > 1 && c.erasable(cell) && c.ech[static_cast<std::size_t>(n)] < text) {
        const std::size_t erase =
            c.ech[static_cast<std::size_t>(n)] + (k + n <= after.cols ? c.move(r, k, r, k + n) : 0);
        if (erase < text) text = erase;
      }
      bytes += text;
      col = next_col;
      k = next_col - 1;
    }
    if (erase_tail) {
      bytes += c.move(row, col, r, first_in_tail);
      bytes += erase_with(after.at(r, after.cols).bg);
      bytes += c.el.size();
      row = r;
      col = first_in_tail;
    }
  }
  if (erase_end) {
    const int to_row = below / after.cols + 1;
    const int to_col = below % after.cols + 1;
    bytes += c.move(row, col, to_row, to_col);
    bytes += erase_with(last.bg);
    bytes += c.ed.size();
    row = to_row;
    col = to_col;
  }
  if (after.cursor.visible) {
    bytes += c.move(row, col, after.cursor.row, after.cursor.col);
  }
  bytes += c.visibility(before.cursor.visible, after.cursor.visible);
  return bytes;
}

}  // namespace picktune::bench
