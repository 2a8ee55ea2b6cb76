#pragma once
// Axis bounds of the stability chart: both axes fitted to whole decades around the values shown,
// widened by 1 %, the bottom axis always starting at 9.9 s (just below the first decade).

#include <optional>
#include <span>

namespace kavrel::stability {

// One shown series: its values and its largest tau (the x of its last point).
struct TShownSeries {
  std::span<const double> values;
  double lastTauS = 0;
};

struct TStatAxisRange {
  double leftMin = 0, leftMax = 0;
  double bottomMin = 0, bottomMax = 0;
};

constexpr double kBottomAxisMinimumS = 9.9;

// 1.01 * 10^I with I = trunc(log10(ymax)) below 1, trunc(log10(10 ymax)) from 1 on: 3.2e-9 -> 1.01e-8,
// 0.032 -> 0.101, 3.2 -> 10.1.
double LeftAxisMaximum(double ymax);
// 0.99 * 10^(trunc(log10(ymin)) - 1): 4.5e-12 -> 9.9e-13.
double LeftAxisMinimum(double ymin);
// 1.01 * 10^trunc(log10(10 xmax)): 5120 s -> 10100 s.
double BottomAxisMaximum(double xmaxS);

// The ranges for the series shown, or nothing when none of them holds a value above 0 (the axes then
// stay as they are). Zero and negative values have no place on a logarithmic axis and are passed over.
std::optional<TStatAxisRange> ScaleStatAxes(std::span<const TShownSeries> shown);

}  // namespace kavrel::stability
