// SPDX-License-Identifier: MIT
// The terminal emulator between a child's output and the TextScreen: the
// child's bytes go in, cells come out.
//
// It interprets the output with libvterm's state layer, after the
// ChildOutputFilter (so that it shows the same however the reads are cut,
// and cannot crash libvterm), and applies every effect to the TextScreen at
// once: glyphs, erasing, scrolling and moving rectangles, the cursor, the
// bell, the alternate screen. The TextScreen is
// the only copy of the cells, so a scroll by the child moves the program's
// rows too. Terminal colours become PC attributes (the 16 ANSI colours by
// their bits, the rest to the nearest PC colour); bold brightens, reverse
// swaps, blink is bit 7.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "console/text_screen.h"

namespace picktune {

class ScreenBridge {
 public:
  // `reply` receives the terminal's answers to the child's queries.
  ScreenBridge(TextScreen& screen, std::function<void(const char*, std::size_t)> reply);
  ~ScreenBridge();
  ScreenBridge(const ScreenBridge&) = delete;
  ScreenBridge& operator=(const ScreenBridge&) = delete;

  // Puts the terminal's cursor at the program's print position. Column 81
  // (a full row) becomes column 80 with the wrap pending, so the child's first
  // character starts the next row, as the program's would.
  void start_at(Position where);

  // Interprets `length` bytes of the child's output.
  void feed(const char* bytes, std::size_t length);

  // Where the child left the cursor: column 81 when its last character
  // filled the row and the wrap is still pending. Probes the terminal, so
  // call it once, after the last output.
  Position final_position();

 private:
  class Emulator;
  std::unique_ptr<Emulator> emulator_;
};

}  // namespace picktune
