// Bytes the renderer writes for the menu screen, against ncursesw painting
// the same cells on xterm-256color: the first paint of a finished menu, and
// the repaint of the next pass, where only the clock has moved on; and on
// vt100 (monochrome, no bce), the menu painted over a full screen. Prints
// figure, baseline and ratio; ends with status 1 when a target is missed.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/ncurses_baseline.h"
#include "console/text_screen.h"
#include "platform/renderer.h"
#include "platform/terminal.h"

namespace picktune::bench {
namespace {

constexpr double kFirstPaintTarget = 0.9;  // at most this times ncurses
constexpr std::size_t kRepaintTarget = 200;  // bytes, fewer than this
constexpr double kMonochromeTarget = 1.2;    // vt100: at most this times ncurses

// The finished menu screen, painted in the order of a menu pass: the top,
// the page question answered with 1, the grid of `songs`, the count lines,
// the greeting and the status line, the cursor in the request field.
Frame menu_screen(const std::string& date, const std::string& time,
                  const std::vector<std::string>& songs) {
  const std::string edge(31, '\xcd');
  TextScreen s;
  s.SetScreenMode(0, 0, 0);
  s.SetWidth(80);
  s.SetColours(2, 0, 0);
  s.SetKeyboardState(0x80);
  s.ClearScreen();
  s.MoveCursor(1, 25);
  s.PrintText("\xd5" + edge + "\xb8", Ending::LineEnd);
  s.TabTo(25);
  s.PrintText("\xb3");
  s.SetColours(6, 0);
  s.PrintText("     M I D I   P L A Y E R     ");
  s.SetColours(2, 0);
  s.PrintText("\xb3", Ending::LineEnd);
  s.TabTo(25);
  s.PrintText("\xb3");
  s.SetColours(6, 0);
  s.PrintText("           M E N U !           ");
  s.SetColours(2, 0);
  s.PrintText("\xb3");
  s.TabTo(62);
  s.PrintText("DATE: ");
  s.PrintText(date, Ending::LineEnd);
  s.TabTo(25);
  s.PrintText("\xd4" + edge + "\xbe");
  s.TabTo(62);
  s.PrintText("TIME: ");
  s.PrintText(time.substr(0, 5));
  s.PrintText(time.substr(5, 3), Ending::LineEnd);
  for (int i = 0; i < 8; ++i) s.PrintText("  Song   |");
  s.PrintText("        ");
  s.SetColours(7, 0);

  s.MoveCursor(6, 1);
  s.PrintText("WHICH PAGE TO VIEW??? 1, 2, or (Return to quit)... ");
  s.PrintText("1", Ending::LineEnd);
  s.MoveCursor(6, 1);
  for (const std::string& song : songs) {
    s.PrintText("  ");
    s.PrintText(song.substr(0, 8));
  }
  s.MoveCursor(3, 1);
  s.PrintText("# of Songs on Disk");
  s.PrintInteger(static_cast<std::int16_t>(songs.size()), Ending::LineEnd);
  s.MoveCursor(4, 1);
  s.PrintText("  of 304 Maximum.....", Ending::LineEnd);

  s.MoveCursor(2, 5);
  s.PrintText("Good Morning", Ending::LineEnd);
  s.MoveCursor(25, 72);
  s.SetColours(0, 7);
  s.PrintText(" Q ");
  s.SetColours(5, 0);
  s.PrintText(" QUIT ");
  s.MoveCursor(25, 1);
  s.SetColours(0, 7);
  s.PrintText("Play");
  s.PrintText("\"");
  s.PrintText("        .MID");
  s.PrintText("\"");
  s.MoveCursor(25, 6);
  s.ShowCursor(CursorShape::Normal);
  return frame_of(s);
}

int run() {
  // The demo songs' short names, as the listing gives them.
  const std::vector<std::string> songs = {
      "AMAZIN~1", "AMAZIN~2", "BRAHMS  ", "CANONI~1", "FRERE   ", "FURELI~1", "GREENS~1",
      "MOONLI~1", "ODETOJOY", "SCARBORO", "TURKIS~1", "TWINKLE ", "WHENTH~1"};
  const Frame first = menu_screen("01-05-1999", "10:15:07", songs);
  const Frame second = menu_screen("01-05-1999", "10:16:42", songs);

  const Caps caps = Caps::xterm_256color();
  Shadow shadow;
  const std::size_t first_paint = render(caps, first, shadow).size();
  const std::size_t repaint = render(caps, second, shadow).size();

  const NcursesBytes baseline = ncurses_bytes(first, second);
  if (!baseline.error.empty()) {
    std::fprintf(stderr, "render_bytes: %s\n", baseline.error.c_str());
    return 1;
  }
  const double first_ratio = static_cast<double>(first_paint) / baseline.first_paint;
  const double repaint_ratio = static_cast<double>(repaint) / baseline.repaint;
  const bool first_ok = first_ratio <= kFirstPaintTarget;
  const bool repaint_ok = repaint < kRepaintTarget;
  std::printf(
      "render_bytes: first paint of the menu %zu bytes, baseline ncurses %zu bytes, ratio %.2fx "
      "(target <= %.1fx) %s\n",
      first_paint, baseline.first_paint, first_ratio, kFirstPaintTarget, first_ok ? "ok" : "OVER");
  std::printf(
      "render_bytes: repaint with only the clock changed %zu bytes, baseline ncurses %zu bytes, "
      "ratio %.2fx (target < %zu bytes) %s\n",
      repaint, baseline.repaint, repaint_ratio, kRepaintTarget, repaint_ok ? "ok" : "OVER");

  // A monochrome terminal without bce (vt100): the menu painted over a screen
  // full of a command's output, as the pass after a song does; blanks in
  // default colours are erased there.
  Frame output;
  for (Cell& cell : output.cells) cell = Cell{'x', 0x07};
  std::string error;
  const std::optional<Caps> vt100 = caps_from_terminfo("vt100", true, error);
  const NcursesBytes vt100_baseline = ncurses_bytes(output, first, "vt100");
  if (!vt100 || !vt100_baseline.error.empty()) {
    std::fprintf(stderr, "render_bytes: vt100: %s%s\n", error.c_str(),
                 vt100_baseline.error.c_str());
    return 1;
  }
  Shadow vt100_shadow;
  render(*vt100, output, vt100_shadow);
  const std::size_t vt100_paint = render(*vt100, first, vt100_shadow).size();
  const double vt100_ratio = static_cast<double>(vt100_paint) / vt100_baseline.repaint;
  const bool vt100_ok = vt100_ratio <= kMonochromeTarget;
  std::printf(
      "render_bytes: vt100, the menu over a full screen %zu bytes, baseline ncurses %zu bytes, "
      "ratio %.2fx (target <= %.1fx) %s\n",
      vt100_paint, vt100_baseline.repaint, vt100_ratio, kMonochromeTarget,
      vt100_ok ? "ok" : "OVER");
  return first_ok && repaint_ok && vt100_ok ? 0 : 1;
}

}  // namespace
}  // namespace picktune::bench

int main() { return picktune::bench::run(); }
