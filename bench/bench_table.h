// SPDX-License-Identifier: MIT
// Rows of the benchmark table. Every benchmark prints its figures as rows,
// "row" and eight tab-separated fields: figure, program, baseline, ratio
// min, median and max, target, met; bench/run.sh gathers them into one
// table. A timed figure runs the program and its baseline alternately, run
// by run, so both meet the same load of the machine; each run's ratio is
// kept, and the target is judged on the median ratio.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace picktune::bench {

// A series of values (times, bytes, ratios): min, median, max.
struct Series {
  std::vector<double> values;
  void add(double value) { values.push_back(value); }
  double min() const;
  double median() const;
  double max() const;
};

// Which way a target points: the ratio at most the target, or at least.
enum class Aim { AtMost, AtLeast };

// Prints the row of a figure against its baseline: `program` and `baseline`
// as medians in `unit` (scaled by `scale`, e.g. 1e-3 for microseconds shown
// as ms), the ratios' min/median/max, the target; returns whether it is met.
bool print_ratio_row(std::string_view figure, const Series& program, const Series& baseline,
                     const Series& ratios, Aim aim, double target, std::string_view unit,
                     double scale = 1);
// Prints the row of a figure without a baseline, judged on its own median
// against `target` in `unit`.
bool print_absolute_row(std::string_view figure, const Series& program, Aim aim, double target,
                        std::string_view unit, double scale = 1);

}  // namespace picktune::bench
