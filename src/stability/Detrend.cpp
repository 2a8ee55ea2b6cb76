#include "stability/Detrend.h"

namespace kavrel::stability {

TQuadraticFit FitQuadratic(const double* x, std::size_t n) {
  TQuadraticFit fit;
  fit.Centre = (n - 1) / 2.0L;
  fit.Scale = n / 2.0L;
  fit.InvScale = 1 / fit.Scale;  // a product per sample instead of an extended-precision quotient
  long double mu2 = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const long double u = (k - fit.Centre) * fit.InvScale;
    mu2 += u * u;
  }
  fit.Mu2 = mu2 / n;
  long double s0 = 0, s1 = 0, s2 = 0, n1 = 0, n2 = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const long double u = (k - fit.Centre) * fit.InvScale, q = u * u - fit.Mu2;
    s0 += x[k];
    s1 += x[k] * u;
    s2 += x[k] * q;
    n1 += u * u;
    n2 += q * q;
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
