// SPDX-License-Identifier: MIT
// What libvterm is given of a child's output.
//
// libvterm (0.1.4) takes some output as it is meant only when it comes in
// one write, and some not at all: a UTF-8 character cut by the end of a read
// shows as '?', a malformed one shows differently by where the reads end, a
// status request (DECRQSS: ESC P $ q ... ESC \) cut so is never answered,
// a control sequence of more than 16 parameters (ESC [ 1;2;...;17 m)
// overruns its table and crashes the program, and a repeat of the last
// character (ESC [ n b) before any hangs it. The filter hands it output
// that shows the same however the reads are cut: well-formed UTF-8 alone,
// each malformed piece made U+FFFD ('?' on the screen), without the C1
// controls and combining marks (which it moved the cursor for wrongly); a
// control sequence's
// parameters after its 16th dropped, as a terminal ignores those it has no
// room for; a repeat before an ASCII character has been printed cancelled
// (CAN), as there is nothing to repeat; and a character's first bytes at the
// end of a read, or a short device control string still open there, held
// back for the next read or the end. Held-back bytes show nothing meanwhile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace picktune {

class ChildOutputFilter {
 public:
  // Appends to `out` what libvterm is to get of the next read, `bytes`.
  void add(std::string_view bytes, std::string& out);

  // Appends what is still held back: the output has ended. A character
  // still unfinished is malformed and becomes U+FFFD.
  void finish(std::string& out);

 private:
  // Appends `data`'s characters, filtered; returns where a character begins
  // that `data` ends before its last byte (data.size() when none).
  std::size_t append_filtered(std::string_view data, std::string& out);
  // Follows the sequences and strings byte by byte: the byte to give for
  // `c`, which would stand at `at` in the output, or NUL for none (a
  // parameter past the 16th).
  char filter_ascii(char c, std::size_t at);

  enum class State { Ground, Escape, ControlSequence, String };

  std::string cut_;   // a character's first bytes at the end of the last read
  std::string held_;  // an open device control string, filtered already
  State state_ = State::Ground;
  bool in_control_string_ = false;  // the string is a device control string
  std::size_t escape_at_ = 0;       // where the last ESC stands in this read's output
  std::size_t string_at_ = 0;       // where the string began in it
  int separators_ = 0;              // parameter separators (';' or ':') of the sequence so far
  bool dropping_ = false;
  bool printed_ = false;  // an ASCII character has been printed
};

}  // namespace picktune
