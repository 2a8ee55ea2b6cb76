// Records with holes, a long hole and spells out of lock: the grid by time stamps, the segments, and
// every measure against a direct evaluation of the term rules over the slots; a record without holes
// gives the same figures as one read without stamps, to the last digit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "stability/Confidence.h"
#include "stability/Estimators.h"
#include "stability/Record.h"
#include "stability/Theo1.h"

namespace kavrel::stability {
namespace {

using enum TStabilityMeasure;

constexpr double kT0 = 3.9e9;  // a stamp of our time in seconds (date-time days x 86400)

// ---- The direct evaluation: slots s = 0 ... S - 1, each with a value and its segment (-1: empty) ----

struct Slots {
  std::vector<double> x;
  std::vector<int> seg;
  int S() const { return int(x.size()); }
  bool Ok(std::initializer_list<long> slots) const {
    int s0 = -2;
    for (long k : slots) {
      if (k < 0 || k >= S() || seg[k] < 0) return false;
      if (s0 != -2 && seg[k] != s0) return false;
      s0 = seg[k];
    }
    return true;
  }
  bool Run(long a, long b) const {  // every slot a ... b holds a reading of one segment
    if (a < 0 || b >= S() || seg[a] < 0) return false;
    for (long k = a; k <= b; ++k)
      if (seg[k] != seg[a]) return false;
    return true;
  }
  std::vector<std::pair<int, int>> Segments() const {  // first and last reading of each
    std::map<int, std::pair<int, int>> spans;
    for (int k = 0; k < S(); ++k) {
      if (seg[k] < 0) continue;
      auto [it, fresh] = spans.try_emplace(seg[k], k, k);
      if (!fresh) it->second.second = k;
    }
    std::vector<std::pair<int, int>> out;
    for (const auto& [id, span] : spans) out.push_back(span);
    return out;
  }
};

// The value and the number of terms of one measure at one factor, by the rules as stated.
struct Direct {
  double value = 0;
  long terms = 0;
};

Direct Mean(double sum, long terms, double divisor) {
  return {terms ? std::sqrt(sum / (divisor * double(terms))) : 0.0, terms};
}

Direct DirectMeasure(const Slots& r, TStabilityMeasure measure, int m, double tau) {
  const auto& x = r.x;
  double sum = 0;
  long terms = 0;
  auto d2 = [&](long i) { return x[i + 2 * m] - 2 * x[i + m] + x[i]; };
  auto d3 = [&](long i) { return x[i + 3 * m] - 3 * x[i + 2 * m] + 3 * x[i + m] - x[i]; };
  switch (measure) {
    case smOadev:
    case smOhdev:
      for (long i = 0; i < r.S(); ++i) {
        const bool three = measure == smOhdev;
        if (!(three ? r.Ok({i, i + m, i + 2 * m, i + 3 * m}) : r.Ok({i, i + m, i + 2 * m}))) continue;
        const double d = three ? d3(i) : d2(i);
        sum += d * d;
        ++terms;
      }
      return Mean(sum, terms, (measure == smOhdev ? 6.0 : 2.0) * tau * tau);
    case smAdev:
    case smHdev:
      for (const auto& [f, l] : r.Segments())
        for (long i = f; i <= l; i += m) {
          const bool three = measure == smHdev;
          if (!(three ? r.Ok({i, i + m, i + 2 * m, i + 3 * m}) : r.Ok({i, i + m, i + 2 * m}))) continue;
          const double d = three ? d3(i) : d2(i);
          sum += d * d;
          ++terms;
        }
      return Mean(sum, terms, (measure == smHdev ? 6.0 : 2.0) * tau * tau);
    case smMdev:
    case smTdev: {
      for (long j = 0; j < r.S(); ++j) {
        if (!r.Run(j, j + 3L * m - 1)) continue;
        double s = 0;
        for (long i = j; i < j + m; ++i) s += d2(i);
        sum += s * s;
        ++terms;
      }
      Direct d = Mean(sum, terms, 2.0 * m * m * tau * tau);
      if (measure == smTdev) d.value *= tau / std::sqrt(3.0);
      return d;
    }
    case smTotdev:
      for (const auto& [f, l] : r.Segments()) {
        if (m > l - f + 1 - 3) continue;
        const int id = r.seg[f];
        // The segment reflected about its end readings; a reflected hole is a hole.
        auto held = [&](long k) {
          const long at = k < f ? 2L * f - k : k > l ? 2L * l - k : k;
          return r.seg[at] == id;
        };
        auto ext = [&](long k) { return k < f ? 2 * x[f] - x[2 * f - k] : k > l ? 2 * x[l] - x[2 * l - k] : x[k]; };
        for (long i = f + 1; i <= l - 1; ++i) {
          if (!held(i) || !held(i - m) || !held(i + m)) continue;
          const double t = ext(i - m) - 2 * x[i] + ext(i + m);
          sum += t * t;
          ++terms;
        }
      }
      return Mean(sum, terms, 2.0 * tau * tau);
    case smTheo1:
      for (long i = 0; i < r.S(); ++i) {
        if (!r.Run(i, i + m)) continue;
        for (int d = 0; d < m / 2; ++d) {
          const double t = (x[i] - x[i - d + m / 2]) + (x[i + m] - x[i + d + m / 2]);
          sum += t * t / (m / 2 - d);
        }
        ++terms;
      }
      return Mean(sum, terms, 0.75 * tau * tau);
    case smTieRms: {
      int longest = 0;
      for (const auto& [f, l] : r.Segments()) longest = std::max(longest, l - f + 1);
      if (!(m < longest / 4.0)) return {};
      for (long i = 0; i < r.S(); ++i) {
        if (!r.Ok({i, i + m})) continue;
        sum += (x[i + m] - x[i]) * (x[i + m] - x[i]);
        ++terms;
      }
      return Mean(sum, terms, 1.0);
    }
    case smMtie: {
      double worst = 0;
      for (long i = 0; i < r.S(); ++i) {
        if (!r.Run(i, i + m)) continue;
        const auto [lo, hi] = std::minmax_element(x.begin() + i, x.begin() + i + m + 1);
        worst = std::max(worst, *hi - *lo);
        ++terms;
      }
      return {worst, terms};
    }
  }
  return {};
}

struct Recorded {
  std::vector<std::pair<double, double>> points;
  std::vector<std::pair<double, double>> limits;
};

class RecordingSink : public TMeasureSink {
 public:
  void BeginSeries(const TMeasureSettings&) override { series.emplace_back(); }
  void AddPoint(double x, double y) override { series.back().points.emplace_back(x, y); }
  void EndSeries() override {}
  bool WantsIntervals() const override { return true; }
  void AddInterval(double lo, double hi) override { series.back().limits.emplace_back(lo, hi); }
  std::vector<Recorded> series;
};

// ---- A record of 3000 slots: single holes, a long hole, a spell out of lock with readings and one
// without, a second reading in one slot, stamps off their slot by up to 3 s ----

struct Fixture {
  std::vector<double> times, values;
  std::vector<TStateMark> states;
  Slots cut, uncut;  // what the rules give with and without cuts
};

Fixture MakeFixture(unsigned seed) {
  Fixture f;
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> step(0, 1e-9);
  std::uniform_real_distribution<double> jitter(-3, 3);
  std::bernoulli_distribution hole(0.03);
  const int S = 3000;
  f.cut.x.assign(S, 0);
  f.cut.seg.assign(S, -1);
  f.uncut = f.cut;
  // LOCK from the start; HOLD at slot 1800 - 0.5, LOCK again at 1849.5 (slots 1800 ... 1849 out of
  // lock); a spell without a reading: HOLD at 2500.2, LOCK at 2500.6.
  auto at = [](double slot) { return kT0 + 10.0 * slot; };
  f.states = {{at(-5), true}, {at(1799.5), false}, {at(1849.5), true}, {at(2500.2), false}, {at(2500.6), true}};
  double walk = 2e-7;
  for (int s = 0; s < S; ++s) {
    walk += step(rng);
    const bool longHole = s >= 1000 && s < 1030;  // 30 empty slots
    if (s > 0 && s < S - 1 && (longHole || hole(rng))) continue;
    const double t = at(s) + (s == 0 ? 0.0 : jitter(rng));
    f.times.push_back(t);
    f.values.push_back(walk);
    const bool outOfLock = s >= 1800 && s < 1850;
    const int segment = s < 1000 ? 0 : s < 1800 ? 1 : s <= 2500 ? 2 : 3;
    f.uncut.x[s] = walk;
    f.uncut.seg[s] = 0;
    if (!outOfLock) {
      f.cut.x[s] = walk;
      f.cut.seg[s] = segment;
    }
    if (s == 700) {  // a second reading in the same slot: dropped
      f.times.push_back(at(s) + 4);
      f.values.push_back(1.0);
    }
  }
  return f;
}

void ExpectSeriesMatchDirect(const PhaseRecord& record, const Slots& slots, const char* what) {
  RecordingSink sink;
  ComputeStabilityMeasures(record, sink);
  ASSERT_EQ(sink.series.size(), std::size_t(kMeasureCount));
  for (int k = 0; k < kMeasureCount; ++k) {
    const TStabilityMeasure measure = kAllMeasures[k];
    const char* name = MeasureSettings(measure).shortName;
    const auto& points = sink.series[k].points;
    const bool theo1 = measure == smTheo1;
    std::size_t n = 0;
    for (int m = theo1 ? 10 : 1;; m *= 2) {
      const double tau = 10.0 * m;
      const Direct want = DirectMeasure(slots, measure, m, tau);
      if (want.terms == 0 || (measure != smMtie && want.value == 0)) break;
      ASSERT_LT(n, points.size()) << what << " " << name << " m=" << m;
      EXPECT_DOUBLE_EQ(points[n].first, theo1 ? 0.75 * tau : tau) << what << " " << name;
      EXPECT_NEAR(points[n].second, want.value, 1e-9 * want.value) << what << " " << name << " m=" << m;
      long terms = -1;
      if (!theo1) {
        EvaluateMeasure(record, measure, m, tau, &terms);
        EXPECT_EQ(terms, want.terms) << what << " " << name << " m=" << m;
      }
      ++n;
    }
    EXPECT_EQ(n, points.size()) << what << " " << name << ": the series ends where the terms do";
    EXPECT_GT(n, 2u) << what << " " << name;
  }
}

TEST(GappedRecord, EveryMeasureAgainstTheRules) {
  const Fixture f = MakeFixture(1);
  PhaseRecord record;
  TRecordSummary summary;
  ASSERT_TRUE(BuildGridRecord(f.times, f.values, f.states, {}, record, &summary));
  EXPECT_FALSE(record.Contiguous());
  EXPECT_EQ(record.segments.size(), 4u);
  long readings = 0, holes = 0;
  for (int s = 0; s < f.cut.S(); ++s) (f.cut.seg[s] >= 0 ? readings : holes) += 1;
  EXPECT_EQ(summary.readings, readings);
  EXPECT_EQ(summary.outOfLock, 50);
  EXPECT_EQ(summary.segments, 4);
  EXPECT_EQ(summary.sameSlot, 1);
  EXPECT_EQ(summary.holes, holes);  // the slots of the readings left out are holes of the grid
  ExpectSeriesMatchDirect(record, f.cut, "cuts");
}

TEST(GappedRecord, NoCutsKeepsOneSegmentAndEveryReading) {
  const Fixture f = MakeFixture(2);
  PhaseRecord record;
  TRecordSummary summary;
  TRecordOptions options;
  options.cuts = false;
  ASSERT_TRUE(BuildGridRecord(f.times, f.values, f.states, options, record, &summary));
  EXPECT_EQ(summary.segments, 1);
  EXPECT_EQ(summary.outOfLock, 0);
  EXPECT_EQ(record.M, 3000);  // the long hole keeps its length
  ExpectSeriesMatchDirect(record, f.uncut, "no cuts");
}

// Leaving out the settling after a return to lock: the readings within S seconds of it go.
TEST(GappedRecord, SkipAfterLock) {
  const Fixture f = MakeFixture(3);
  TRecordOptions options;
  options.skipAfterLockS = 100;  // ten slots after each return
  PhaseRecord record;
  TRecordSummary summary;
  ASSERT_TRUE(BuildGridRecord(f.times, f.values, f.states, options, record, &summary));
  Slots want = f.cut;
  long settling = 0;
  for (double relock : {1849.5, 2500.6})
    for (int s = int(std::ceil(relock)); s < f.cut.S(); ++s) {
      // A reading counts from its stamp on, which lies within 3 s of its slot.
      const auto it = std::find(f.values.begin(), f.values.end(), f.cut.x[s]);
      if (want.seg[s] < 0 || it == f.values.end()) continue;
      const double t = f.times[std::size_t(it - f.values.begin())];
      if (t >= kT0 + 10.0 * relock + 100) break;
      want.seg[s] = -1;
      ++settling;
    }
  EXPECT_EQ(summary.settling, settling);
  EXPECT_GT(settling, 15);
  ExpectSeriesMatchDirect(record, want, "skip after lock");
}

// A record without holes on the grid gives the figures of the same samples read without stamps, to
// the last digit, limits included; so do stamps off their slots, and a reading in a taken slot.
TEST(GappedRecord, WithoutHolesEveryFigureUnchanged) {
  std::mt19937_64 rng(4);
  std::normal_distribution<double> step(0, 1e-9);
  std::uniform_real_distribution<double> jitter(-4, 4);
  std::vector<double> times, values;
  double walk = 0;
  for (int s = 0; s < 4000; ++s) {
    values.push_back(walk += step(rng));
    times.push_back(kT0 + 10.0 * s + (s ? jitter(rng) : 0));
  }
  const PhaseRecord plain = PhaseRecordFromSamples(values);
  times.push_back(times.back() + 1);  // same slot as the last reading: dropped
  values.push_back(5.0);
  // Marks that never leave LOCK cut nothing.
  const std::vector<TStateMark> states = {{kT0 - 100, true}, {kT0 + 2000, true}};
  PhaseRecord gridded;
  TRecordSummary summary;
  ASSERT_TRUE(BuildGridRecord(times, values, states, {}, gridded, &summary));
  EXPECT_TRUE(gridded.Contiguous());
  EXPECT_EQ(summary.holes, 0);
  EXPECT_EQ(summary.segments, 1);
  RecordingSink a, b;
  ComputeStabilityMeasures(plain, a);
  ComputeStabilityMeasures(gridded, b);
  ASSERT_EQ(a.series.size(), b.series.size());
  for (std::size_t k = 0; k < a.series.size(); ++k) {
    EXPECT_EQ(a.series[k].points, b.series[k].points) << k;
    EXPECT_EQ(a.series[k].limits, b.series[k].limits) << k;
  }
}

// Theo1 over long runs takes the expanded form per run; it agrees with the direct sum.
TEST(GappedRecord, Theo1OverLongRunsAgreesWithTheDirectSum) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> step(0, 1e-9);
  std::vector<double> times, values;
  double walk = 1e-6;
  for (int s = 0; s < 120000; ++s) {
    walk += step(rng);
    if (s == 50000 || s == 50001) continue;  // two holes: runs of 50000 and 69998
    times.push_back(kT0 + 10.0 * s);
    values.push_back(walk);
  }
  PhaseRecord record;
  ASSERT_TRUE(BuildGridRecord(times, values, {}, {}, record, nullptr));
  ASSERT_EQ(record.pieces.size(), 2u);
  Theo1Evaluator fast(record), direct(record);
  for (int m : {1280, 2560}) {
    const double tau = 10.0 * m;
    const double got = fast.Dev(m, tau);
    EXPECT_EQ(fast.LastMethod(), Theo1Evaluator::Method::Expanded) << m;
    const double want = std::sqrt(direct.DirectSum(m) / (0.75 * double(fast.LastTerms()) * tau * tau));
    EXPECT_EQ(fast.LastTerms(), (50000 - m) + (69998 - m));
    EXPECT_NEAR(got, want, 1e-9 * want) << m;
  }
}

// Runs whose slow wander outweighs their white phase noise (random-walk FM): the whole run's expanded
// form fails its rounding bound at small factors, and the run is summed in blocks; exact all the same.
TEST(GappedRecord, Theo1OverLongWanderingRunsTakesTheBlocks) {
  std::mt19937_64 rng(6);
  std::normal_distribution<double> unit(0, 1);
  std::vector<double> times, values;
  double y = 0, fm = 0;
  for (int s = 0; s < 600000; ++s) {
    fm += 10 * (y += 1e-14 * unit(rng));
    const double v = -5e-9 + fm + 2e-9 * unit(rng);
    if (s == 300000) continue;  // one hole: runs of 300000 and 299999
    times.push_back(kT0 + 10.0 * s);
    values.push_back(v);
  }
  PhaseRecord record;
  ASSERT_TRUE(BuildGridRecord(times, values, {}, {}, record, nullptr));
  ASSERT_EQ(record.pieces.size(), 2u);
  Theo1Evaluator fast(record), direct(record);
  for (int m : {160, 320}) {
    const double tau = 10.0 * m;
    const double got = fast.Dev(m, tau);
    EXPECT_EQ(fast.LastMethod(), Theo1Evaluator::Method::Blocked) << m;
    EXPECT_EQ(fast.LastTerms(), (300000 - m) + (299999 - m));
    const double want = std::sqrt(direct.DirectSum(m) / (0.75 * double(fast.LastTerms()) * tau * tau));
    EXPECT_NEAR(got, want, 1e-9 * want) << m;
  }
}

TEST(StatusLogStates, StateLinesOnlyWithTheirStamps) {
  const std::vector<std::string> lines = {
      "2016-05-04 10:00:00: The last Smartclock Status is undefined",
      "2016-05-04 10:00:00: Starting with status LOCK",
      "2016-05-04 11:00:10: User comment: Starting with status HOLD is what I expect",
      "2016-05-04 12:00:20: The Smartclock Status has changed to HOLD",
      "2016-05-04 12:30:00: Alarm: PPS TI out of range",
      "2016-05-04 13.00.30: The Smartclock Status has changed to  LOCK ",
      "2016-05-04 14:00:00 The Smartclock Status has changed to HOLD",  // no ": " after the stamp
      "garbage",
      "",
  };
  const auto marks = StateMarksFromStatusLog(lines);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_NEAR(marks[1].tS - marks[0].tS, 7220, 1e-3);  // 2 h 0 min 20 s apart
  EXPECT_TRUE(marks[0].locked);
  EXPECT_FALSE(marks[1].locked);
  EXPECT_TRUE(marks[2].locked);
  EXPECT_NEAR(marks[2].tS - marks[0].tS, 3 * 3600 + 30, 1e-3);
  EXPECT_EQ(DescribeSummary({100, 5, 2, 7, 0, 0}), "100 readings, 5 holes, 2 segments, 7 left out (out of lock)");
}

}  // namespace
}  // namespace kavrel::stability
