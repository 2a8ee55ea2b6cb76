#pragma once
// The least-squares quadratic of a run of readings against their index, and the run less it: the
// noise identification takes it out before its lag-1 figure, Theo1 before its correlation sums.
// One piece of code for both, so that the two agree to the last bit.

#include <cstddef>

namespace kavrel::stability {

// The fit on the basis 1, u, u^2 - mean(u^2) of the centred, scaled index u = (k - Centre) / Scale,
// which is orthogonal on the symmetric grid k = 0 ... n - 1 (u is computed as (k - Centre) * InvScale).
struct TQuadraticFit {
  long double Centre = 0, Scale = 1, InvScale = 1, Mu2 = 0;
  long double B0 = 0, B1 = 0, B2 = 0;

  // The fitted value at index k.
  long double At(std::size_t k) const {
    const long double u = (k - Centre) * InvScale;
    return B0 + B1 * u + B2 * (u * u - Mu2);
  }
  // The quadratic's coefficient of k^2.
  double Curvature() const { return double(B2 * InvScale * InvScale); }
};

// The fit to x[0] ... x[n - 1] (n > 0).
TQuadraticFit FitQuadratic(const double* x, std::size_t n);

// out[k] = x[k] less the fit at k, for k = 0 ... n - 1 (out may be x); returns the fit.
TQuadraticFit RemoveQuadratic(const double* x, std::size_t n, double* out);

}  // namespace kavrel::stability
