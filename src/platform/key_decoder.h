// The keyboard as a terminal sends it: bytes, some of them escape sequences.
// KeyDecoder turns them into the keys of the PC keyboard that the line editor
// and the key watch know. It is fed bytes and told when the wait for more has
// run out, so it needs no terminal and no clock.
//
// What it understands: the sequences of xterm, tmux, rxvt and the Linux
// console for the cursor keys, Home and End (CSI H/F, SS3 H/F, CSI 1~ 4~ 7~
// 8~), Ins, Del, PgUp, PgDn and F1 to F12 (SS3 P-S, CSI 11~ to 24~, the
// console's CSI [A to [E), with their Shift, Ctrl and Alt forms (xterm's
// ;m parameter, rxvt's ^ $ @ endings and SS3 a-d); ESC before a letter is
// Alt with that letter; UTF-8 characters become their code page 437 code.
// Anything else that is recognisably one sequence is swallowed whole and
// yields KeyName::Other, which the program ignores.
//
// As on the PC, Shift does not change the cursor and editing keys, Alt makes
// them keys the editor ignores, and Ctrl gives their Ctrl forms.
//
// The keys standing for the PC's Pause and Ctrl-PrtSc are chosen among the
// keys the line editor ignores, so that no key loses its meaning:
//   Pause      Ctrl-Up, and the Pause key where the terminal sends one (the
//              Linux console's CSI P, the CSI 57362 u of the kitty protocol);
//   PrintEcho  Ctrl-Down, and Ctrl-PrtSc where the terminal sends it
//              (CSI 57361;5 u).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"

namespace picktune {

class KeyDecoder {
 public:
  // How long a lone ESC, or the start of a sequence, waits for the rest.
  static constexpr int kEscapeTimeoutMs = 50;

  // Feeds bytes read from the terminal; returns the keys they complete, in
  // order. Bytes that may begin a longer sequence are held back.
  std::vector<Key> feed(std::string_view bytes);
  // True when bytes are held back, or the rest of a sequence too long to be
  // a key is being dropped: the reader then waits at most kEscapeTimeoutMs
  // for more bytes before calling timeout().
  bool pending() const { return !held_.empty() || dropping_; }
  // The wait for more bytes ran out: resolves what is held back (a lone ESC
  // becomes the Esc key, ESC and a letter Alt with the letter, a cut-off
  // sequence is dropped as KeyName::Other) and ends any dropping, so what
  // is typed next counts again.
  std::vector<Key> timeout();

 private:
  std::vector<Key> decode(bool at_end);
  std::string held_;
  bool dropping_ = false;
};

}  // namespace picktune
