/*
 * Fits the stability chart's log axes: ScaleStatAxes takes the extremes of the positive finite
 * values and the last taus, and the three axis helpers turn them into decade bounds.
 */
#include "stability/StatScale.h"

#include <algorithm>
#include <cmath>

namespace kavrel::stability {

double LeftAxisMaximum(double ymax) {
  // trunc rounds toward zero, which lifts a negative logarithm to the decade above; from 1 on, the
  // factor 10 lifts it instead.
  const double decade = std::trunc(std::log10(ymax < 1 ? ymax : 10 * ymax));
  return 1.01 * std::pow(10.0, decade);
}

double LeftAxisMinimum(double ymin) {
  return 0.99 * std::pow(10.0, std::trunc(std::log10(ymin)) - 1);
}

double BottomAxisMaximum(double xmaxS) {
  return 1.01 * std::pow(10.0, std::trunc(std::log10(10 * xmaxS)));
}

std::optional<TStatAxisRange> ScaleStatAxes(std::span<const TShownSeries> shown) {
  double ymax = -1e300, ymin = 1e300, xmax = 0;
  bool any = false;
  for (const auto& s : shown) {
    bool used = false;
    for (double y : s.values) {
      if (!(y > 0) || !std::isfinite(y)) continue;
      ymax = std::max(ymax, y);
      ymin = std::min(ymin, y);
      used = true;
    }
    // Only a series with a usable value sets the bottom axis.
    if (used && std::isfinite(s.lastTauS)) xmax = std::max(xmax, s.lastTauS);
    any = any || used;
  }
  // xmax stays 0 when no used series has a finite positive last tau.
  if (!any || !(xmax > 0)) return std::nullopt;
  TStatAxisRange r;
  r.leftMax = LeftAxisMaximum(ymax);
  r.leftMin = LeftAxisMinimum(ymin);
  r.bottomMax = BottomAxisMaximum(xmax);
  r.bottomMin = kBottomAxisMinimumS;
  if (!std::isfinite(r.leftMax) || !std::isfinite(r.leftMin) || !std::isfinite(r.bottomMax)) return std::nullopt;
  return r;
}

}  // namespace kavrel::stability
