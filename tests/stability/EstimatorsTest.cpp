// The ten stability measures: published figures (NIST SP 1065 test set), straightforward reference
// implementations of each definition, and the factor progressions of the window's series.
#include "stability/Estimators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace kavrel::stability {
namespace {

using enum TStabilityMeasure;

// The oldest chart point never takes part; a loud value makes any use of it show.
constexpr double kElementZero = 1e3;

PhaseRecord Record(const std::vector<double>& samples) {
  PhaseRecord record = PhaseRecordFromSamples(samples);
  record.values[0] = kElementZero;
  return record;
}

// ---- NIST SP 1065, 1000-point test set ----

std::vector<double> NistFrequencyData() {
  std::vector<double> y(1000);
  std::uint64_t n = 1234567890;
  for (double& v : y) {
    v = double(n) / 2147483647.0;
    n = 16807 * n % 2147483647;
  }
  return y;
}

// Integrated to phase with tau0 = 10 s: 1001 samples, x_1 = 0.
std::vector<double> NistPhaseData() {
  std::vector<double> x{0.0};
  for (double y : NistFrequencyData()) x.push_back(x.back() + 10.0 * y);
  return x;
}

TEST(NistTestSet, GeneratorMatchesThePublishedChecks) {
  const auto y = NistFrequencyData();
  EXPECT_NEAR(y[0], 0.5748904732, 1e-10);
  EXPECT_NEAR(y[1], 395529916 / 2147483647.0, 1e-15);
  EXPECT_NEAR(y[3], 633705974 / 2147483647.0, 1e-15);
  double mean = 0;
  for (double v : y) mean += v;
  mean /= y.size();
  double var = 0;
  for (double v : y) var += (v - mean) * (v - mean);
  EXPECT_NEAR(mean, 4.897745e-01, 1e-7);
  EXPECT_NEAR(std::sqrt(var / (y.size() - 1)), 2.884664e-01, 1e-7);
  const auto x = NistPhaseData();
  ASSERT_EQ(x.size(), 1001u);
  EXPECT_NEAR(x.back(), 4897.7446285950655, 1e-9);
}

struct TPublishedValue {
  TStabilityMeasure measure;
  int m;
  double value;
  double relTolerance;
};

TEST(NistTestSet, DeviationsMatchPublishedFigures) {
  const PhaseRecord record = Record(NistPhaseData());
  ASSERT_EQ(record.M, 1001);
  const TPublishedValue table[] = {
      {smAdev, 1, 2.922319e-01, 1e-6},
      {smAdev, 10, 9.965736e-02, 1e-6},
      {smAdev, 100, 3.897804e-02, 1e-6},
      {smOadev, 1, 2.922319e-01, 1e-6},
      {smOadev, 10, 9.159953e-02, 1e-6},
      {smOadev, 100, 3.241343e-02, 1e-6},
      {smMdev, 1, 2.922319e-01, 1e-6},
      {smMdev, 10, 6.172376e-02, 1e-6},
      {smMdev, 100, 2.170921e-02, 1e-6},
      {smHdev, 1, 2.943883e-01, 1e-6},
      {smHdev, 10, 1.052754e-01, 1e-6},
      {smHdev, 100, 3.910860e-02, 1e-6},
      {smOhdev, 1, 2.943883e-01, 1e-6},
      {smOhdev, 10, 9.581083e-02, 1e-6},
      {smOhdev, 100, 3.237638e-02, 1e-6},
      {smTotdev, 1, 2.922319e-01, 1e-6},
      {smTotdev, 10, 9.134743e-02, 1e-6},
      {smTotdev, 100, 3.406530e-02, 1e-6},
      // Five published digits.
      {smTheo1, 10, 1.0757e-01, 6e-5},
      {smTheo1, 100, 3.1789e-02, 6e-5},
      {smTheo1, 1000, 5.0524e-03, 6e-5},
  };
  for (const auto& row : table) {
    const double v = EvaluateMeasure(record, row.measure, row.m, 10.0 * row.m);
    EXPECT_NEAR(v / row.value, 1.0, row.relTolerance) << MeasureSettings(row.measure).shortName << " m=" << row.m;
  }
}

// ---- Straightforward references: O(N^2) or O(N m), written from the definitions ----

using Samples = std::vector<double>;  // x[0] unused, x[1..M]

Samples Phase(const PhaseRecord& r) {
  return r.values;
}

// Fractional-frequency averages over m samples, starting every `stride` samples.
std::vector<double> Averages(const Samples& x, int M, int m, double tau, int stride) {
  std::vector<double> y;
  for (int i = 1; i + m <= M; i += stride) y.push_back((x[i + m] - x[i]) / tau);
  return y;
}

double RefAllan(const Samples& x, int M, int m, double tau, int stride) {
  const auto y = Averages(x, M, m, tau, stride);
  double s = 0;
  int terms = 0;
  for (std::size_t j = 0; j + m / stride < y.size(); ++j, ++terms) {
    const double d = y[j + m / stride] - y[j];
    s += d * d;
  }
  return terms ? std::sqrt(s / (2.0 * terms)) : 0;
}

double RefHadamard(const Samples& x, int M, int m, double tau, int stride) {
  const auto y = Averages(x, M, m, tau, stride);
  const std::size_t lag = m / stride;
  double s = 0;
  int terms = 0;
  for (std::size_t j = 0; j + 2 * lag < y.size(); ++j, ++terms) {
    const double d = y[j + 2 * lag] - 2 * y[j + lag] + y[j];
    s += d * d;
  }
  return terms ? std::sqrt(s / (6.0 * terms)) : 0;
}

double RefModAllan(const Samples& x, int M, int m, double tau) {
  double s = 0;
  int terms = 0;
  for (int j = 1; j + 3 * m - 1 <= M; ++j, ++terms) {
    double inner = 0;
    for (int i = j; i < j + m; ++i) inner += x[i + 2 * m] - 2 * x[i + m] + x[i];
    s += inner * inner;
  }
  return terms ? std::sqrt(s / (2.0 * m * m * tau * tau * terms)) : 0;
}

double RefTotal(const Samples& x, int M, int m, double tau) {
  if (m > M - 3) return 0;
  // The record extended by reflection about both end samples.
  auto ext = [&](int k) {
    if (k < 1) return 2 * x[1] - x[2 - k];
    if (k > M) return 2 * x[M] - x[2 * M - k];
    return x[k];
  };
  double s = 0;
  for (int i = 2; i <= M - 1; ++i) {
    const double d = ext(i - m) - 2 * x[i] + ext(i + m);
    s += d * d;
  }
  return std::sqrt(s / (2.0 * (M - 2) * tau * tau));
}

double RefTheo1(const Samples& x, int M, int m, double tau) {
  if (m % 2 || M - m <= 0) return 0;
  double s = 0;
  for (int i = 1; i <= M - m; ++i)
    for (int d = 0; d < m / 2; ++d) {
      const double t = (x[i] - x[i - d + m / 2]) + (x[i + m] - x[i + d + m / 2]);
      s += t * t / (m / 2 - d);
    }
  return std::sqrt(s / (0.75 * (M - m) * tau * tau));
}

double RefTieRms(const Samples& x, int M, int m) {
  if (4 * m >= M) return 0;
  double s = 0;
  for (int i = 1; i + m <= M; ++i) s += (x[i + m] - x[i]) * (x[i + m] - x[i]);
  return std::sqrt(s / (M - m));
}

double RefMtie(const Samples& x, int M, int n) {
  if (n < 1 || n > M - 1) return 0;
  double worst = 0;
  for (int first = 1; first + n <= M; ++first) {
    const auto [lo, hi] = std::minmax_element(x.begin() + first, x.begin() + first + n + 1);
    worst = std::max(worst, *hi - *lo);
  }
  return worst;
}

double Reference(const PhaseRecord& r, TStabilityMeasure measure, int m, double tau) {
  const Samples x = Phase(r);
  const int M = r.M;
  switch (measure) {
    case smAdev:
      return RefAllan(x, M, m, tau, m);
    case smOadev:
      return RefAllan(x, M, m, tau, 1);
    case smMdev:
      return RefModAllan(x, M, m, tau);
    case smHdev:
      return RefHadamard(x, M, m, tau, m);
    case smOhdev:
      return RefHadamard(x, M, m, tau, 1);
    case smTotdev:
      return RefTotal(x, M, m, tau);
    case smTheo1:
      return RefTheo1(x, M, m, tau);
    case smTieRms:
      return RefTieRms(x, M, m);
    case smMtie:
      return RefMtie(x, M, m);
    case smTdev:
      return tau * RefModAllan(x, M, m, tau) / std::sqrt(3.0);
  }
  return 0;
}

// Records the series the way the window receives them.
struct TSeries {
  std::string title;
  std::vector<std::pair<double, double>> points;
};

class TRecordingSink : public TMeasureSink {
 public:
  void BeginSeries(const TMeasureSettings& s) override { series.push_back({s.title, {}}); }
  void AddPoint(double x, double y) override { series.back().points.emplace_back(x, y); }
  void EndSeries() override { ++ended; }
  std::vector<TSeries> series;
  int ended = 0;
};

std::vector<std::pair<double, double>> SeriesOf(const PhaseRecord& r, TStabilityMeasure measure) {
  TRecordingSink sink;
  AddMeasureSeries(r, measure, sink);
  EXPECT_EQ(sink.series.size(), 1u);
  EXPECT_EQ(sink.ended, 1);
  return sink.series.at(0).points;
}

Samples WhitePhase(int count, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0, 1e-9);
  Samples x(count);
  for (double& v : x) v = noise(rng);
  return x;
}

Samples RandomWalkPhase(int count, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> step(0, 1e-9);
  Samples x(count);
  double walk = 5e-6;  // an offset far above the steps, like a PPS TI with a fixed cable delay
  for (double& v : x) v = walk += step(rng);
  return x;
}

struct TNoiseCase {
  const char* name;
  Samples samples;
};

// Every measure over its whole progression against the references, on two kinds of noise and on a
// record length that is no power of two. The window's series hold the same values at the same x.
TEST(EstimatorsAgainstReferences, EveryMeasureAtEveryFactor) {
  const TNoiseCase cases[] = {
      {"white phase", WhitePhase(2500, 1)},
      {"random walk", RandomWalkPhase(2500, 2)},
      {"random walk, short", RandomWalkPhase(37, 3)},
  };
  for (const auto& c : cases) {
    const PhaseRecord r = Record(c.samples);
    for (TStabilityMeasure measure : kAllMeasures) {
      const auto points = SeriesOf(r, measure);
      const bool theo1 = measure == smTheo1;
      std::size_t k = 0;
      // Walk the reference progression to its first zero (MTIE: to n > M - 1) and compare point by point.
      for (int m = theo1 ? 10 : 1;; m *= 2) {
        const double tau = 10.0 * m;
        const double want = Reference(r, measure, m, tau);
        if (measure == smMtie ? m > r.M - 1 : want == 0) break;
        ASSERT_LT(k, points.size()) << c.name << " " << MeasureSettings(measure).shortName << " m=" << m;
        EXPECT_DOUBLE_EQ(points[k].first, theo1 ? 0.75 * tau : tau);
        EXPECT_NEAR(points[k].second, want, 1e-9 * want)
            << c.name << " " << MeasureSettings(measure).shortName << " m=" << m;
        ++k;
      }
      EXPECT_EQ(k, points.size()) << c.name << " " << MeasureSettings(measure).shortName;
    }
  }
}

// Long records split Theo1 into chunks shared by several threads; the sum must not depend on that.
TEST(EstimatorsAgainstReferences, Theo1OnALongRecordAtLargeFactors) {
  const PhaseRecord r = Record(RandomWalkPhase(12000, 4));
  for (int m : {2560, 5120, 10240, 11998}) {
    const double want = RefTheo1(Phase(r), r.M, m, 10.0 * m);
    EXPECT_NEAR(Theo1Dev(r, m, 10.0 * m), want, 1e-9 * want) << m;
  }
}

// Factors off the progression, as kavrel-tool's --m takes them.
TEST(EstimatorsAgainstReferences, ArbitraryFactors) {
  const PhaseRecord r = Record(RandomWalkPhase(777, 5));
  for (TStabilityMeasure measure : kAllMeasures) {
    for (int m : {3, 7, 30, 100, 191, 250, 700, 776, 777}) {
      if (measure == smTheo1 && m % 2) continue;
      const double want = Reference(r, measure, m, 10.0 * m);
      EXPECT_NEAR(EvaluateMeasure(r, measure, m, 10.0 * m), want, 1e-9 * want)
          << MeasureSettings(measure).shortName << " m=" << m;
    }
  }
}

// ---- Progressions and edge cases of the record ----

std::vector<double> Taus(const std::vector<std::pair<double, double>>& points) {
  std::vector<double> t;
  for (const auto& p : points) t.push_back(p.first);
  return t;
}

struct TProgressionCase {
  int M;
  TStabilityMeasure measure;
  std::vector<double> taus;
};

TEST(Progression, WhereEachSeriesEnds) {
  const TProgressionCase cases[] = {
      // The smallest record the window accepts: 11 chart points, M = 10.
      {10, smAdev, {10, 20, 40}},
      {10, smOadev, {10, 20, 40}},
      {10, smMdev, {10, 20}},
      {10, smHdev, {10, 20}},
      {10, smOhdev, {10, 20}},
      {10, smTotdev, {10, 20, 40}},
      {10, smTheo1, {}},
      {10, smTieRms, {10, 20}},
      {10, smMtie, {10, 20, 40, 80}},
      // M = 11: Theo1 has exactly one point, m = 10 plotted at 75 s.
      {11, smTheo1, {75}},
      {16, smMtie, {10, 20, 40, 80}},
      {17, smMtie, {10, 20, 40, 80, 160}},
      {999, smAdev, {10, 20, 40, 80, 160, 320, 640, 1280, 2560}},
      {999, smTieRms, {10, 20, 40, 80, 160, 320, 640, 1280}},
  };
  for (const auto& c : cases) {
    const PhaseRecord r = Record(RandomWalkPhase(c.M, 6));
    EXPECT_EQ(Taus(SeriesOf(r, c.measure)), c.taus) << "M=" << c.M << " " << MeasureSettings(c.measure).shortName;
  }
}

TEST(Progression, Theo1OfTwelvePointsUsesOnlyTheFirstSample) {
  const Samples x = RandomWalkPhase(11, 7);
  const PhaseRecord r = Record(x);
  // i = 1 only: sum over delta = 0..4 of (x1 - x_{6-d} + x_11 - x_{6+d})^2 / (5 - d), x_k = x[k-1].
  double s = 0;
  for (int d = 0; d < 5; ++d) {
    const double t = x[0] - x[5 - d] + x[10] - x[5 + d];
    s += t * t / (5 - d);
  }
  const auto points = SeriesOf(r, smTheo1);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_NEAR(points[0].second, std::sqrt(s / (0.75 * 1 * 100.0 * 100.0)), 1e-12 * points[0].second);
}

TEST(Progression, AllanAtM999UsesTwoTermsAtFactor256) {
  const Samples x = RandomWalkPhase(999, 8);
  const PhaseRecord r = Record(x);
  const double tau = 2560;
  auto d = [&](int i) { return x[i + 512 - 1] - 2 * x[i + 256 - 1] + x[i - 1]; };
  const double want = std::sqrt((d(1) * d(1) + d(257) * d(257)) / (2 * 2 * tau * tau));
  EXPECT_NEAR(AllanDev(r, 256, tau), want, 1e-12 * want);
  EXPECT_EQ(AllanDev(r, 512, 5120), 0.0);
}

TEST(Progression, TotalDeviationReflectsAboutTheFirstSample) {
  // Only x_4 differs between the two records. At m = 4 it enters through the reflected left value of
  // i = 2 (2 x_1 - x_4), as the centre of i = 4 and as the left value of i = 8.
  Samples a = WhitePhase(20, 9), b = a;
  const double e = 1e-9;
  b[3] += e;
  const PhaseRecord ra = Record(a), rb = Record(b);
  auto sumOfSquares = [](const PhaseRecord& r, int m) {
    const double v = TotalDev(r, m, 10.0 * m);
    return v * v * 2 * (r.M - 2) * 100.0 * m * m;
  };
  auto x = [&](int k) { return a[k - 1]; };
  auto change = [](double t0, double t1) { return t1 * t1 - t0 * t0; };
  const double t2 = (2 * x(1) - x(4)) - 2 * x(2) + x(6);
  const double t4 = (2 * x(1) - x(2)) - 2 * x(4) + x(8);
  const double t8 = x(4) - 2 * x(8) + x(12);
  const double want = change(t2, t2 - e) + change(t4, t4 - 2 * e) + change(t8, t8 + e);
  EXPECT_NEAR(sumOfSquares(rb, 4) - sumOfSquares(ra, 4), want, 1e-6 * std::abs(want));
  // m = 1 reflects nothing: it equals the plain second differences over i = 2 .. M - 1.
  double plain = 0;
  for (int i = 2; i <= 19; ++i) plain += std::pow(a[i - 2] - 2 * a[i - 1] + a[i], 2);
  EXPECT_NEAR(TotalDev(ra, 1, 10), std::sqrt(plain / (2 * 18 * 100.0)), 1e-12);
}

TEST(Progression, EqualSamplesGiveEmptyDeviationsAndZeroMtie) {
  const PhaseRecord r = Record(Samples(40, 3.5e-9));
  TRecordingSink sink;
  ComputeStabilityMeasures(r, sink);
  ASSERT_EQ(sink.series.size(), 10u);
  for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 9}) EXPECT_TRUE(sink.series[k].points.empty()) << sink.series[k].title;
  const auto& mtie = sink.series[8].points;
  EXPECT_EQ(Taus(mtie), (std::vector<double>{10, 20, 40, 80, 160, 320}));
  for (const auto& p : mtie) EXPECT_EQ(p.second, 0.0);
}

TEST(Progression, ElementZeroHasNoInfluence) {
  const Samples x = RandomWalkPhase(300, 10);
  PhaseRecord a = Record(x), b = Record(x);
  a.values[0] = -7.0;
  b.values[0] = std::numeric_limits<double>::quiet_NaN();
  TRecordingSink sa, sb;
  ComputeStabilityMeasures(a, sa);
  ComputeStabilityMeasures(b, sb);
  ASSERT_EQ(sa.series.size(), 10u);
  for (int k = 0; k < 10; ++k) {
    EXPECT_FALSE(sa.series[k].points.empty()) << sa.series[k].title;
    EXPECT_EQ(sa.series[k].points, sb.series[k].points) << sa.series[k].title;
  }
}

TEST(Progression, TenSeriesInOrderWithTheirSettings) {
  TRecordingSink sink;
  ComputeStabilityMeasures(Record(RandomWalkPhase(50, 11)), sink);
  const char* titles[] = {
      "Allan Deviation",         "Overlapping Allan Deviation",       "Modified Allan Deviation",
      "Hadamard Deviation",      "Overlapping Hadamard Deviation",    "Total Deviation",
      "Theoretical Deviation 1", "TIE rms (Time Interval Error rms)", "MTIE (Maximum Time Interval Error)",
      "TDEV (Time Deviation)"};
  ASSERT_EQ(sink.series.size(), 10u);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(sink.series[k].title, titles[k]);
  EXPECT_EQ(sink.ended, 10);
  // Hadamard and total deviation share lime and differ by their pointers.
  EXPECT_EQ(MeasureSettings(smHdev).colour, MeasureSettings(smTotdev).colour);
  EXPECT_NE(MeasureSettings(smHdev).pointer, MeasureSettings(smTotdev).pointer);
  EXPECT_EQ(MeasureSettings(smMdev).colour, (TRgb{0, 128, 0}));
}

TEST(Progression, CancelledSinkStopsEarly) {
  class TCancelAfterFirstSeries : public TRecordingSink {
   public:
    bool Cancelled() const override { return !series.empty() && series[0].points.size() >= 2; }
  } sink;
  ComputeStabilityMeasures(Record(RandomWalkPhase(500, 12)), sink);
  ASSERT_EQ(sink.series.size(), 1u);
  EXPECT_EQ(sink.series[0].points.size(), 2u);
  EXPECT_EQ(sink.ended, 1);
}

TEST(Progression, ProgressRisesToOne) {
  class TProgressRecorder : public TRecordingSink {
   public:
    void Progress(double fraction) override { fractions.push_back(fraction); }
    std::vector<double> fractions;
  } sink;
  ComputeStabilityMeasures(Record(RandomWalkPhase(5000, 21)), sink);
  ASSERT_FALSE(sink.fractions.empty());
  EXPECT_TRUE(std::is_sorted(sink.fractions.begin(), sink.fractions.end()));
  EXPECT_GT(sink.fractions.front(), 0.0);
  EXPECT_DOUBLE_EQ(sink.fractions.back(), 1.0);
  // Theo1's large factors weigh most of the estimated work of a long record.
  EXPECT_GT(EstimatedCost(3153600, smTheo1, 2621440), 50 * EstimatedCost(3153600, smOadev, 1));
}

// ---- MTIE by its standard definition over the whole record ----

TEST(Mtie, LateSamplesCount) {
  // An outlier in the last sample must raise every MTIE point: every window size has a window that
  // holds it.
  for (int M : {10, 16, 17, 100}) {
    Samples x = WhitePhase(M, 13);
    const PhaseRecord before = Record(x);
    x.back() = 1e-6;
    const PhaseRecord after = Record(x);
    const auto p0 = MtieProgression(before), p1 = MtieProgression(after);
    ASSERT_EQ(p0.size(), p1.size());
    for (std::size_t k = 0; k < p0.size(); ++k) EXPECT_GT(p1[k].value, p0[k].value) << "M=" << M << " n=" << p0[k].n;
    // The last point of M = 17 (n = 16) spans the whole record.
    if (M == 17) {
      const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
      EXPECT_EQ(p1.back().n, 16);
      EXPECT_EQ(p1.back().value, *hi - *lo);
    }
  }
}

TEST(Mtie, DoublingAgreesWithSlidingWindowsAndBruteForce) {
  for (const Samples& x : {RandomWalkPhase(1000, 14), WhitePhase(513, 15), RandomWalkPhase(2, 16)}) {
    const PhaseRecord r = Record(x);
    for (const auto& p : MtieProgression(r)) {
      EXPECT_EQ(p.value, RefMtie(Phase(r), r.M, p.n)) << p.n;
      EXPECT_EQ(p.value, Mtie(r, p.n)) << p.n;
    }
  }
  const PhaseRecord one = Record({1e-9});
  EXPECT_TRUE(MtieProgression(one).empty());
  EXPECT_EQ(Mtie(one, 1), 0.0);
}

// ---- Faults give "no estimate", never a crash or a non-finite point ----

TEST(Faults, OverflowAndNonFiniteSamplesGiveZero) {
  Samples huge = WhitePhase(64, 17);
  for (double& v : huge) v *= 1e300;
  Samples nan = WhitePhase(64, 18);
  nan[20] = std::numeric_limits<double>::quiet_NaN();
  for (const Samples& x : {huge, nan}) {
    const PhaseRecord r = Record(x);
    for (TStabilityMeasure measure : kAllMeasures) {
      if (measure == smMtie) continue;
      for (int m : {1, 2, 10}) {
        const double v = EvaluateMeasure(r, measure, m, 10.0 * m);
        EXPECT_TRUE(v == 0.0) << MeasureSettings(measure).shortName << " m=" << m << " gave " << v;
      }
    }
    for (const auto& p : MtieProgression(r)) EXPECT_TRUE(std::isfinite(p.value));
  }
}

TEST(Faults, FactorsOutsideTheirRangeGiveZero) {
  const PhaseRecord r = Record(RandomWalkPhase(30, 19));
  const PhaseRecord empty = Record({});
  for (TStabilityMeasure measure : kAllMeasures) {
    for (int m : {0, -2, 31, 1 << 30}) EXPECT_EQ(EvaluateMeasure(r, measure, m, 10.0 * m), 0.0) << m;
    EXPECT_EQ(EvaluateMeasure(empty, measure, 2, 20), 0.0);
  }
  EXPECT_EQ(Theo1Dev(r, 11, 110), 0.0);  // odd factors have no Theo1
}

// ---- The phase record taken from the PPS TI series ----

TEST(PhaseRecordFromSeries, TakesEveryPointIncludingNullPoints) {
  base::TLineSeries series;
  series.Add(45000.0, 1e-9);
  series.Add(45000.1, 2e-9, true);
  series.Add(45000.2, 3e-9);
  const PhaseRecord r = BuildPhaseRecord(series);
  EXPECT_EQ(r.M, 2);
  EXPECT_EQ(r.values, (std::vector<double>{1e-9, 2e-9, 3e-9}));
  EXPECT_EQ(BuildPhaseRecord(base::TLineSeries{}).M, 0);
}

}  // namespace
}  // namespace kavrel::stability
