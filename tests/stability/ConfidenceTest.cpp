// Confidence intervals: chi-squared quantiles against printed tables, Greenhall's degrees of freedom
// against closed forms and the published simple formulas, the noise identification on simulated
// power-law noise, and the degrees of freedom of several estimators against Monte Carlo runs.
#include "stability/Confidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "stability/Theo1.h"

namespace kavrel::stability {
namespace {

using enum TStabilityMeasure;

// Chi-squared quantiles as printed in statistical tables (three decimals), and two exact ones:
// with 2 degrees of freedom the quantile is -2 ln(1 - p).
TEST(ChiSquared, QuantilesMatchPrintedTables) {
  struct TCase {
    double p, edf, value, tolerance;
  };
  const TCase cases[] = {
      {0.975, 10, 20.483, 5e-4},
      {0.025, 10, 3.247, 5e-4},
      {0.95, 1, 3.841, 5e-4},
      {0.05, 20, 10.851, 5e-4},
      {0.99, 5, 15.086, 5e-4},
      {0.90, 30, 40.256, 5e-4},
      {0.01, 100, 70.065, 5e-4},
      {0.5, 2, 2 * std::log(2.0), 1e-12},
      {0.158655, 2, -2 * std::log(1 - 0.158655), 1e-12},
  };
  for (const auto& c : cases) EXPECT_NEAR(ChiSquaredQuantile(c.p, c.edf), c.value, c.tolerance) << c.p << " " << c.edf;
  EXPECT_TRUE(std::isnan(ChiSquaredQuantile(0.5, 0)));
  EXPECT_TRUE(std::isnan(ChiSquaredQuantile(1.0, 5)));
}

TEST(ChiSquared, OneSigmaLimitsOfADeviation) {
  // edf = 2: var * 2 / chi2(p) with chi2(p) = -2 ln(1 - p), p = 0.158655 and 0.841345.
  const auto ci = DeviationInterval(1e-11, 2);
  ASSERT_TRUE(ci);
  const double q = (1 - kOneSigmaConfidence) / 2;
  EXPECT_NEAR(ci->lo, 1e-11 * std::sqrt(2 / (-2 * std::log(q))), 1e-22);
  EXPECT_NEAR(ci->hi, 1e-11 * std::sqrt(2 / (-2 * std::log(1 - q))), 1e-22);
  // Many degrees of freedom: close to +/- 1 / sqrt(2 edf) around the value.
  const auto wide = DeviationInterval(1.0, 20000);
  ASSERT_TRUE(wide);
  EXPECT_NEAR(wide->lo, 1 - 1 / std::sqrt(2 * 20000.0), 2e-4);
  EXPECT_NEAR(wide->hi, 1 + 1 / std::sqrt(2 * 20000.0), 2e-4);
  EXPECT_FALSE(DeviationInterval(0, 10));
  EXPECT_FALSE(DeviationInterval(1e-11, std::nan("")));
}

// Non-overlapping Allan variance of white FM: consecutive terms correlate with -1/2 and no further, so
// edf = M^2 / (M + (M - 1) / 2) for M terms (Greenhall's variant without phase averaging, m > 33).
TEST(GreenhallEdf, ClosedFormForWhiteFmAllan) {
  for (int m : {50, 64, 200}) {
    const int N = 1001;
    const double M = 1 + std::floor((N - 1.0 - 2 * m) / m);
    EXPECT_NEAR(GreenhallEdf(0, 2, m, N, false, false), 2 * M * M / (3 * M - 1), 1e-9) << m;
  }
}

// White PM, unmodified: his closed form a0 = C(4d, 2d) / C(2d, d)^2, a1 = d / 2.
TEST(GreenhallEdf, WhitePmClosedForm) {
  const int N = 10001, m = 10;
  const double M = N - 2.0 * m;  // overlapping Allan: M = N - 2m terms
  const double r = M / m;
  EXPECT_NEAR(GreenhallEdf(2, 2, m, N, true, false), 1 / ((35.0 / 18 - 1 / r) / M), 1e-9);
}

// The published simple formulas for the overlapping Allan deviation (NIST SP 1065, table 5: white
// PM, white FM, random-walk FM) agree with Greenhall's figures to within 15 % (they are approximations; his model also
// averages the phase over tau0).
TEST(GreenhallEdf, AgreesWithThePublishedSimpleFormulas) {
  const double N = 1001;
  for (double m : {2.0, 10.0, 50.0, 100.0}) {
    const double whitePm = (N + 1) * (N - 2 * m) / (2 * (N - m));
    const double whiteFm = (3 * (N - 1) / (2 * m) - 2 * (N - 2) / N) * (4 * m * m / (4 * m * m + 5));
    const double rwFm = (N - 2) / (m * (N - 3) * (N - 3)) * ((N - 1) * (N - 1) - 3 * m * (N - 1) + 4 * m * m);
    EXPECT_NEAR(GreenhallEdf(2, 2, int(m), int(N), true, false) / whitePm, 1, 0.15) << "white PM m=" << m;
    EXPECT_NEAR(GreenhallEdf(0, 2, int(m), int(N), true, false) / whiteFm, 1, 0.15) << "white FM m=" << m;
    EXPECT_NEAR(GreenhallEdf(-2, 2, int(m), int(N), true, false) / rwFm, 1, 0.15) << "RW FM m=" << m;
  }
}

// Where his algorithm switches from the exact sum to the asymptotic tables (J > 100), both agree:
// a check of the transcribed table entries against the sum they approximate.
TEST(GreenhallEdf, TablesContinueTheExactSum) {
  for (int alpha : {2, 1, 0, -1, -2}) {
    for (bool modified : {false, true}) {
      const int d = 2;
      // m = 33 still uses the sum (3 m <= 100), m = 34 the tables.
      const double below = GreenhallEdf(alpha, d, 33, 100000, true, modified);
      const double above = GreenhallEdf(alpha, d, 34, 100000, true, modified);
      EXPECT_GT(below, 0);
      EXPECT_NEAR(above / below, 33.0 / 34.0, 0.05) << "alpha=" << alpha << " modified=" << modified;
    }
  }
  for (int alpha : {0, -1, -2, -3, -4}) {
    const double below = GreenhallEdf(alpha, 3, 25, 100000, true, false);
    const double above = GreenhallEdf(alpha, 3, 26, 100000, true, false);
    EXPECT_NEAR(above / below, 25.0 / 26.0, 0.05) << "Hadamard alpha=" << alpha;
  }
  EXPECT_TRUE(std::isnan(GreenhallEdf(-3, 2, 10, 1000, true, false)));  // Allan cannot take alpha = -3
}

// ---- Simulated power-law noise ----

std::vector<double> Integrate(const std::vector<double>& y) {
  std::vector<double> x{0};
  for (double v : y) x.push_back(x.back() + v);
  return x;
}

std::vector<double> White(int n, std::mt19937_64& rng) {
  std::normal_distribution<double> unit(0, 1e-9);
  std::vector<double> x(n);
  for (double& v : x) v = unit(rng);
  return x;
}

// Phase samples for alpha = 2 (white PM), 0 (white FM), -2 (random-walk FM), -4 (random run FM).
std::vector<double> PowerLaw(int alpha, int n, std::mt19937_64& rng) {
  std::vector<double> x = White(n, rng);
  for (int k = 2; k > alpha; k -= 2) x = Integrate(x);
  x.resize(n);
  return x;
}

TEST(NoiseId, IdentifiesIntegerPowerLaws) {
  std::mt19937_64 rng(99);
  for (int alpha : {2, 0, -2, -4}) {
    const PhaseRecord r = PhaseRecordFromSamples(PowerLaw(alpha, 20000, rng));
    for (int m : {1, 10, 100}) {
      const auto id = IdentifyNoise(r, m, 3);
      ASSERT_TRUE(id) << alpha << " " << m;
      EXPECT_EQ(id->alpha, alpha) << "m=" << m << " rho=" << id->rho << " d=" << id->differences;
    }
  }
  // Too few decimated samples: no identification.
  const PhaseRecord shortRecord = PhaseRecordFromSamples(PowerLaw(0, 300, rng));
  EXPECT_TRUE(IdentifyNoise(shortRecord, 10, 2));
  EXPECT_FALSE(IdentifyNoise(shortRecord, 11, 2));
  // The Allan family stops at two differences: random run FM is reported as -2 there.
  const PhaseRecord run = PhaseRecordFromSamples(PowerLaw(-4, 5000, rng));
  EXPECT_EQ(IdentifyNoise(run, 1, 2)->alpha, -2);
}

// The degrees of freedom describe the spread of the variance estimate: over many independent records,
// 2 mean^2 / var of the estimated variance. Checked for several estimators on white and random-walk FM.
TEST(EdfMonteCarlo, SpreadOfTheEstimatesMatchesTheDegreesOfFreedom) {
  struct TCase {
    TStabilityMeasure measure;
    int alpha, m;
  };
  const TCase cases[] = {
      {smAdev, 0, 10},   {smOadev, 0, 10},   {smOadev, -2, 10}, {smMdev, 0, 8},    {smHdev, 0, 10},  {smOhdev, -2, 10},
      {smTotdev, 0, 20}, {smTotdev, -2, 20}, {smTheo1, 0, 40},  {smTheo1, -2, 40}, {smTheo1, 2, 40}, {smOadev, 2, 10},
  };
  constexpr int kRecords = 400, kSamples = 1000;
  std::mt19937_64 rng(7);
  for (const auto& c : cases) {
    double sum = 0, sum2 = 0, edf = 0;
    for (int k = 0; k < kRecords; ++k) {
      const PhaseRecord r = PhaseRecordFromSamples(PowerLaw(c.alpha, kSamples, rng));
      const double dev = EvaluateMeasure(r, c.measure, c.m, 10.0 * c.m);
      sum += dev * dev;
      sum2 += dev * dev * dev * dev;
      if (k == 0) {
        switch (c.measure) {
          case smAdev:
            edf = GreenhallEdf(c.alpha, 2, c.m, r.M, false, false);
            break;
          case smOadev:
            edf = GreenhallEdf(c.alpha, 2, c.m, r.M, true, false);
            break;
          case smMdev:
            edf = GreenhallEdf(c.alpha, 2, c.m, r.M, true, true);
            break;
          case smHdev:
            edf = GreenhallEdf(c.alpha, 3, c.m, r.M, false, false);
            break;
          case smOhdev:
            edf = GreenhallEdf(c.alpha, 3, c.m, r.M, true, false);
            break;
          case smTotdev:
            edf = TotalDevEdf(c.alpha, c.m, r.M);
            break;
          default:
            edf = Theo1Edf(c.alpha, c.m, r.M);
        }
      }
    }
    const double mean = sum / kRecords, var = sum2 / kRecords - mean * mean;
    const double empirical = 2 * mean * mean / var;
    // 400 records leave about 10 % of sampling error in the empirical figure.
    EXPECT_NEAR(empirical / edf, 1.0, 0.3) << MeasureSettings(c.measure).shortName << " alpha=" << c.alpha
                                           << " m=" << c.m << ": empirical " << empirical << ", formula " << edf;
  }
}

// The tracker keeps the last identified noise type where the decimated record is too short.
TEST(IntervalTracker, CarriesTheNoiseTypeToLongTaus) {
  std::mt19937_64 rng(5);
  const PhaseRecord r = PhaseRecordFromSamples(PowerLaw(0, 3000, rng));
  TIntervalTracker tracker(r, smOadev);
  for (int m = 1; m <= 512; m *= 2) {
    const double dev = OverlappingAllanDev(r, m, 10.0 * m);
    const auto ci = tracker.Interval(m, dev);
    ASSERT_TRUE(ci) << m;
    EXPECT_LT(ci->lo, dev);
    EXPECT_GT(ci->hi, dev);
    EXPECT_EQ(tracker.LastAlpha(), 0) << m;
  }
  // The time errors have no interval.
  TIntervalTracker mtie(r, smMtie);
  EXPECT_FALSE(mtie.Interval(4, 1e-9));
  // A record shorter than 30 samples: no noise type, no interval.
  const PhaseRecord tiny = PhaseRecordFromSamples(PowerLaw(0, 20, rng));
  TIntervalTracker none(tiny, smAdev);
  EXPECT_FALSE(none.Interval(1, AllanDev(tiny, 1, 10)));
}

}  // namespace
}  // namespace kavrel::stability
