// SPDX-License-Identifier: MIT
// The numbered program lines of the menu application. Every step records its
// line before it runs; a fatal report names that line, and its call site gives
// the report's address. The key watch's StepCheck runs at the same point.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>

namespace picktune {

class ProgramLines {
 public:
  // Records that a step of program line `line` is about to run, then runs
  // the step check.
  void at(int line, std::source_location where = std::source_location::current()) {
    line_ = line;
    site_ = where;
    if (step_check_) step_check_();
  }
  // The line of the step running now (0 before the first step).
  int current_line() const { return line_; }
  // Where in the program the step running now was recorded.
  std::source_location current_site() const { return site_; }
  void set_step_check(std::function<void()> check) { step_check_ = std::move(check); }

  // 16-bit signed sums of the menu application, each followed by the
  // overflow test: a result outside -32768 to 32767 raises "Overflow".
  static std::int16_t checked_add(std::int16_t a, std::int16_t b);
  static std::int16_t checked_sub(std::int16_t a, std::int16_t b);

 private:
  int line_ = 0;
  std::source_location site_{};
  std::function<void()> step_check_;
};

}  // namespace picktune
