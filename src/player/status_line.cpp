#include "player/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace picktune::player {
namespace {

// True for a printable character that takes exactly one cell: no control
// codes, no combining or zero-width marks, no direction overrides, no wide
// scripts.
bool one_cell_printable(char32_t code) {
  if (code < 0xA0 || code == 0xAD) return false;
  if (code >= 0x300 && code <= 0x36F) return false;
  if (code < 0x1100) return true;
  if (code < 0x2000 || code >= 0x2E80) return false;
  if (code >= 0x200B && code <= 0x200F) return false;
  if (code >= 0x2028 && code <= 0x202E) return false;
  if (code >= 0x2060 && code <= 0x206F) return false;
  return true;
}

// The length of the well-formed UTF-8 sequence at `text[i]` of a printable
// character narrow enough for one cell, or 0.
std::size_t printable_sequence(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else {
    return 0;  // ASCII is handled by the caller; four-byte characters are wide or rare
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (length == 3 && code < 0x800) return 0;  // overlong
  return one_cell_printable(code) ? length : 0;
}

}  // namespace

std::size_t text_columns(std::string_view utf8) {
  std::size_t columns = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

std::string printable_text(std::string_view raw, std::size_t max_columns) {
  std::string out;
  std::size_t columns = 0;
  for (std::size_t i = 0; i < raw.size() && columns < max_columns;) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (std::size_t n = printable_sequence(raw, i); n > 0) {
      out.append(raw.substr(i, n));
      i += n;
    } else {
      // A tab or other control code reads as a blank; everything else as '?'.
      out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : '?';
      ++i;
    }
    ++columns;
  }
  std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::size_t last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

std::string song_title(std::string_view track_name, std::string_view file_name) {
  constexpr std::size_t kMaxTitle = 60;
  std::string title = printable_text(track_name, kMaxTitle);
  if (!title.empty()) return title;
  std::size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) file_name = file_name.substr(0, dot);
  return printable_text(file_name, kMaxTitle);
}

std::string clock_text(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  auto whole = static_cast<long long>(std::floor(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string status_row(std::string_view title, double elapsed_s, double total_s, bool paused,
                       std::size_t width) {
  constexpr std::size_t kMaxTitleColumns = 30;
  constexpr std::size_t kMinBar = 10;
  constexpr std::string_view kPaused = " Paused";
  elapsed_s = std::clamp(elapsed_s, 0.0, std::max(total_s, 0.0));
  std::string times = clock_text(elapsed_s) + " / " + clock_text(total_s);
  // Layout: the title field, blank, times, " [", bar, "]", room for " Paused".
  std::size_t fixed = 1 + times.size() + 3 + kPaused.size();
  std::size_t title_field =
      width > fixed + kMinBar ? std::min(kMaxTitleColumns, width - fixed - kMinBar) : 0;
  std::string row = printable_text(title, title_field);
  row.append(title_field - text_columns(row), ' ');
  std::size_t used = title_field + fixed;
  std::size_t bar = width > used ? width - used : 0;
  double part = total_s > 0 ? elapsed_s / total_s : 1.0;
  auto filled = static_cast<std::size_t>(std::lround(part * static_cast<double>(bar)));
  row += ' ';
  row += times;
  row += " [";
  row.append(filled, '#');
  row.append(bar - filled, '.');
  row += ']';
  if (paused) row += kPaused;
  std::size_t columns = text_columns(row);
  if (columns < width) row.append(width - columns, ' ');
  if (columns > width) row.resize(width);  // only on rows too narrow for a title: ASCII
  return row;
}

}  // namespace picktune::player
