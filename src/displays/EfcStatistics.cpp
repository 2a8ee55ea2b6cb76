#include "displays/EfcStatistics.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace kavrel::displays {

std::string FormatScientific4(double value, char decimalSeparator) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3E", value);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = decimalSeparator;
  return s;
}

std::string FormatGeneral15(double value, char decimalSeparator) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  // The exponent, where there is one, without leading zeros ("1E-5", not "1E-05").
  if (auto e = s.find('E'); e != std::string::npos) {
    std::size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
    if (s[e + 1] == '+') s.erase(e + 1, 1);
  }
  for (char& c : s)
    if (c == '.') c = decimalSeparator;
  return s;
}

std::optional<LinearFit::Result> LinearFit::Compute() const {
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
  Result r;
  if (sxx == 0) return r;
  r.slope = sxy / sxx;
  r.intercept = meanY - r.slope * meanX;
  r.qof = syy == 0 ? 1.0 : r.slope * sxy / syy;
  return r;
}

std::optional<EfcStatistics> ComputeEfcStatistics(const base::LineSeries& efc, double axisMin, double axisMax) {
  EfcStatistics s;
  s.min = std::numeric_limits<double>::infinity();
  s.max = -std::numeric_limits<double>::infinity();
  LinearFit fit;
  for (const base::SeriesPoint& p : efc) {
    if (!(p.x > axisMin && p.x < axisMax)) continue;
    if (p.y < s.min) s.min = p.y;
    if (p.y > s.max) s.max = p.y;
    fit.Add(p.x, p.y);
  }
  const auto result = fit.Compute();
  if (!result) return std::nullopt;
  s.fit = *result;
  s.xFirst = efc.First().x;
  s.xLast = efc.Last().x;
  return s;
}

std::vector<std::string> FormatEfcStatistics(const EfcStatistics& stats, double mantissa, int exponent,
                                             char decimalSeparator) {
  const double scale = mantissa * std::pow(10.0, exponent);
  auto sci = [&](double v) { return FormatScientific4(v, decimalSeparator); };
  return {sci(stats.min),
          sci(stats.max),
          sci(stats.min * scale),
          sci(stats.max * scale),
          sci(stats.fit.slope),
          sci(stats.fit.slope * scale),
          FormatGeneral15(stats.fit.qof, decimalSeparator)};
}

}  // namespace kavrel::displays
