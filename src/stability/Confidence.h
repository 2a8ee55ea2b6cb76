#pragma once
// Confidence intervals of the deviations: the noise type at each averaging time by the lag-1
// autocorrelation method (Riley and Greenhall), the equivalent degrees of freedom of each estimator
// (Greenhall's algorithm for the Allan and Hadamard families, the published empirical formulas for
// the total and Theo1 deviations, as collected in NIST SP 1065) and chi-squared limits.
//
// Noise types are the exponents alpha of the power-law spectrum of fractional frequency,
// S_y(f) ~ f^alpha: 2 white PM, 1 flicker PM, 0 white FM, -1 flicker FM, -2 random-walk FM, -3 flicker
// walk FM, -4 random run FM.
//
// Threads: pure functions, reentrant.

#include <optional>

#include "stability/Estimators.h"

namespace kavrel::stability {

// 1 sigma of a normal distribution: erf(1 / sqrt 2).
constexpr double kOneSigmaConfidence = 0.68268949213708585;

struct TNoiseId {
  int alpha = 0;        // nearest whole exponent, within the range the caller allows
  double rho = 0;       // the lag-1 figure delta = r1 / (1 + r1) of the last differenced series
  int differences = 0;  // how often the series was differenced
};

// The noise at averaging factor m from the phase samples x_1 ... x_M, taken every m-th sample, with
// their best-fitting quadratic removed, then differenced until the lag-1 figure drops below 0.25 or
// dmax differences were taken. Needs at least 30 decimated samples; nothing otherwise.
std::optional<TNoiseId> IdentifyNoise(const PhaseRecord& record, int m, int dmax);

// Greenhall's equivalent degrees of freedom for variances built from d-th differences of phase
// (d = 2 Allan, 3 Hadamard) at factor m over N phase samples; overlapping (stride tau0) or not
// (stride tau), modified (averaged phase) or not. Requires alpha + 2d > 1; NaN otherwise.
double GreenhallEdf(int alpha, int d, int m, int N, bool overlapping, bool modified);

// Total deviation: b N / m - c for white, flicker and random-walk FM; the overlapping Allan figure for
// PM noise, where the two estimators behave alike.
double TotalDevEdf(int alpha, int m, int N);

// Theo1 at the even factor m over N phase samples (Howe and Tasset's formulas, r = 0.75 m), for
// alpha = 2 ... -2.
double Theo1Edf(int alpha, int m, int N);

// The p-quantile of the chi-squared distribution with edf degrees of freedom (edf > 0, 0 < p < 1).
double ChiSquaredQuantile(double p, double edf);

struct TInterval {
  double lo = 0, hi = 0;
};

// Limits of a deviation with the given degrees of freedom: sqrt(edf sigma^2 / chi2(1 - q)) and
// sqrt(edf sigma^2 / chi2(q)), q = (1 - confidence) / 2. Nothing for edf that is not a positive number.
std::optional<TInterval> DeviationInterval(double deviation, double edf, double confidence = kOneSigmaConfidence);

// The largest difference count the noise identification may use for a measure (2, Hadamard 3).
int MaxDifferences(TStabilityMeasure measure);

// Walks one measure's progression and supplies the interval of each point. Where the decimated record
// is too short for the identification (fewer than 30 samples), the noise type of the previous
// averaging time is kept; before any was identified there is no interval.
class TIntervalTracker {
 public:
  TIntervalTracker(const PhaseRecord& record, TStabilityMeasure measure, double confidence = kOneSigmaConfidence)
      : m_record(record), m_measure(measure), m_confidence(confidence) {}

  // The interval of `deviation` at factor m (Theo1: the even factor, not 0.75 m). Nothing for TIE rms
  // and MTIE, for which no interval is defined (TDEV takes MDEV's). terms: the terms the estimate was
  // taken over on a record with holes (the degrees of freedom are those of a contiguous record giving
  // as many terms); -1 for a contiguous record.
  std::optional<TInterval> Interval(int m, double deviation, long terms = -1);
  // The noise type used for the last interval.
  std::optional<int> LastAlpha() const { return m_alpha; }
  // Its degrees of freedom.
  double LastEdf() const { return m_edf; }

 private:
  const PhaseRecord& m_record;
  TStabilityMeasure m_measure;
  double m_confidence;
  std::optional<int> m_alpha;
  double m_edf = 0;
};

}  // namespace kavrel::stability
