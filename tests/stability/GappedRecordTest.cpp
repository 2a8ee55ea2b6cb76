// Records with holes, a long hole and spells out of lock: the grid by time stamps, the segments, and
// every measure against a direct evaluation of the term rules over the slots; a record without holes
// gives the same figures as one read without stamps, to the last digit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "stability/Confidence.h"
#include "stability/Estimators.h"
#include "stability/Masks.h"
#include "stability/Record.h"
#include "stability/Theo1.h"

namespace kavrel::stability {
namespace {

using enum TStabilityMeasure;

constexpr double kT0 = 3.9e9;  // a stamp of our time in seconds (date-time days x 86400)

// ---- The direct evaluation: slots s = 0 ... S - 1, each with a value and its segment (-1: empty) ----

struct TSlots {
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

// Theo1's record: each hole of at most 10 slots between two readings of one segment filled by linear
// interpolation between them.
TSlots FilledShortHoles(const TSlots& r) {
  TSlots f = r;
  for (int a = 0; a < r.S(); ++a) {
    if (r.seg[a] < 0) continue;
    int b = a + 1;
    while (b < r.S() && r.seg[b] < 0) ++b;
    if (b == r.S() || b == a + 1 || b - a - 1 > 10 || r.seg[b] != r.seg[a]) continue;
    for (int k = a + 1; k < b; ++k) {
      f.x[k] = r.x[a] + (r.x[b] - r.x[a]) * (k - a) / (b - a);
      f.seg[k] = r.seg[a];
    }
  }
  return f;
}

// The slots as the record keeps them with cuts: a run of more than 10 empty slots as 11.
TSlots ShrunkLongHoles(const TSlots& r) {
  TSlots out;
  int empty = 0;
  for (int k = 0; k < r.S(); ++k) {
    empty = r.seg[k] < 0 ? empty + 1 : 0;
    if (empty > 11) continue;
    out.x.push_back(r.x[k]);
    out.seg.push_back(r.seg[k]);
  }
  return out;
}

// The value and the number of terms of one measure at one factor, by the rules as stated.
struct TDirect {
  double value = 0;
  long terms = 0;
};

TDirect Mean(double sum, long terms, double divisor) {
  return {terms ? std::sqrt(sum / (divisor * double(terms))) : 0.0, terms};
}

TDirect DirectMeasure(const TSlots& r, TStabilityMeasure measure, int m, double tau) {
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
      // Blocks of m slots at j, j + m, j + 2m; means over the readings present; each block holds at
      // least ceil(m / 2) readings and the span's first and last reading belong to one segment.
      for (long j = 0; j + 3L * m <= r.S(); ++j) {
        double mean[3];
        bool ok = true;
        for (int b = 0; b < 3 && ok; ++b) {
          double sum = 0;
          int n = 0;
          for (long k = j + b * m; k < j + (b + 1) * m; ++k)
            if (r.seg[k] >= 0) sum += x[k], ++n;
          ok = 2 * n >= m;
          mean[b] = n ? sum / n : 0;
        }
        int firstSeg = -1, lastSeg = -1;
        for (long k = j; k < j + 3L * m; ++k)
          if (r.seg[k] >= 0) {
            if (firstSeg < 0) firstSeg = r.seg[k];
            lastSeg = r.seg[k];
          }
        if (!ok || firstSeg != lastSeg) continue;
        const double t = m * (mean[2] - 2 * mean[1] + mean[0]);
        sum += t * t;
        ++terms;
      }
      TDirect d = Mean(sum, terms, 2.0 * m * m * tau * tau);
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
    case smTheo1: {
      // The holes of at most 10 slots between two readings of one segment filled by interpolation.
      const TSlots f = FilledShortHoles(r);
      for (long i = 0; i < f.S(); ++i) {
        if (!f.Run(i, i + m)) continue;
        for (int d = 0; d < m / 2; ++d) {
          const double t = (f.x[i] - f.x[i - d + m / 2]) + (f.x[i + m] - f.x[i + d + m / 2]);
          sum += t * t / (m / 2 - d);
        }
        ++terms;
      }
      return Mean(sum, terms, 0.75 * tau * tau);
    }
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
      // Windows of m + 1 slots inside one segment holding two readings: max - min of those present.
      double worst = 0;
      for (const auto& [f, l] : r.Segments())
        for (long i = f; i + m <= l; ++i) {
          double lo = HUGE_VAL, hi = -HUGE_VAL;
          int n = 0;
          for (long k = i; k <= i + m; ++k)
            if (r.seg[k] >= 0) lo = std::min(lo, x[k]), hi = std::max(hi, x[k]), ++n;
          if (n < 2) continue;
          worst = std::max(worst, hi - lo);
          ++terms;
        }
      return {worst, terms};
    }
  }
  return {};
}

struct TRecorded {
  std::vector<std::pair<double, double>> points;
  std::vector<std::pair<double, double>> limits;
};

class TRecordingSink : public TMeasureSink {
 public:
  void BeginSeries(const TMeasureSettings&) override { series.emplace_back(); }
  void AddPoint(double x, double y) override { series.back().points.emplace_back(x, y); }
  void EndSeries() override {}
  bool WantsIntervals() const override { return true; }
  void AddInterval(double lo, double hi) override { series.back().limits.emplace_back(lo, hi); }
  std::vector<TRecorded> series;
};

// ---- A record of 3000 slots: single holes, a long hole, a spell out of lock with readings and one
// without, a second reading in one slot, stamps off their slot by up to 3 s ----

struct TFixture {
  std::vector<double> times, values;
  std::vector<TStateMark> states;
  TSlots cut, uncut;  // what the rules give with and without cuts
};

TFixture MakeFixture(unsigned seed) {
  TFixture f;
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

void ExpectSeriesMatchDirect(const PhaseRecord& record, const TSlots& slots, const char* what) {
  TRecordingSink sink;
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
      const TDirect want = DirectMeasure(slots, measure, m, tau);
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
  const TFixture f = MakeFixture(1);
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
  // Every empty slot but those of the long hole and the spell out of lock is filled for Theo1.
  const TSlots filled = FilledShortHoles(f.cut);
  EXPECT_EQ(summary.interpolated,
            long(std::count_if(filled.seg.begin(), filled.seg.end(), [](int g) { return g >= 0; })) - readings);
  EXPECT_GT(summary.interpolated, 30);
  ExpectSeriesMatchDirect(record, ShrunkLongHoles(f.cut), "cuts");
}

TEST(GappedRecord, NoCutsKeepsOneSegmentAndEveryReading) {
  const TFixture f = MakeFixture(2);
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
  const TFixture f = MakeFixture(3);
  TRecordOptions options;
  options.skipAfterLockS = 100;  // ten slots after each return
  PhaseRecord record;
  TRecordSummary summary;
  ASSERT_TRUE(BuildGridRecord(f.times, f.values, f.states, options, record, &summary));
  TSlots want = f.cut;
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
  ExpectSeriesMatchDirect(record, ShrunkLongHoles(want), "skip after lock");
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
  TRecordingSink a, b;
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
  TTheo1Evaluator fast(record), direct(record);
  for (int m : {1280, 2560}) {
    const double tau = 10.0 * m;
    const double got = fast.Dev(m, tau);
    EXPECT_EQ(fast.LastMethod(), TTheo1Evaluator::TMethod::Expanded) << m;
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
  TTheo1Evaluator fast(record), direct(record);
  for (int m : {160, 320}) {
    const double tau = 10.0 * m;
    const double got = fast.Dev(m, tau);
    EXPECT_EQ(fast.LastMethod(), TTheo1Evaluator::TMethod::Blocked) << m;
    EXPECT_EQ(fast.LastTerms(), (300000 - m) + (299999 - m));
    const double want = std::sqrt(direct.DirectSum(m) / (0.75 * double(fast.LastTerms()) * tau * tau));
    EXPECT_NEAR(got, want, 1e-9 * want) << m;
  }
}

// ---- Records built from slots: NaN marks an empty slot; states as marks on the slot scale ----

constexpr double kHole = std::numeric_limits<double>::quiet_NaN();

double At(double slot) {
  return kT0 + 10.0 * slot;
}

PhaseRecord GridOf(const std::vector<double>& slots, const std::vector<TStateMark>& states = {},
                   TRecordSummary* summary = nullptr, bool cuts = true) {
  std::vector<double> times, values;
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (std::isnan(slots[s])) continue;
    times.push_back(At(double(s)));
    values.push_back(slots[s]);
  }
  TRecordOptions options;
  options.cuts = cuts;
  PhaseRecord record;
  EXPECT_TRUE(BuildGridRecord(times, values, states, options, record, summary));
  return record;
}

// MDEV's block means worked by hand (values in ns, tau0 10 s). Slots 1 ... 9 hold 1 2 _ 5 3 0 4 6 2.
// m = 1: only the spans of three full slots: (5,3,0) -1, (3,0,4) 7, (0,4,6) -2, (4,6,2) -6.
// m = 2 (a block needs one reading): j = 1: 2 (mean{3,0} - 2 mean{5} + mean{1,2}) = 2 (1.5 - 10 + 1.5)
//   = -14; j = 2: 2 (2 - 8 + 2) = -8; j = 3: 2 (5 - 3 + 5) = 14; j = 4: 2 (4 - 4 + 4) = 8.
// m = 3 (two readings a block): j = 1: 3 (4 - 2 * 8/3 + 1.5) = 0.5.
// With slot 2 empty as well, m = 3's first block holds one reading: no term. With a spell out of lock
// between slots 5 and 6 (no empty slot), the spans holding readings of both sides do not count.
TEST(GappedRecord, ModifiedAllanBlockMeansByHand) {
  const double ns = 1e-9;
  const std::vector<double> base = {1, 2, kHole, 5, 3, 0, 4, 6, 2};
  std::vector<double> twoHoles = base;
  twoHoles[1] = kHole;
  const std::vector<TStateMark> cut = {{At(-1), true}, {At(4.3), false}, {At(4.6), true}};
  struct TCase {
    const char* what;
    std::vector<double> slots;
    std::vector<TStateMark> states;
    int m;
    double sumOfSquares;  // ns^2
    long terms;
  } cases[] = {
      {"m 1", base, {}, 1, 1 + 49 + 4 + 36, 4},
      {"m 2", base, {}, 2, 196 + 64 + 196 + 64, 4},
      {"m 3", base, {}, 3, 0.25, 1},
      {"m 3, one reading in a block", twoHoles, {}, 3, 0, 0},
      {"m 1, two segments", base, cut, 1, 4 + 36, 2},
      {"m 2, two segments", base, cut, 2, 0, 0},
  };
  for (const TCase& c : cases) {
    std::vector<double> slots = c.slots;
    for (double& v : slots) v *= ns;
    const PhaseRecord record = GridOf(slots, c.states);
    ASSERT_FALSE(record.Contiguous()) << c.what;
    const double tau = 10.0 * c.m;
    const double want = c.terms ? std::sqrt(c.sumOfSquares / (2.0 * c.m * c.m * tau * tau * c.terms)) * ns : 0.0;
    long terms = -1;
    EXPECT_NEAR(EvaluateMeasure(record, smMdev, c.m, tau, &terms), want, 1e-12 * want) << c.what;
    EXPECT_EQ(terms, c.terms) << c.what;
    EXPECT_NEAR(TimeDev(record, c.m, tau), want * tau / std::sqrt(3.0), 1e-12 * want * tau) << c.what;
  }
}

// Cut into segments but without a hole, MDEV, TDEV and MTIE keep the figures of the rules for whole
// runs of readings (the sum of m consecutive second differences, every window of n + 1 readings), to
// 1e-12.
TEST(GappedRecord, SegmentsWithoutHolesKeepTheirFigures) {
  std::mt19937_64 rng(6);
  std::normal_distribution<double> noise(0, 2e-9);
  std::vector<double> slots(5000);
  double walk = -5e-9;
  for (double& v : slots) v = (walk += 0.2 * noise(rng)) + noise(rng);
  // Out of lock between slots 1999 and 2000 and between 3499 and 3500, no reading lost.
  const std::vector<TStateMark> states = {
      {At(-1), true}, {At(1998.4), false}, {At(1998.6), true}, {At(3498.4), false}, {At(3498.6), true}};
  TRecordSummary summary;
  const PhaseRecord record = GridOf(slots, states, &summary);
  ASSERT_EQ(summary.segments, 3);
  ASSERT_EQ(summary.holes, 0);
  const std::pair<int, int> runs[] = {{0, 1998}, {1999, 3498}, {3499, 4999}};
  for (int m = 1; 3 * m <= 2000; m *= 2) {
    const double tau = 10.0 * m;
    double sum = 0;
    long terms = 0;
    for (auto [f, l] : runs)
      for (int j = f; j + 3 * m - 1 <= l; ++j) {
        double s = 0;
        for (int i = j; i < j + m; ++i) s += slots[i + 2 * m] - 2 * slots[i + m] + slots[i];
        sum += s * s;
        ++terms;
      }
    const double want = std::sqrt(sum / (2.0 * m * m * tau * tau * terms));
    long got = 0;
    EXPECT_NEAR(EvaluateMeasure(record, smMdev, m, tau, &got), want, 1e-12 * want) << m;
    EXPECT_EQ(got, terms) << m;
  }
  for (const TMtiePoint& p : MtieProgression(record)) {
    double worst = 0;
    for (auto [f, l] : runs)
      for (int i = f; i + p.n <= l; ++i) {
        const auto [lo, hi] = std::minmax_element(slots.begin() + i, slots.begin() + i + p.n + 1);
        worst = std::max(worst, *hi - *lo);
      }
    EXPECT_EQ(p.value, worst) << p.n;
    EXPECT_EQ(Mtie(record, p.n), worst) << p.n;
  }
  EXPECT_EQ(MtieProgression(record).back().n, 1024);  // the longest segment holds 1501 slots
}

// A day of 10-s readings, 2 ns white PM and a 500 ns phase step: the step fails PRTC-A and PRC on
// MTIE and TDEV, also when the reading at the step is lost (the windows and blocks over the step take
// the readings on both sides of the hole).
TEST(GappedRecord, PhaseStepAcrossALostReadingFailsTheMasks) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> white(0, 2e-9);
  std::vector<double> slots(8640);
  for (std::size_t s = 0; s < slots.size(); ++s) slots[s] = white(rng) + (s >= 4000 ? 500e-9 : 0.0);
  std::vector<double> lost = slots;
  lost[4000] = kHole;
  for (const auto& [what, record] : {std::pair{"complete", GridOf(slots)}, std::pair{"lost", GridOf(lost)}}) {
    EXPECT_EQ(record.Contiguous(), what == std::string("complete"));
    TRecordingSink sink;
    ComputeStabilityMeasures(record, sink);
    for (const char* name : {"prtc-a", "prc"}) {
      const TMask* mask = FindMask(name);
      ASSERT_NE(mask, nullptr);
      const auto mtie = JudgeMask(*mask, TMaskMeasure::Mtie, sink.series[int(smMtie)].points);
      const auto tdev = JudgeMask(*mask, TMaskMeasure::Tdev, sink.series[int(smTdev)].points);
      ASSERT_TRUE(mtie && tdev) << what << " " << name;
      EXPECT_FALSE(mtie->pass) << what << " " << name;
      EXPECT_FALSE(tdev->pass) << what << " " << name;
    }
    // MTIE from two steps on spans the step: about 500 ns.
    EXPECT_GT(Mtie(record, 2), 480e-9) << what;
  }
}

// Theo1's fill: a hole of two slots inside a segment takes the line between its neighbours; a hole
// across a spell out of lock and a hole of eleven slots (kept with no cuts) stay holes.
TEST(GappedRecord, Theo1FillsShortHolesInsideASegment) {
  const std::vector<double> slots = {1, kHole, kHole, 4, 5, kHole, 7, 8};
  const std::vector<TStateMark> cut = {{At(-1), true}, {At(5.2), false}, {At(5.4), true}};
  TRecordSummary summary;
  const PhaseRecord record = GridOf(slots, cut, &summary);
  EXPECT_EQ(ShortHoleSlots(record), 2);
  EXPECT_EQ(summary.interpolated, 2);
  const PhaseRecord filled = FillShortHoles(record);
  ASSERT_EQ(filled.M, 8);
  EXPECT_DOUBLE_EQ(filled.X()[2], 2.0);
  EXPECT_DOUBLE_EQ(filled.X()[3], 3.0);
  EXPECT_FALSE(filled.Holds(6));
  ASSERT_EQ(filled.pieces.size(), 2u);
  EXPECT_EQ(filled.pieces[0].first, 1);
  EXPECT_EQ(filled.pieces[0].last, 5);
  EXPECT_EQ(DescribeSummary(summary),
            "5 readings, 3 holes, 2 segments, 0 left out (out of lock); Theo1 interpolated 2 readings in holes of at "
            "most 10 slots");

  std::vector<double> longHole(20, 1.0);
  for (int s = 3; s < 14; ++s) longHole[s] = kHole;
  longHole[15] = kHole;
  const PhaseRecord uncut = GridOf(longHole, {}, nullptr, false);
  EXPECT_EQ(ShortHoleSlots(uncut), 1);
  const PhaseRecord uncutFilled = FillShortHoles(uncut);
  EXPECT_FALSE(uncutFilled.Holds(4));
  EXPECT_TRUE(uncutFilled.Holds(16));
  // Theo1's record is the record itself where nothing is filled, else the filled copy.
  std::optional<PhaseRecord> storage;
  EXPECT_EQ(&Theo1Record(uncutFilled, storage), &uncutFilled);
  EXPECT_FALSE(storage);
  const PhaseRecord& theo1 = Theo1Record(record, storage);
  ASSERT_TRUE(storage);
  EXPECT_EQ(&theo1, &*storage);
  EXPECT_EQ(theo1.values, filled.values);
}

// Single lost readings and short restarts (holes, not cuts) shorten no series of MDEV, TDEV, MTIE or
// Theo1: each is as long as with the spells out of lock alone.
TEST(GappedRecord, ShortHolesShortenNoSeries) {
  std::mt19937_64 rng(8);
  std::normal_distribution<double> white(0, 2e-9), step(0, 0.3e-9);
  std::bernoulli_distribution lost(0.01);
  const int S = 60000;
  std::vector<double> spells(S), holes;
  double walk = -5e-9;
  for (double& v : spells) v = (walk += step(rng)) + white(rng);
  // Out of lock for an hour (360 slots) twice: readings left out, cuts.
  const std::vector<TStateMark> states = {
      {At(-1), true}, {At(19999.5), false}, {At(20359.5), true}, {At(39999.5), false}, {At(40359.5), true}};
  holes = spells;
  for (int s = 1; s < S - 1; ++s)
    if (lost(rng)) holes[s] = kHole;
  for (int restart = 15000; restart < S; restart += 15000)  // 90 s restarts: nine empty slots
    for (int s = restart; s < restart + 9; ++s) holes[s] = kHole;
  TRecordSummary withHoles;
  const PhaseRecord a = GridOf(spells, states), b = GridOf(holes, states, &withHoles);
  EXPECT_GT(withHoles.interpolated, 600);
  TRecordingSink alone, holed;
  ComputeStabilityMeasures(a, alone);
  ComputeStabilityMeasures(b, holed);
  for (TStabilityMeasure measure : {smMdev, smTdev, smMtie, smTheo1}) {
    const auto& want = alone.series[int(measure)].points;
    const auto& got = holed.series[int(measure)].points;
    EXPECT_GT(want.size(), 10u) << MeasureSettings(measure).shortName;
    ASSERT_EQ(got.size(), want.size()) << MeasureSettings(measure).shortName;
    EXPECT_EQ(got.back().first, want.back().first) << MeasureSettings(measure).shortName;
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

// ---- A measure's series at a list of factors (kavrel-tool's --m and --theo1-m) ----

// Also counts the factors the builder announces before evaluating them.
class TListingSink : public TRecordingSink {
 public:
  void Evaluating(double tauS) override { evaluated.push_back(tauS); }
  std::vector<double> evaluated;
};

TRecorded ListedSeries(const PhaseRecord& record, TStabilityMeasure measure, std::vector<int> factors,
                       std::vector<double>* evaluated = nullptr) {
  TListingSink sink;
  AddMeasureSeries(record, measure, sink, 10.0, factors);
  EXPECT_EQ(sink.series.size(), 1u);
  if (evaluated) *evaluated = sink.evaluated;
  return sink.series.at(0);
}

// Listing the progression's own factors gives the progression's series, points and limits alike, on a
// record with holes and on a contiguous one: MTIE at its doubling factors window by window equals its
// running-extremes progression.
TEST(ListedFactors, TheProgressionsFactorsGiveTheProgression) {
  const TFixture f = MakeFixture(5);
  PhaseRecord gapped;
  ASSERT_TRUE(BuildGridRecord(f.times, f.values, f.states, {}, gapped, nullptr));
  ASSERT_FALSE(gapped.Contiguous());
  std::vector<double> walk;
  for (int s = 0; s < 1500; ++s) walk.push_back(f.values[std::size_t(s)]);
  const PhaseRecord contiguous = PhaseRecordFromSamples(walk);
  for (const PhaseRecord* record : {static_cast<const PhaseRecord*>(&gapped), &contiguous}) {
    for (TStabilityMeasure measure : kAllMeasures) {
      const char* name = MeasureSettings(measure).shortName;
      TRecordingSink whole;
      AddMeasureSeries(*record, measure, whole, 10.0);
      ASSERT_EQ(whole.series.size(), 1u);
      const TRecorded& want = whole.series[0];
      std::vector<int> factors;
      for (const auto& p : want.points)
        factors.push_back(int(std::lround(p.first / (measure == smTheo1 ? 7.5 : 10.0))));
      ASSERT_GT(factors.size(), 2u) << name;
      const TRecorded got = ListedSeries(*record, measure, factors);
      ASSERT_EQ(got.points.size(), want.points.size()) << name;
      for (std::size_t k = 0; k < want.points.size(); ++k) {
        EXPECT_EQ(got.points[k].first, want.points[k].first) << name << " " << k;
        EXPECT_NEAR(got.points[k].second, want.points[k].second, 1e-12 * want.points[k].second) << name << " " << k;
      }
      // Limits where the progression has them (MTIE's doubling path has none).
      if (measure != smMtie) {
        EXPECT_EQ(got.limits, want.limits) << name;
      }
    }
  }
}

// Factors come in the order given; those without a value are left out (MTIE keeps a value of 0
// wherever a window holds two readings), also factors far beyond the record.
TEST(ListedFactors, OrderGivenAndFactorsWithoutAValueLeftOut) {
  const TFixture f = MakeFixture(6);
  PhaseRecord record;
  ASSERT_TRUE(BuildGridRecord(f.times, f.values, f.states, {}, record, nullptr));
  const int huge = 1000000000;
  std::vector<double> evaluated;
  const TRecorded adev = ListedSeries(record, smAdev, {7, 1, huge, 3}, &evaluated);
  ASSERT_EQ(adev.points.size(), 3u);
  EXPECT_EQ(adev.points[0].first, 70);
  EXPECT_EQ(adev.points[1].first, 10);
  EXPECT_EQ(adev.points[2].first, 30);
  EXPECT_DOUBLE_EQ(adev.points[0].second, AllanDev(record, 7, 70));
  EXPECT_EQ(evaluated, (std::vector<double>{70, 10, 10.0 * huge, 30}));  // every factor is announced
  for (TStabilityMeasure measure : {smMdev, smTdev, smTotdev, smTieRms})
    EXPECT_EQ(ListedSeries(record, measure, {huge, 2}).points.size(), 1u) << MeasureSettings(measure).shortName;
  const TRecorded theo1 = ListedSeries(record, smTheo1, {100, huge});
  ASSERT_EQ(theo1.points.size(), 1u);
  EXPECT_EQ(theo1.points[0].first, 750);

  // Equal readings: every deviation is 0 (no value), MTIE is 0 at every factor with a window.
  const PhaseRecord flat = PhaseRecordFromSamples(std::vector<double>(20, 5e-9));
  EXPECT_TRUE(ListedSeries(flat, smOadev, {1, 2}).points.empty());
  const TRecorded mtie = ListedSeries(flat, smMtie, {1, 19, 20, 5});
  EXPECT_EQ(mtie.points, (std::vector<std::pair<double, double>>{{10, 0}, {190, 0}, {50, 0}}));
}

}  // namespace
}  // namespace kavrel::stability
