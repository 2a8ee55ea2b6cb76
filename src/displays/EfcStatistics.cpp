/*
 * Computes the range and a least-squares line of the EFC points inside an axis interval, and turns
 * that result into the seven field texts. ComputeEfcStatistics filters the series, feeds the
 * qualifying points to a TLinearFit and calls Compute once. FormatEfcStatistics then scales and
 * formats the result, so it works on a value that ComputeEfcStatistics returned.
 */
#include "displays/EfcStatistics.h"

#include <cmath>
#include <limits>

#include "base/NumberFormat.h"

namespace kavrel::displays {

// Uses two passes: the means first, then sums of centred deviations. Example: (0,1), (1,3), (2,5)
// give means 1 and 3, sxx = 2, sxy = 4, syy = 8, so slope 2, intercept 1 and qof 2 * 4 / 8 = 1.
std::optional<TLinearFit::TResult> TLinearFit::Compute() const {
  const std::size_t n = m_x.size();
  if (n < 2) return std::nullopt;
  double sumX = 0, sumY = 0;
  for (std::size_t i = 0; i < n; ++i) sumX += m_x[i], sumY += m_y[i];
  const double meanX = sumX / static_cast<double>(n);
  const double meanY = sumY / static_cast<double>(n);
  double sxx = 0, syy = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = m_x[i] - meanX, dy = m_y[i] - meanY;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  TResult r;
  // Equal x values give a zero-filled result rather than an empty one, so the caller still gets
  // statistics.
  if (sxx == 0) return r;
  r.slope = sxy / sxx;
  r.intercept = meanY - r.slope * meanX;
  // slope * sxy / syy equals sxy² / (sxx * syy), the square of the correlation coefficient.
  r.qof = syy == 0 ? 1.0 : r.slope * sxy / syy;
  return r;
}

std::optional<TEfcStatistics> ComputeEfcStatistics(const base::TLineSeries& efc, double axisMin, double axisMax) {
  TEfcStatistics s;
  s.min = std::numeric_limits<double>::infinity();
  s.max = -std::numeric_limits<double>::infinity();
  TLinearFit fit;
  for (const base::TSeriesPoint& p : efc) {
    // The negated test also skips a NaN x, because both comparisons are false for it; points on
    // the interval ends are excluded.
    if (!(p.x > axisMin && p.x < axisMax)) continue;
    if (p.y < s.min) s.min = p.y;
    if (p.y > s.max) s.max = p.y;
    fit.Add(p.x, p.y);
  }
  const auto result = fit.Compute();
  if (!result) return std::nullopt;
  s.fit = *result;
  // The series cannot be empty here, because at least two points qualified.
  s.xFirst = efc.First().x;
  s.xLast = efc.Last().x;
  return s;
}

std::vector<std::string> FormatEfcStatistics(const TEfcStatistics& stats, double mantissa, int exponent,
                                             char decimalSeparator) {
  // With the default scale of mantissa 1 and exponent -12, this gives 1e-12.
  const double scale = mantissa * std::pow(10.0, exponent);
  auto sci = [&](double v) { return base::FormatScientific4(v, decimalSeparator); };
  return {sci(stats.min),
          sci(stats.max),
          sci(stats.min * scale),
          sci(stats.max * scale),
          sci(stats.fit.slope),
          sci(stats.fit.slope * scale),
          base::FormatGeneral(stats.fit.qof, 15, decimalSeparator)};
}

}  // namespace kavrel::displays
