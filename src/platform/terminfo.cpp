// SPDX-License-Identifier: MIT
#include "platform/terminfo.h"

#include <cctype>

namespace picktune {

// --- Presets ------------------------------------------------------------------

Caps Caps::xterm_256color() {
  Caps caps;
  caps.sgr0 = "\x1b(B\x1b[m";
  caps.cnorm = "\x1b[?12l\x1b[?25h";
  caps.smcup = "\x1b[?1049h\x1b[22;0;0t";
  caps.rmcup = "\x1b[?1049l\x1b[23;0;0t";
  caps.smkx = "\x1b[?1h\x1b=";
  caps.rmkx = "\x1b[?1l\x1b>";
  // Takes the cursor style as its parameter: expand_cap() with p1 = 4 pushes 4, prints it and
  // gives ESC [ 4 SPACE q.
  caps.ss = "\x1b[%p1%d q";
  caps.se = "\x1b[2 q";
  caps.colors = 256;
  caps.bce = true;
  caps.rep = true;
  caps.cursor_style = CursorStyle::Decscusr;
  return caps;
}

Caps Caps::linux_console() {
  Caps caps;
  caps.clear = "\x1b[H\x1b[J";
  caps.sgr0 = "\x1b[m\x0f";
  caps.civis = "\x1b[?25l\x1b[?1c";
  caps.cnorm = "\x1b[?25h\x1b[?0c";
  caps.colors = 8;
  caps.bce = false;
  caps.cursor_style = CursorStyle::LinuxConsole;
  return caps;
}

// --- The % language -------------------------------------------------------------

namespace {

// Index just past the %; (or %e, when `stop_at_else`) that closes the
// conditional part starting at `i`; cap.size() when there is none.
std::size_t skip_conditional(std::string_view cap, std::size_t i, bool stop_at_else) {
  // Counts the conditionals opened inside the skipped part, so that a nested %; or %e isn't taken
  // for the one that ends it.
  int depth = 0;
  for (; i + 1 < cap.size(); ++i) {
    if (cap[i] != '%') continue;
    // Steps over the operator together with its %, so the second % of a literal %% can't start
    // another operator.
    const char op = cap[++i];
    if (op == '?') {
      ++depth;
    } else if (op == ';') {
      if (depth == 0) return i + 1;
      --depth;
    } else if (op == 'e' && depth == 0 && stop_at_else) {
      return i + 1;
    }
  }
  return cap.size();
}

// The stack of the % language: 16 values at most; an empty one pops 0.
class CapStack {
 public:
  void push(int value) {
    // A push onto a full stack is dropped and the values already there stay.
    if (depth_ < kDepth) values_[depth_++] = value;
  }
  int pop() { return depth_ > 0 ? values_[--depth_] : 0; }

 private:
  static constexpr int kDepth = 16;
  int values_[kDepth] = {};
  int depth_ = 0;
};

// Binary operator `op` (+ - * / m & | ^ = < > A O) on `a` and `b`. As in C
// on this machine, sums, differences and products wrap around at 32 bits;
// a division by zero gives 0, and the one quotient too large for an int
// (the lowest int by -1) wraps as well.
int binary_operation(char op, int a, int b) {
  const auto ua = static_cast<unsigned>(a);
  const auto ub = static_cast<unsigned>(b);
  switch (op) {
    case '+':
      return static_cast<int>(ua + ub);
    case '-':
      return static_cast<int>(ua - ub);
    case '*':
      return static_cast<int>(ua * ub);
    case '/':
      if (b == -1) return static_cast<int>(0u - ua);
      return b != 0 ? a / b : 0;
    case 'm':
      return b != 0 && b != -1 ? a % b : 0;
    case '&':
      return a & b;
    case '|':
      return a | b;
    case '^':
      return a ^ b;
    case '=':
      return a == b;
    case '<':
      return a < b;
    case '>':
      return a > b;
    case 'A':
      return a && b;
    default:
      return a || b;
  }
}

// The widest field a number is padded to; a wider one is ignored, as the
// terminfo library does, so a broken entry cannot ask for a huge string.
constexpr int kWidestField = 10000;

// %[:][0][width]d starting at `start` (just after the %): the number popped,
// padded to the width as printf pads it (zeros after the sign), appended to
// `out`. Returns the index past it; one past `start` when it is no such
// format, which is then skipped.
std::size_t formatted_number(std::string_view cap, std::size_t start, CapStack& stack,
                             std::string& out) {
  bool zero = false;
  int width = 0;
  std::size_t j = start;
  if (cap[j] == ':') ++j;
  if (j < cap.size() && cap[j] == '0') {
    zero = true;
    ++j;
  }
  while (j < cap.size() && std::isdigit(static_cast<unsigned char>(cap[j]))) {
    if (width <= kWidestField) width = width * 10 + (cap[j] - '0');
    ++j;
  }
  if (j >= cap.size() || cap[j] != 'd') return start + 1;
  if (width > kWidestField) width = 0;
  const int value = stack.pop();
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    const std::size_t fill = static_cast<std::size_t>(width) - digits.size();
    digits.insert(zero && value < 0 ? 1 : 0, fill, zero ? '0' : ' ');
  }
  out += digits;
  return j + 1;
}

}  // namespace

std::string expand_cap(std::string_view cap, int p1, int p2) {
  int params[9] = {p1, p2, 0, 0, 0, 0, 0, 0, 0};
  bool incremented = false;
  CapStack stack;
  std::string out;
  std::size_t i = 0;
  while (i < cap.size()) {
    const char ch = cap[i++];
    if (ch != '%') {
      out += ch;
      continue;
    }
    if (i >= cap.size()) break;
    const char op = cap[i++];
    switch (op) {
      case '%':
        out += '%';
        break;
      case 'i':
        // Once per expansion, however often the string says it.
        if (!incremented) {
          params[0] = static_cast<int>(static_cast<unsigned>(params[0]) + 1);
          params[1] = static_cast<int>(static_cast<unsigned>(params[1]) + 1);
          incremented = true;
        }
        break;
      case 'p':
        if (i < cap.size() && cap[i] >= '1' && cap[i] <= '9') stack.push(params[cap[i++] - '1']);
        break;
      case '{': {
        // A constant too large for an int wraps around, as in the library.
        unsigned v = 0;
        while (i < cap.size() && std::isdigit(static_cast<unsigned char>(cap[i]))) {
          v = v * 10 + static_cast<unsigned>(cap[i++] - '0');
        }
        if (i < cap.size() && cap[i] == '}') ++i;
        stack.push(static_cast<int>(v));
        break;
      }
      case '\'':
        if (i + 1 < cap.size()) {
          stack.push(static_cast<unsigned char>(cap[i]));
          i += 2;
        }
        break;
      case 'c': {
        // A zero goes out as 0x80, as the terminfo library sends it: a
        // terminal takes NUL for padding, and one of 7 bits reads 0x80 as 0.
        const char c = static_cast<char>(stack.pop());
        out += c == '\0' ? '\x80' : c;
        break;
      }
      case 'd':
        out += std::to_string(stack.pop());
        break;
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '<':
      case '>':
      case 'A':
      case 'O': {
        const int b = stack.pop();
        const int a = stack.pop();
        stack.push(binary_operation(op, a, b));
        break;
      }
      case '!':
        stack.push(!stack.pop());
        break;
      case '~':
        stack.push(~stack.pop());
        break;
      case '?':
      case ';':
        break;
      case 't':
        if (stack.pop() == 0) i = skip_conditional(cap, i, true);
        break;
      case 'e':
        i = skip_conditional(cap, i, false);
        break;
      default:
        i = formatted_number(cap, i - 1, stack, out);
        break;
    }
  }
  return out;
}

}  // namespace picktune
