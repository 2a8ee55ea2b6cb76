#include "stability/Detrend.h"

namespace kavrel::stability {

TQuadraticFit FitQuadratic(const double* x, std::size_t n) {
  TQuadraticFit fit;
  fit.Centre = (n - 1) / 2.0L;
  fit.Scale = n / 2.0L;
  fit.InvScale = 1 / fit.Scale;  // a product per sample instead of an extended-precision quotient
  // The index's moments on the symmetric grid in closed form: sum (k - Centre)^2 = n (n^2 - 1) / 12 and
  // sum (k - Centre)^4 = n (n^2 - 1) (3 n^2 - 7) / 240; only the sums with the readings take a pass.
  const long double nn = (long double)n * n, s4 = fit.InvScale * fit.InvScale * fit.InvScale * fit.InvScale;
  const long double n1 = n * (nn - 1) / 12 * fit.InvScale * fit.InvScale;
  fit.Mu2 = n1 / n;
  const long double n2 = n * (nn - 1) * (3 * nn - 7) / 240 * s4 - n * fit.Mu2 * fit.Mu2;
  long double s0 = 0, s1 = 0, s2 = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const long double u = (k - fit.Centre) * fit.InvScale, q = u * u - fit.Mu2;
    s0 += x[k];
    s1 += x[k] * u;
    s2 += x[k] * q;
  }
  fit.B0 = s0 / n;
  fit.B1 = n1 > 0 ? s1 / n1 : 0;
  fit.B2 = n2 > 0 ? s2 / n2 : 0;
  return fit;
}

TQuadraticFit RemoveQuadratic(const double* x, std::size_t n, double* out) {
  const TQuadraticFit fit = FitQuadratic(x, n);
  for (std::size_t k = 0; k < n; ++k) out[k] = double(x[k] - fit.At(k));
  return fit;
}

}  // namespace kavrel::stability
