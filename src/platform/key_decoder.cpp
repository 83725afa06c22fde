// SPDX-License-Identifier: MIT
#include "platform/key_decoder.h"

#include "dos/cp437.h"

namespace picktune {

namespace {

constexpr char kEsc = '\x1b';
// A sequence longer than this without its final byte is garbage: it gives
// one KeyName::Other, and the rest of it is dropped as it arrives.
constexpr std::size_t kLongestSequence = 32;

// ---------------------------------------------------------------------------
// Characters
// ---------------------------------------------------------------------------

// A byte below 128 outside any sequence.
Key byte_key(unsigned char byte) {
  if (byte == 0) return KeyName::Ctrl2;
  if (byte == 0x7F) return Key(8);  // the terminal's Backspace
  return Key(byte);
}

struct Match {
  std::size_t length = 0;
  Key key{};
  bool too_long = false;  // a sequence cut off at kLongestSequence bytes
};

// What the decoder reads in: the terminal's dialect and character set.
struct Reading {
  KeyDialect dialect = KeyDialect::Common;
  const LocaleCharset* charset = nullptr;  // null: UTF-8
};

// The key of a typed character: its code page 437 code; an unmappable key
// for a character code page 437 lacks and for the pictures of the control
// codes 1 to 31 (pasted text is never a control key). The house, the
// picture of code 127, is a character like the codes 32 to 255.
Key character_key(char32_t code_point) {
  const auto code = unicode_to_cp437(code_point);
  if (!code || *code < 32 || code_point == 0x7F) return KeyName::Unmappable;
  return Key(*code);
}

// One character at the start of `bytes` in the terminal's character set, as
// character_key() gives it; a malformed byte is unmappable. An unfinished
// character waits for its other bytes unless `at_end`.
std::optional<Match> match_character(std::string_view bytes, bool at_end, const Reading& in) {
  if (in.charset != nullptr) {
    const LocaleCharset::Step step = in.charset->decode(bytes);
    if (step.length == 0) {
      if (!at_end) return std::nullopt;
      return Match{bytes.size(), KeyName::Unmappable};
    }
    return Match{step.length, step.valid ? character_key(step.code_point) : KeyName::Unmappable};
  }
  const Utf8Step step = decode_utf8(bytes);
  if (step.length == 0) {
    if (!at_end) return std::nullopt;
    return Match{bytes.size(), KeyName::Unmappable};
  }
  const auto length = static_cast<std::size_t>(step.length);
  if (step.code_point == 0xFFFD) return Match{length, KeyName::Unmappable};
  return Match{length, character_key(step.code_point)};
}

// ---------------------------------------------------------------------------
// Modifiers
// ---------------------------------------------------------------------------

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  bool any() const { return shift || alt || ctrl; }
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
Modifiers xterm_modifiers(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return Modifiers{(bits & 1) != 0, (bits & 2) != 0 || (bits & 8) != 0, (bits & 4) != 0};
}

// A cursor or editing key with its modifiers, as the PC keyboard gives it.
Key editing_key(KeyName base, Modifiers mods) {
  if (mods.alt) return KeyName::Other;
  if (!mods.ctrl) return base;
  // clang-format off
  switch (base) {
    case KeyName::Left: return KeyName::CtrlLeft;
    case KeyName::Right: return KeyName::CtrlRight;
    case KeyName::Up: return KeyName::Pause;
    case KeyName::Down: return KeyName::PrintEcho;
    case KeyName::Home: return KeyName::CtrlHome;
    case KeyName::End: return KeyName::CtrlEnd;
    case KeyName::PageUp: return KeyName::CtrlPageUp;
    case KeyName::PageDown: return KeyName::CtrlPageDown;
    case KeyName::Insert: return KeyName::CtrlInsert;
    case KeyName::Delete: return KeyName::CtrlDelete;
    default: return KeyName::Other;
  }
  // clang-format on
}

// Function key F1 + n (n from 0) with its modifiers.
Key f_key(int n, Modifiers mods) { return mods.any() ? modified_function_key(n) : function_key(n); }

// ESC before a whole sequence (rxvt's Alt): function keys become modified
// ones, everything else a key the editor ignores.
Key with_alt(Key key) {
  const int f1 = static_cast<int>(KeyName::F1);
  if (key.code >= f1 && key.code < f1 + 12) return modified_function_key(key.code - f1);
  if (key.code >= static_cast<int>(KeyName::ModifiedF1) &&
      key.code <= static_cast<int>(KeyName::ModifiedF12)) {
    return key;
  }
  return KeyName::Other;
}

// ---------------------------------------------------------------------------
// Sequences
// ---------------------------------------------------------------------------

// The numbers of a parameter string "1;5" (a missing number is 0; kitty's
// ":" sub-parameters are dropped).
std::vector<int> parameters(std::string_view text) {
  std::vector<int> numbers;
  int value = 0;
  bool in_sub = false;
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(value);
      value = 0;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (!in_sub && c >= '0' && c <= '9' && value < 1000000) {
      value = value * 10 + (c - '0');
    }
  }
  if (!text.empty()) numbers.push_back(value);
  return numbers;
}

int parameter(const std::vector<int>& numbers, std::size_t i, int fallback) {
  return i < numbers.size() && numbers[i] != 0 ? numbers[i] : fallback;
}

// The key of CSI <number> ~ (or rxvt's ^ $ @ endings).
Key tilde_key(int number, Modifiers mods) {
  // clang-format off
  switch (number) {
    case 1: case 7: return editing_key(KeyName::Home, mods);
    case 2: return editing_key(KeyName::Insert, mods);
    case 3: return editing_key(KeyName::Delete, mods);
    case 4: case 8: return editing_key(KeyName::End, mods);
    case 5: return editing_key(KeyName::PageUp, mods);
    case 6: return editing_key(KeyName::PageDown, mods);
    case 11: case 12: case 13: case 14: case 15: return f_key(number - 11, mods);
    case 17: case 18: case 19: case 20: case 21: return f_key(number - 12, mods);
    case 23: case 24: return f_key(number - 13, mods);
    // F13 to F20: Shift with F3 to F10 on rxvt and the Linux console.
    case 25: case 26: return modified_function_key(number - 23);
    case 28: case 29: return modified_function_key(number - 24);
    case 31: case 32: case 33: case 34: return modified_function_key(number - 25);
    default: return KeyName::Other;
  }
  // clang-format on
}

Key cursor_key(char final_byte, Modifiers mods) {
  // clang-format off
  switch (final_byte) {
    case 'A': return editing_key(KeyName::Up, mods);
    case 'B': return editing_key(KeyName::Down, mods);
    case 'C': return editing_key(KeyName::Right, mods);
    case 'D': return editing_key(KeyName::Left, mods);
    case 'H': return editing_key(KeyName::Home, mods);
    case 'F': return editing_key(KeyName::End, mods);
    case 'P': case 'Q': case 'R': case 'S': return f_key(final_byte - 'P', mods);
    default: return KeyName::Other;
  }
  // clang-format on
}

// st's editing keys out of keypad transmit mode: CSI 4h Ins, CSI P Del,
// CSI J Ctrl-End, CSI L Ctrl-Ins, CSI M Ctrl-Del; with Shift CSI 4l Ins,
// CSI 2K Del, CSI 2J Home and CSI K End. (The sequences are the terminal's
// own editing controls, which st sends for the keys.)
std::optional<Key> st_editing_key(const std::vector<int>& numbers, char final_byte) {
  const int number = numbers.empty() ? 0 : numbers[0];
  if (numbers.size() > 1) return std::nullopt;
  // clang-format off
  switch (final_byte) {
    case 'h': case 'l': return number == 4 ? std::optional<Key>(KeyName::Insert) : std::nullopt;
    case 'J':
      if (number == 0) return KeyName::CtrlEnd;
      return number == 2 ? std::optional<Key>(KeyName::Home) : std::nullopt;
    case 'K':
      if (number == 0) return KeyName::End;
      return number == 2 ? std::optional<Key>(KeyName::Delete) : std::nullopt;
    case 'L': return number == 0 ? std::optional<Key>(KeyName::CtrlInsert) : std::nullopt;
    case 'M': return number == 0 ? std::optional<Key>(KeyName::CtrlDelete) : std::nullopt;
    default: return std::nullopt;
  }
  // clang-format on
}

// The key of a complete CSI sequence: parameter bytes, then its final byte.
Key csi_key(std::string_view params, char final_byte, KeyDialect dialect) {
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return KeyName::Other;
  const std::vector<int> numbers = parameters(params);
  if (const auto st_key = st_editing_key(numbers, final_byte)) return *st_key;
  switch (final_byte) {
    case '~':
      if (parameter(numbers, 0, 0) == 27) {  // xterm modifyOtherKeys: 27;m;code~
        const bool ctrl = xterm_modifiers(parameter(numbers, 1, 1)).ctrl;
        return ctrl && parameter(numbers, 2, 0) == 13 ? Key(KeyName::CtrlEnter) : KeyName::Other;
      }
      return tilde_key(parameter(numbers, 0, 0), xterm_modifiers(parameter(numbers, 1, 1)));
    case '^':
      return tilde_key(parameter(numbers, 0, 0), Modifiers{false, false, true});
    case '$':
      return tilde_key(parameter(numbers, 0, 0), Modifiers{true, false, false});
    case '@':
      return tilde_key(parameter(numbers, 0, 0), Modifiers{true, false, true});
    case 'P':
      if (numbers.empty()) {  // the Linux console's Pause key, st's Delete
        return dialect == KeyDialect::LinuxConsole ? KeyName::Pause : KeyName::Delete;
      }
      return cursor_key(final_byte, xterm_modifiers(parameter(numbers, 1, 1)));
    case 'a':
      return KeyName::Up;  // rxvt's Shift with the cursor keys
    case 'b':
      return KeyName::Down;
    case 'c':
      return KeyName::Right;
    case 'd':
      return KeyName::Left;
    case 'u': {  // the kitty protocol: code;modifiers u
      const int code = parameter(numbers, 0, 0);
      const Modifiers mods = xterm_modifiers(parameter(numbers, 1, 1));
      if (code == 57362) return KeyName::Pause;
      if (code == 57361 && mods.ctrl) return KeyName::PrintEcho;
      if (code == 13 && mods.ctrl && !mods.alt) return KeyName::CtrlEnter;
      return KeyName::Other;
    }
    default:
      return cursor_key(final_byte, xterm_modifiers(parameter(numbers, 1, 1)));
  }
}

// The key of a complete SS3 sequence (ESC O, optional parameters, final byte).
Key ss3_key(std::string_view params, char final_byte) {
  static constexpr std::string_view kKeypad = "*+,-./0123456789";
  // Old xterms send the modifier alone (ESC O 5 P), newer ones as 1;5.
  const std::vector<int> numbers = parameters(params);
  const Modifiers mods = xterm_modifiers(parameter(numbers, numbers.size() >= 2 ? 1 : 0, 1));
  if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt's Ctrl with the cursor keys
    return cursor_key(static_cast<char>(final_byte - 'a' + 'A'), Modifiers{false, false, true});
  }
  if (final_byte == 'M') return Key(13);  // keypad Enter
  if (final_byte == 'X') return Key('=');
  if (final_byte >= 'j' && final_byte <= 'y') return Key(kKeypad[final_byte - 'j']);
  return cursor_key(final_byte, mods);
}

bool is_parameter_byte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate_byte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final_byte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

// CSI (ESC [) or SS3 (ESC O) at the start of `held`. Only its first
// kLongestSequence bytes are looked at, so a sequence too long to be a key
// is cut off at the same byte however the terminal's reads split it.
std::optional<Match> match_sequence(std::string_view held, bool at_end, const Reading& in) {
  const std::string_view bytes = held.substr(0, kLongestSequence);
  const bool csi = bytes[1] == '[';
  std::size_t i = 2;
  if (csi && bytes.size() > 2 && bytes[2] == '[') {  // the Linux console's F1 to F5
    if (bytes.size() == 3)
      return at_end ? std::optional<Match>(Match{3, KeyName::Other}) : std::nullopt;
    const char final_byte = bytes[3];
    return Match{4, final_byte >= 'A' && final_byte <= 'E' ? f_key(final_byte - 'A', {})
                                                           : Key(KeyName::Other)};
  }
  while (i < bytes.size() && is_parameter_byte(static_cast<unsigned char>(bytes[i]))) ++i;
  const std::size_t params_end = i;
  const std::string_view params = bytes.substr(2, params_end - 2);
  // rxvt ends Shift forms with '$', an intermediate byte elsewhere.
  if (csi && i < bytes.size() && bytes[i] == '$' && params_end > 2) {
    return Match{i + 1, csi_key(params, '$', in.dialect)};
  }
  bool intermediates = false;
  while (i < bytes.size() && is_intermediate_byte(static_cast<unsigned char>(bytes[i]))) {
    ++i;
    intermediates = true;
  }
  if (i == bytes.size()) {
    if (bytes.size() == kLongestSequence) return Match{i, KeyName::Other, true};
    if (!at_end) return std::nullopt;
    // Cut off: ESC O alone is Alt with the letter O.
    return Match{i, i == 2 && !csi ? Key(KeyName::AltLetter) : Key(KeyName::Other)};
  }
  const auto byte = static_cast<unsigned char>(bytes[i]);
  if (!is_final_byte(byte)) {
    // Broken off by a byte that belongs to no sequence: drop what came before.
    return Match{i, i == 2 && !csi ? Key(KeyName::AltLetter) : Key(KeyName::Other)};
  }
  if (intermediates) return Match{i + 1, KeyName::Other};
  const char final_byte = static_cast<char>(byte);
  return Match{i + 1, csi ? csi_key(params, final_byte, in.dialect) : ss3_key(params, final_byte)};
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Everything that begins with ESC.
std::optional<Match> match_escape(std::string_view bytes, bool at_end, const Reading& in) {
  if (bytes.size() == 1) return at_end ? std::optional<Match>(Match{1, Key(27)}) : std::nullopt;
  const char next = bytes[1];
  if (next == '[' || next == 'O') return match_sequence(bytes, at_end, in);
  if (next == kEsc) {
    // ESC before a whole sequence is rxvt's Alt; otherwise two Esc keys.
    if (bytes.size() == 2) return at_end ? std::optional<Match>(Match{1, Key(27)}) : std::nullopt;
    if (bytes[2] != '[' && bytes[2] != 'O') return Match{1, Key(27)};
    const auto inner = match_sequence(bytes.substr(1), at_end, in);
    if (!inner) return std::nullopt;
    return Match{inner->length + 1, with_alt(inner->key), inner->too_long};
  }
  if (static_cast<unsigned char>(next) >= 0x80) {  // Alt with a non-ASCII character
    const auto inner = match_character(bytes.substr(1), at_end, in);
    if (!inner) return std::nullopt;
    return Match{inner->length + 1, KeyName::Other};
  }
  return Match{2, is_letter(next) ? Key(KeyName::AltLetter) : Key(KeyName::Other)};
}

std::optional<Match> match_key(std::string_view bytes, bool at_end, const Reading& in) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x1B) return match_escape(bytes, at_end, in);
  if (first < 0x80) return Match{1, byte_key(first)};
  return match_character(bytes, at_end, in);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

KeyDialect key_dialect_of(std::string_view term, bool linux_console) {
  return linux_console || starts_with(term, "linux") ? KeyDialect::LinuxConsole
                                                     : KeyDialect::Common;
}

KeyDecoder::KeyDecoder(KeyDialect dialect, std::shared_ptr<const LocaleCharset> charset)
    : dialect_(dialect), charset_(charset && !charset->is_utf8() ? std::move(charset) : nullptr) {}

std::vector<Key> KeyDecoder::feed(std::string_view bytes) {
  held_.append(bytes);
  return decode(false);
}

std::vector<Key> KeyDecoder::timeout() {
  std::vector<Key> keys = decode(true);
  dropping_ = false;
  return keys;
}

std::vector<Key> KeyDecoder::decode(bool at_end) {
  std::vector<Key> keys;
  std::size_t start = 0;
  while (start < held_.size()) {
    if (dropping_) {
      // The rest of a sequence too long to be a key, up to its final byte.
      const auto byte = static_cast<unsigned char>(held_[start]);
      if (is_parameter_byte(byte) || is_intermediate_byte(byte)) {
        ++start;
        continue;
      }
      dropping_ = false;
      if (is_final_byte(byte)) {
        ++start;
        continue;
      }
    }
    const Reading in{dialect_, charset_.get()};
    const auto match = match_key(std::string_view(held_).substr(start), at_end, in);
    if (!match) break;
    keys.push_back(match->key);
    start += match->length;
    dropping_ = match->too_long;
  }
  held_.erase(0, start);
  return keys;
}

}  // namespace picktune
