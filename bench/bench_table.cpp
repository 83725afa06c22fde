// SPDX-License-Identifier: MIT
#include "bench/bench_table.h"

#include <algorithm>
#include <cstdio>

namespace picktune::bench {
namespace {

// Sorts a copy, so asking a series for its statistics leaves its values in the order they were
// added.
std::vector<double> sorted(const std::vector<double>& values) {
  std::vector<double> copy = values;
  std::sort(copy.begin(), copy.end());
  return copy;
}

// A value with as many decimals as its size needs.
std::string shown(double value, std::string_view unit) {
  char text[64];
  const double size = value < 0 ? -value : value;
  // Chosen by magnitude, before rounding: 123.4 shows as 123, 12.34 as 12.3, 0.1234 as 0.123, but
  // 9.996 as 10.00.
  const int decimals = size >= 100 ? 0 : size >= 10 ? 1 : size >= 1 ? 2 : 3;
  std::snprintf(text, sizeof text, "%.*f %.*s", decimals, value, static_cast<int>(unit.size()),
                unit.data());
  return text;
}

// A value equal to the target meets it. The unrounded value counts: a ratio of 1.204 misses "at
// most 1.2", though its row shows 1.20x.
bool met(double value, Aim aim, double target) {
  return aim == Aim::AtMost ? value <= target : value >= target;
}

std::string target_text(Aim aim, double target, std::string_view unit) {
  return std::string(aim == Aim::AtMost ? "<= " : ">= ") + shown(target, unit);
}

void print_row(std::string_view figure, const std::string& program, const std::string& baseline,
               const std::string& ratio_min, const std::string& ratio_median,
               const std::string& ratio_max, const std::string& target, bool ok) {
  // A string_view need not end in a null byte, so the precision passes its length.
  std::printf("row\t%.*s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", static_cast<int>(figure.size()),
              figure.data(), program.c_str(), baseline.c_str(), ratio_min.c_str(),
              ratio_median.c_str(), ratio_max.c_str(), target.c_str(), ok ? "yes" : "NO");
  // Stdout to a pipe or file is fully buffered; flushing hands on each finished row even if the
  // program later aborts.
  std::fflush(stdout);
}

std::string ratio_text(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", ratio);
  return text;
}

}  // namespace

// An empty series gives 0, as front() of an empty vector is undefined.
double Series::min() const { return values.empty() ? 0 : sorted(values).front(); }

double Series::max() const { return values.empty() ? 0 : sorted(values).back(); }

double Series::median() const {
  if (values.empty()) return 0;
  const std::vector<double> s = sorted(values);
  const std::size_t mid = s.size() / 2;
  // With an even count, the mean of the middle two: 1, 2, 4, 9 has mid 2 and gives (2 + 4) / 2 =
  // 3.
  return s.size() % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

bool print_ratio_row(std::string_view figure, const Series& program, const Series& baseline,
                     const Series& ratios, Aim aim, double target, std::string_view unit,
                     double scale) {
  // This can differ from the quotient of the printed medians: 1, 2, 9 against 1, 4, 3 has median
  // ratio 1, but medians 2 and 3.
  const bool ok = met(ratios.median(), aim, target);
  print_row(figure, shown(program.median() * scale, unit), shown(baseline.median() * scale, unit),
            ratio_text(ratios.min()), ratio_text(ratios.median()), ratio_text(ratios.max()),
            (aim == Aim::AtMost ? "<= " : ">= ") + ratio_text(target), ok);
  return ok;
}

bool print_absolute_row(std::string_view figure, const Series& program, Aim aim, double target,
                        std::string_view unit, double scale) {
  // The target is in the shown unit, so scaling comes first: 1500 at scale 1e-3 is judged as 1.5.
  const bool ok = met(program.median() * scale, aim, target);
  // The dash keeps the field count; the ratio fields carry the figure's own min, median and max.
  print_row(figure, shown(program.median() * scale, unit), "-", shown(program.min() * scale, unit),
            shown(program.median() * scale, unit), shown(program.max() * scale, unit),
            target_text(aim, target, unit), ok);
  return ok;
}

}  // namespace picktune::bench
