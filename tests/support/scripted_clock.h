// SPDX-License-Identifier: MIT
// A clock for the menu's tests: it hands out a script of readings, one per
// use, and tells how many were taken. Past the script's end it either fails
// the test (a test that counts the readings) or keeps giving the last one
// (a clock that stands still).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "console/clock.h"

namespace picktune::test {

class ScriptedClock : public Clock {
 public:
  enum class AfterScript { Fail, RepeatLast };

  explicit ScriptedClock(std::vector<ClockReading> script, AfterScript after = AfterScript::Fail)
      : script_(std::move(script)), after_(after) {}
  ClockReading now() override {
    if (taken_ >= script_.size()) {
      if (after_ == AfterScript::Fail) {
        ADD_FAILURE() << "clock read " << taken_ + 1 << " times, script has " << script_.size();
      }
      return script_.empty() ? ClockReading{} : script_.back();
    }
    return script_[taken_++];
  }
  std::size_t taken() const { return taken_; }

 private:
  std::vector<ClockReading> script_;
  AfterScript after_ = AfterScript::Fail;
  std::size_t taken_ = 0;
};

}  // namespace picktune::test
