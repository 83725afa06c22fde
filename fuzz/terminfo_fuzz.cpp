// SPDX-License-Identifier: MIT
// Expands capability strings with terminfo's % language, two ways. Arbitrary
// bytes: expand_cap must never crash or hang, and give at most the longest
// field for every byte of the string. Strings written in the forms that both
// expand_cap and the terminfo library's tiparm read: both must give the same
// bytes.
//
// Those forms, as the writer below builds them: bytes other than NUL and %,
// %%, %i, %p1 to %p9, %{digits}, %'c' (any byte c but NUL), the operators
// + - * / m & | ^ = < > A O ! ~, %d, %[:][0][width]d with a width up to 99,
// %c, and %? %t %e %; with else-ifs, nested. Every statement leaves the
// stack as it found it, and no expression needs more than 16 places; the
// string names a parameter with %p somewhere (the library reads a string
// without one the termcap way, with the parameters on the stack before it
// starts; in terminfo's way only %p pushes one). Also left out, as the two
// differ there and picktune's terminals never meet them:
// a %c of a non-zero multiple of 256 (a NUL the library's C string cannot
// hold: its result ends there) and a division of the lowest int by -1 (the
// library divides as C does, which traps); for these the writer divides by
// a constant or a parameter that cannot be -1, and writes a %c of a
// computed value as its remainder by 256 first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/terminfo.h"

// The terminfo library's expansion (declared here: <term.h> defines a macro
// for every capability name), and how it is told to forget what it keeps of
// every string it was given, for good otherwise: millions here.
extern "C" char* tiparm(const char* cap, ...);
extern "C" void _nc_free_tparm(void* terminal);

namespace {

using picktune::fuzz::FuzzInput;

constexpr int kDeepestCondition = 3;
constexpr int kHighestExpression = 6;

int any_int(FuzzInput& input) {
  if (input.flag()) return input.in_range(-300, 300);
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | input.byte();
  return static_cast<int>(value);
}

class CapWriter {
 public:
  CapWriter(FuzzInput& input, const int (&params)[2]) : input_(input), params_(params) {}

  std::string write() {
    statements(0);
    return cap_;
  }

  // Whether the string names a parameter anywhere.
  bool names_parameter() const { return names_parameter_; }

 private:
  // The values parameter `number` (1 to 9) can have: its own, or one more
  // after a %i.
  bool parameter_may_be(int number, bool (*test)(int)) const {
    if (number > 2) return test(0);
    const int value = params_[number - 1];
    return test(value) || test(static_cast<int>(static_cast<unsigned>(value) + 1));
  }

  void statements(int depth) {
    const int count = input_.in_range(0, 6);
    for (int i = 0; i < count && input_.remaining() > 0; ++i) statement(depth);
  }

  void statement(int depth) {
    switch (input_.in_range(0, 7)) {
      case 0: {
        const int length = input_.in_range(1, 4);
        for (int i = 0; i < length; ++i) {
          const char c = static_cast<char>(input_.byte());
          cap_ += c == '\0' || c == '%' ? 'x' : c;
        }
        break;
      }
      case 1:
        cap_ += input_.flag() ? "%%" : "%i";
        break;
      case 2:
        expression(input_.in_range(0, kHighestExpression));
        cap_ += "%d";
        break;
      case 3: {
        expression(input_.in_range(0, kHighestExpression));
        cap_ += '%';
        if (input_.flag()) cap_ += ':';
        if (input_.flag()) cap_ += '0';
        if (input_.flag()) cap_ += std::to_string(input_.in_range(1, 99));
        cap_ += 'd';
        break;
      }
      case 4:
        character();
        break;
      case 5:
        if (depth < kDeepestCondition) {
          conditional(depth + 1);
        } else {
          cap_ += "%%";
        }
        break;
      default:
        cap_ += "%d";  // pops the empty stack: 0
        break;
    }
  }

  void conditional(int depth) {
    cap_ += "%?";
    expression(input_.in_range(0, kHighestExpression));
    cap_ += "%t";
    statements(depth);
    const int else_ifs = input_.in_range(0, 2);
    for (int i = 0; i < else_ifs; ++i) {
      cap_ += "%e";
      expression(input_.in_range(0, kHighestExpression));
      cap_ += "%t";
      statements(depth);
    }
    if (input_.flag()) {
      cap_ += "%e";
      statements(depth);
    }
    cap_ += "%;";
  }

  void character() {
    const auto nonzero_multiple_of_256 = [](int v) { return v != 0 && v % 256 == 0; };
    switch (input_.in_range(0, 3)) {
      case 0: {
        const int number = input_.in_range(1, 9);
        if (!parameter_may_be(number, nonzero_multiple_of_256)) {
          cap_ += "%p" + std::to_string(number) + "%c";
          names_parameter_ = true;
          return;
        }
        break;
      }
      case 1:
        cap_ += "%'";
        char_constant();
        cap_ += "%c";
        return;
      default:
        break;
    }
    expression(input_.in_range(0, kHighestExpression - 1));
    cap_ += "%{256}%m%c";
  }

  void char_constant() {
    const char c = static_cast<char>(input_.byte());
    cap_ += c == '\0' ? 'x' : c;
    cap_ += '\'';
  }

  // Pushes one value; `height` bounds the operators above the leaves.
  void expression(int height) {
    const int choice = height == 0 ? 0 : input_.in_range(0, 4);
    if (choice == 0) {
      leaf(false);
    } else if (choice == 1) {
      expression(height - 1);
      cap_ += input_.flag() ? "%!" : "%~";
    } else {
      expression(height - 1);
      static constexpr char kOperators[] = "+-*/m&|^=<>AO";
      const char op = kOperators[input_.in_range(0, sizeof kOperators - 2)];
      if (op == '/' || op == 'm') {
        leaf(true);
      } else {
        expression(height - 1);
      }
      cap_ += '%';
      cap_ += op;
    }
  }

  void leaf(bool divisor) {
    switch (input_.in_range(0, 2)) {
      case 0: {
        const int number = input_.in_range(1, 9);
        if (!divisor || !parameter_may_be(number, [](int v) { return v == -1; })) {
          cap_ += "%p" + std::to_string(number);
          names_parameter_ = true;
          return;
        }
        break;
      }
      case 1:
        cap_ += "%'";
        char_constant();
        return;
      default:
        break;
    }
    // A constant, sometimes with leading zeros or past the largest int.
    std::string digits;
    const int length = input_.in_range(0, 11);
    for (int i = 0; i < length; ++i) digits += static_cast<char>('0' + input_.in_range(0, 9));
    cap_ += "%{" + digits + "}";
  }

  FuzzInput& input_;
  const int (&params_)[2];
  std::string cap_;
  bool names_parameter_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const bool written = input.flag();
  const int params[2] = {any_int(input), any_int(input)};
  if (!written) {
    const std::string cap = input.bytes(input.remaining());
    const std::string out = picktune::expand_cap(cap, params[0], params[1]);
    if (out.size() > cap.size() * 10012) std::abort();
    return 0;
  }
  CapWriter writer(input, params);
  const std::string cap = writer.write();
  const std::string ours = picktune::expand_cap(cap, params[0], params[1]);
  if (!writer.names_parameter()) return 0;
  // tiparm reads the parameters its string uses; it is given all nine.
  const char* theirs = tiparm(cap.c_str(), params[0], params[1], 0, 0, 0, 0, 0, 0, 0);
  if (theirs == nullptr || ours != theirs) std::abort();
  _nc_free_tparm(nullptr);
  return 0;
}
