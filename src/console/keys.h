// SPDX-License-Identifier: MIT
// One key vocabulary for the decoder, the line editor and the key watch.
// Codes 0 to 255 are characters (code page 437, control codes included, as
// the PC keyboard delivers them); named keys live above 255.
#pragma once

#include <cstdint>

namespace picktune {

enum class KeyName : int {
  Up = 256,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  CtrlLeft,
  CtrlRight,
  CtrlHome,
  CtrlEnd,
  CtrlPageUp,
  CtrlPageDown,
  CtrlInsert,
  CtrlDelete,
  CtrlEnter,
  Ctrl2,  // Ctrl-2 / Ctrl-@ (NUL on a terminal)
  F1,     // F1 to F12 follow in order
  F12 = F1 + 11,
  ModifiedF1,  // F1 to F12 with Shift, Ctrl or Alt follow in order
  ModifiedF12 = ModifiedF1 + 11,
  AltLetter,   // Alt with a letter
  Pause,       // the key standing for Pause (Ctrl-NumLock)
  PrintEcho,   // the key standing for Ctrl-PrtSc
  Unmappable,  // typed: no code page 437 code, or a control code's picture
  Other,       // any other key the decoder recognised: ignored
};

struct Key {
  int code = 0;
  constexpr Key() = default;
  constexpr explicit Key(int c) : code(c) {}
  constexpr Key(KeyName name) : code(static_cast<int>(name)) {}  // NOLINT: implicit on purpose
  constexpr bool is_char() const { return code >= 0 && code <= 255; }
  constexpr bool is(KeyName name) const { return code == static_cast<int>(name); }
  friend constexpr bool operator==(Key, Key) = default;
};

// F1 + n and ModifiedF1 + n, for n = 0 to 11.
constexpr Key function_key(int n) { return Key(static_cast<int>(KeyName::F1) + n); }
constexpr Key modified_function_key(int n) {
  return Key(static_cast<int>(KeyName::ModifiedF1) + n);
}

// The character code Ctrl with `key` types: ctrl('C') is 3, ctrl('@') 0,
// ctrl('_') 31.
constexpr std::uint8_t ctrl(char key) { return static_cast<std::uint8_t>(key & 0x1F); }

// The control codes that mean something to the line editor or the screen.
inline constexpr std::uint8_t kCtrlC = ctrl('C');
inline constexpr std::uint8_t kBell = ctrl('G');
inline constexpr std::uint8_t kBackspace = ctrl('H');
inline constexpr std::uint8_t kTab = ctrl('I');
inline constexpr std::uint8_t kLineFeed = ctrl('J');
inline constexpr std::uint8_t kCursorHome = ctrl('K');
inline constexpr std::uint8_t kFormFeed = ctrl('L');
inline constexpr std::uint8_t kEnter = ctrl('M');  // CR
inline constexpr std::uint8_t kEscape = ctrl('[');
inline constexpr std::uint8_t kCursorRight = ctrl('\\');
inline constexpr std::uint8_t kCursorLeft = ctrl(']');
inline constexpr std::uint8_t kCursorUp = ctrl('^');
inline constexpr std::uint8_t kCursorDown = ctrl('_');
// The two bytes the enhanced keyboard puts before its extra keys' scan codes;
// typed as characters, they are neither put into a line nor an edit.
inline constexpr std::uint8_t kEnhancedPrefixE0 = 224;
inline constexpr std::uint8_t kEnhancedPrefixF0 = 240;

// The printable characters the screen fills with and items are cut at.
inline constexpr std::uint8_t kBlank = ' ';
inline constexpr std::uint8_t kQuote = '"';
inline constexpr std::uint8_t kComma = ',';

}  // namespace picktune
