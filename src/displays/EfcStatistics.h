#pragma once
// Window-free part of the EFC statistics: range and least-squares line of the EFC values that the
// main chart shows, and the texts of the seven result fields.

#include <optional>
#include <string>
#include <vector>

#include "base/LineSeries.h"

namespace kavrel::displays {

// Least-squares straight line y = k x + d. The sums are formed from deviations from the means, so
// date-time x values of tens of thousands of days keep full precision.
class TLinearFit {
 public:
  void Reset() { m_x.clear(), m_y.clear(); }
  void Add(double x, double y) { m_x.push_back(x), m_y.push_back(y); }
  std::size_t Count() const { return m_x.size(); }

  struct TResult {
    double slope = 0;      // k
    double intercept = 0;  // d, at x = 0
    double qof = 0;        // r: coefficient of determination, 1 for collinear points
  };
  // Fails (empty) with fewer than two points. All x equal gives k = d = r = 0; all y equal r = 1.
  std::optional<TResult> Compute() const;

 private:
  std::vector<double> m_x, m_y;
};

struct TEfcStatistics {
  double min = 0;
  double max = 0;
  TLinearFit::TResult fit;
  // Ends of the fit line: the first and the last point of the whole series.
  double xFirst = 0;
  double xLast = 0;
  double FitAt(double x) const { return fit.slope * x + fit.intercept; }
};

// Uses the points whose x lies strictly inside (axisMin, axisMax), null points included (they keep
// their values). Empty when fewer than two points qualify.
std::optional<TEfcStatistics> ComputeEfcStatistics(const base::TLineSeries& efc, double axisMin, double axisMax);

// Texts of Edit1 .. Edit7: min, max, both scaled by mantissa x 10^exponent, slope per day, slope
// scaled, QOF. Scientific with four significant digits, QOF in the general format.
std::vector<std::string> FormatEfcStatistics(const TEfcStatistics& stats, double mantissa, int exponent,
                                             char decimalSeparator);

}  // namespace kavrel::displays
