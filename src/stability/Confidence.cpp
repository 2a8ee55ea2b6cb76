#include "stability/Confidence.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <limits>
#include <vector>

#include "stability/Detrend.h"

namespace kavrel::stability {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Lag-1 autocorrelation of a series about its mean.
double Lag1(const std::vector<double>& x) {
  long double mean = 0;
  for (double v : x) mean += v;
  mean /= x.size();
  long double num = 0, den = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    const long double a = x[k] - mean;
    den += a * a;
    if (k + 1 < x.size()) num += a * (x[k + 1] - mean);
  }
  return den > 0 ? double(num / den) : kNaN;
}

// ---- Greenhall's edf: the generalised autocovariance of the estimator's filter ----

// sw(t) for the power-law exponent alpha (his eq. 7).
double Sw(double t, int alpha) {
  const double a = std::abs(t);
  switch (alpha) {
    case 2:
      return -a;
    case 1:
      return t == 0 ? 0 : t * t * std::log(a);
    case 0:
      return a * a * a;
    case -1:
      return t == 0 ? 0 : std::pow(t, 4) * std::log(a);
    case -2:
      return std::pow(a, 5);
    case -3:
      return t == 0 ? 0 : std::pow(t, 6) * std::log(a);
    case -4:
      return std::pow(a, 7);
    default:
      return kNaN;
  }
}

// sx(t): the phase averaged over 1 / F of the interval (F infinite: no averaging).
double Sx(double t, double F, int alpha) {
  if (std::isinf(F)) return Sw(t, alpha + 2);
  return F * F * (2 * Sw(t, alpha) - Sw(t - 1 / F, alpha) - Sw(t + 1 / F, alpha));
}

// sz(t): d-th difference, binomial weights with alternating signs.
double Sz(double t, double F, int alpha, int d) {
  static const double kBinomial[4][7] = {{}, {2, -1, 0, 0}, {6, -4, 1, 0}, {20, -15, 6, -1}};
  double s = kBinomial[d][0] * Sx(t, F, alpha);
  for (int k = 1; k <= d; ++k) s += kBinomial[d][k] * (Sx(t - k, F, alpha) + Sx(t + k, F, alpha));
  return s;
}

// The basic sum (his eq. 10).
double BasicSum(double J, double M, double S, double F, int alpha, int d) {
  const double z0 = Sz(0, F, alpha, d);
  const double zJ = Sz(J / S, F, alpha, d);
  double sum = z0 * z0 + (1 - J / M) * zJ * zJ;
  for (int j = 1; j < int(J); ++j) {
    const double z = Sz(j / S, F, alpha, d);
    sum += 2 * (1 - j / M) * z * z;
  }
  return sum;
}

struct TCoefficients {
  double a0, a1;
};
constexpr TCoefficients kMissing{kNaN, kNaN};

// Asymptotic coefficients of 1 / edf = (a0 - a1 / r) / r, rows alpha = 2 ... -4, columns d = 1, 2, 3.
// Modified variances (his table 1).
constexpr TCoefficients kModified[7][3] = {
    {{2.0 / 3, 1.0 / 3}, {7.0 / 9, 1.0 / 2}, {22.0 / 25, 2.0 / 3}},
    {{0.840, 0.345}, {0.997, 0.616}, {1.141, 0.843}},
    {{1.079, 0.368}, {1.033, 0.607}, {1.184, 0.848}},
    {kMissing, {1.048, 0.534}, {1.180, 0.816}},
    {kMissing, {1.302, 0.535}, {1.175, 0.777}},
    {kMissing, kMissing, {1.194, 0.703}},
    {kMissing, kMissing, {1.489, 0.702}},
};
// Unmodified variances (his table 2).
constexpr TCoefficients kUnmodified[7][3] = {
    {{3.0 / 2, 1.0 / 2}, {35.0 / 18, 1}, {231.0 / 100, 3.0 / 2}},
    {{78.6, 25.2}, {790, 410}, {9950, 6520}},
    {{2.0 / 3, 1.0 / 6}, {2.0 / 3, 1.0 / 3}, {7.0 / 9, 1.0 / 2}},
    {kMissing, {0.852, 0.375}, {0.997, 0.617}},
    {kMissing, {1.079, 0.368}, {1.033, 0.607}},
    {kMissing, kMissing, {1.053, 0.553}},
    {kMissing, kMissing, {1.302, 0.535}},
};
// Flicker PM, unmodified: the log m dependence b0 + b1 ln m (his table 3).
constexpr TCoefficients kFlickerPm[3] = {{6.0, 4.0}, {15.23, 12.0}, {47.8, 40.0}};

double Binomial(int n, int k) {
  double r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

}  // namespace

std::optional<TNoiseId> IdentifyNoise(const PhaseRecord& record, int m, int dmax) {
  if (m < 1 || record.M < 1) return std::nullopt;
  std::vector<double> x;
  if (record.Contiguous()) {
    for (long k = 1; k <= record.M; k += m) x.push_back(record.X()[k]);
  } else {
    // A record with holes: the longest segment, every m-th slot that holds a reading (a decimated
    // slot that is a hole is passed over; the identification needs only the lag-1 figure).
    const TSlotRun* longest = nullptr;
    for (const TSlotRun& seg : record.segments)
      if (!longest || seg.Length() > longest->Length()) longest = &seg;
    if (longest)
      for (long k = longest->first; k <= longest->last; k += m)
        if (record.Holds(int(k))) x.push_back(record.X()[k]);
  }
  if (x.size() < 30) return std::nullopt;
  RemoveQuadratic(x.data(), x.size(), x.data());
  for (int d = 0;; ++d) {
    const double r1 = Lag1(x);
    if (!std::isfinite(r1)) return std::nullopt;
    const double rho = r1 / (1 + r1);
    if (rho < 0.25 || d >= dmax) {
      // Phase data: alpha = 2 - 2 (rho + d), rounded to the nearest exponent.
      int alpha = 2 - int(std::lround(2 * rho)) - 2 * d;
      alpha = std::max(std::min(alpha, 2), 2 - 2 * dmax);
      return TNoiseId{alpha, rho, d};
    }
    for (std::size_t k = 0; k + 1 < x.size(); ++k) x[k] = x[k + 1] - x[k];
    x.pop_back();
  }
}

double GreenhallEdf(int alpha, int d, int m, int N, bool overlapping, bool modified) {
  if (d < 1 || d > 3 || alpha > 2 || alpha < -4 || alpha + 2 * d <= 1 || m < 1) return kNaN;
  const double F = modified ? 1.0 : double(m);       // filter factor
  const double S = overlapping ? double(m) : 1.0;    // stride factor
  const double L = m / F + double(m) * d;            // filter length in samples
  const double M = 1 + std::floor(S * (N - L) / m);  // number of terms
  if (M < 1) return kNaN;
  const double J = std::min(M, (d + 1) * S);
  constexpr double kJmax = 100;
  const double r = M / S;
  const int row = 2 - alpha, col = d - 1;
  auto exact = [&](double F1) {
    const double z0 = Sz(0, F1, alpha, d);
    return M * z0 * z0 / BasicSum(J, M, S, F1, alpha, d);
  };
  // Beyond J max, with few terms per stride: the sum over a shortened, rescaled lattice.
  auto rescaled = [&](double F1, double z0Norm) {
    const double mPrime = kJmax / r;
    return z0Norm * kJmax / BasicSum(kJmax, kJmax, mPrime, F1, alpha, d);
  };
  if (modified) {
    if (J <= kJmax) return exact(1);
    if (r > d + 1) {
      const auto c = kModified[row][col];
      return 1 / ((c.a0 - c.a1 / r) / r);
    }
    const double z0 = Sz(0, 1, alpha, d);
    return rescaled(1, z0 * z0);
  }
  if (alpha <= 0) {
    if (J <= kJmax) return exact(m * (d + 1) <= kJmax ? double(m) : kInfinite);
    if (r > d + 1) {
      const auto c = kUnmodified[row][col];
      return 1 / ((c.a0 - c.a1 / r) / r);
    }
    const double z0 = Sz(0, kInfinite, alpha, d);
    return rescaled(kInfinite, z0 * z0);
  }
  if (alpha == 1) {
    if (J <= kJmax) return exact(m);
    const auto b = kFlickerPm[col];
    const double scale = b.a0 + b.a1 * std::log(double(m));
    if (r > d + 1) {
      const auto c = kUnmodified[row][col];
      return 1 / ((c.a0 - c.a1 / r) / (scale * scale * r));
    }
    const double mPrime = kJmax / r;
    return scale * scale * kJmax / BasicSum(kJmax, kJmax, mPrime, mPrime, alpha, d);
  }
  // White PM, unmodified: a closed form once there are more than d strides of terms.
  if (std::ceil(r) <= d) return exact(m);
  const double a0 = Binomial(4 * d, 2 * d) / (Binomial(2 * d, d) * Binomial(2 * d, d));
  const double a1 = d / 2.0;
  return 1 / ((a0 - a1 / r) / M);
}

double TotalDevEdf(int alpha, int m, int N) {
  switch (alpha) {
    case 0:
      return 1.50 * N / m;
    case -1:
      return 1.17 * N / m - 0.22;
    case -2:
      return 0.93 * N / m - 0.36;
    case 1:
    case 2:
      return GreenhallEdf(alpha, 2, m, N, true, false);
    default:
      return kNaN;
  }
}

double Theo1Edf(int alpha, int m, int N) {
  const double r = 0.75 * m, n = N;
  switch (alpha) {
    case 2:
      return 0.86 * (n + 1) * (n - 4 * r / 3) / (n - r) * (r / (r + 1.14));
    case 1:
      return (4.798 * n * n - 6.374 * n * r + 12.387 * r) / (std::sqrt(r + 36.6) * (n - r)) * (r / (r + 0.3));
    case 0: {
      const double r15 = std::pow(r, 1.5);
      return ((4.1 * n + 0.8) / r - (3.1 * n + 6.5) / n) * (r15 / (r15 + 5.2));
    }
    case -1:
      return (2 * n * n - 1.3 * n * r - 3.5 * r) / (n * r) * (r * r * r / (r * r * r + 2.3));
    case -2: {
      const double a = 4.4 * n - 1;
      return (4.4 * n - 2) / (2.9 * r) * ((a * a - 8.6 * r * a + 11.4 * r * r) / ((4.4 * n - 3) * (4.4 * n - 3)));
    }
    default:
      return kNaN;
  }
}

double ChiSquaredQuantile(double p, double edf) {
  if (!(edf > 0) || !std::isfinite(edf) || !(p > 0 && p < 1)) return kNaN;
  try {
    return boost::math::quantile(boost::math::chi_squared_distribution<double>(edf), p);
  } catch (...) {
    return kNaN;
  }
}

std::optional<TInterval> DeviationInterval(double deviation, double edf, double confidence) {
  if (!(deviation > 0) || !std::isfinite(deviation) || !(edf > 0) || !std::isfinite(edf)) return std::nullopt;
  const double q = (1 - confidence) / 2;
  const double low = ChiSquaredQuantile(q, edf), high = ChiSquaredQuantile(1 - q, edf);
  if (!(low > 0) || !(high > 0)) return std::nullopt;
  const double variance = deviation * deviation;
  return TInterval{std::sqrt(edf * variance / high), std::sqrt(edf * variance / low)};
}

int MaxDifferences(TStabilityMeasure measure) {
  return measure == TStabilityMeasure::smHdev || measure == TStabilityMeasure::smOhdev ? 3 : 2;
}

namespace {

// The number of phase samples a contiguous record would need to give `terms` terms at factor m: the
// length the degrees of freedom of a record with holes are computed for.
int EquivalentSamples(TStabilityMeasure measure, int m, long terms) {
  using enum TStabilityMeasure;
  long n = 0;
  switch (measure) {
    case smAdev:
      n = (terms + 1) * long(m) + 1;
      break;
    case smHdev:
      n = (terms + 2) * long(m) + 1;
      break;
    case smOadev:
      n = terms + 2L * m;
      break;
    case smOhdev:
      n = terms + 3L * m;
      break;
    case smMdev:
    case smTdev:
      n = terms + 3L * m - 1;
      break;
    case smTotdev:
      n = terms + 2;
      break;
    case smTheo1:
      n = terms + m;
      break;
    default:
      break;
  }
  return int(std::min<long>(n, std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<TInterval> TIntervalTracker::Interval(int m, double deviation, long terms) {
  using enum TStabilityMeasure;
  if (m_measure == smTieRms || m_measure == smMtie) return std::nullopt;
  if (terms == 0) return std::nullopt;
  const int idFactor = m_measure == smTheo1 ? std::max(1, int(std::lround(0.75 * m))) : m;
  if (const auto id = IdentifyNoise(m_record, idFactor, MaxDifferences(m_measure))) m_alpha = id->alpha;
  if (!m_alpha) return std::nullopt;
  const int N = terms < 0 ? m_record.M : EquivalentSamples(m_measure, m, terms);
  switch (m_measure) {
    case smAdev:
      m_edf = GreenhallEdf(*m_alpha, 2, m, N, false, false);
      break;
    case smOadev:
      m_edf = GreenhallEdf(*m_alpha, 2, m, N, true, false);
      break;
    case smMdev:
    case smTdev:  // tau MDEV / sqrt(3): the same degrees of freedom
      m_edf = GreenhallEdf(*m_alpha, 2, m, N, true, true);
      break;
    case smHdev:
      m_edf = GreenhallEdf(*m_alpha, 3, m, N, false, false);
      break;
    case smOhdev:
      m_edf = GreenhallEdf(*m_alpha, 3, m, N, true, false);
      break;
    case smTotdev:
      m_edf = TotalDevEdf(*m_alpha, m, N);
      break;
    case smTheo1:
      m_edf = Theo1Edf(*m_alpha, m, N);
      break;
    default:
      return std::nullopt;
  }
  return DeviationInterval(deviation, m_edf, m_confidence);
}

}  // namespace kavrel::stability
