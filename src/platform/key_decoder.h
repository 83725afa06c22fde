// SPDX-License-Identifier: MIT
// The keyboard as a terminal sends it: bytes, some of them escape sequences.
// KeyDecoder turns them into the keys of the PC keyboard that the line editor
// and the key watch know. It is fed bytes and told when the wait for more has
// run out, so it needs no terminal and no clock.
//
// What it understands: the sequences of xterm, st, screen, tmux, rxvt and
// the Linux console, in keypad transmit mode and out of it, for the cursor
// keys, Home and End (CSI H/F, SS3 H/F, CSI 1~ 4~ 7~ 8~), Ins, Del, PgUp,
// PgDn and F1 to F12 (SS3 P-S, CSI 11~ to 24~, the console's CSI [A to
// [E), with their Shift, Ctrl and Alt forms (xterm's ;m parameter, rxvt's
// ^ $ @ endings and SS3 a-d), and st's editing sequences out of keypad
// transmit mode (CSI 4h Ins, CSI P Del, CSI J Ctrl-End, CSI L Ctrl-Ins,
// CSI M Ctrl-Del; with Shift CSI 4l, CSI 2K, CSI 2J Home, CSI K End); ESC
// before a letter is Alt with that letter. Characters are decoded in the
// locale's character set (UTF-8 unless a LocaleCharset says otherwise) and
// become their code page 437 code; one that code page 437 lacks, or whose
// code is a control code (the pictures of codes 1-31 and 127, such as a
// pasted heart, code 3), is KeyName::Unmappable: text never acts as a key.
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
//              CSI P is st's Delete everywhere but on the Linux console, so
//              the decoder is told which of the two it reads;
//   PrintEcho  Ctrl-Down, and Ctrl-PrtSc where the terminal sends it
//              (CSI 57361;5 u).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "platform/locale_charset.h"
#include "system/escape_wait.h"

namespace picktune {

// Where terminals give one sequence different meanings, whose meaning counts.
enum class KeyDialect {
  Common,        // xterm, st, screen, tmux, rxvt: CSI P is Delete
  LinuxConsole,  // the Linux virtual console: CSI P is its Pause key
};

// The dialect of terminal type `term` (TERM); `linux_console` says that the
// terminal is a Linux virtual console whatever TERM says.
KeyDialect key_dialect_of(std::string_view term, bool linux_console);

class KeyDecoder {
 public:
  // Decodes in `dialect`; characters in `charset` (null: UTF-8).
  explicit KeyDecoder(KeyDialect dialect = KeyDialect::Common,
                      std::shared_ptr<const LocaleCharset> charset = nullptr);

  // Feeds bytes read from the terminal; returns the keys they complete, in
  // order. Bytes that may begin a longer sequence are held back.
  std::vector<Key> feed(std::string_view bytes);
  // True when bytes are held back, or the rest of a sequence too long to be
  // a key is being dropped: the reader then waits at most kEscapeWaitMs
  // for more bytes before calling timeout().
  bool pending() const { return !held_.empty() || dropping_; }
  // The wait for more bytes ran out: resolves what is held back (a lone ESC
  // becomes the Esc key, ESC and a letter Alt with the letter, a cut-off
  // sequence is dropped as KeyName::Other) and ends any dropping, so what
  // is typed next counts again.
  std::vector<Key> timeout();

 private:
  std::vector<Key> decode(bool at_end);
  KeyDialect dialect_ = KeyDialect::Common;
  std::shared_ptr<const LocaleCharset> charset_;  // null or UTF-8: the UTF-8 table
  std::string held_;
  bool dropping_ = false;
};

}  // namespace picktune
