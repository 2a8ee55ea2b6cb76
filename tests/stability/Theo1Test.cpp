// The expanded (FFT) Theo1 against the direct double sum, which stays the reference: every factor of
// the progression, on the kinds of record a receiver gives.
#include "stability/Theo1.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>

namespace kavrel::stability {
namespace {

// The definition, summed plainly: i = 1 ... M - m, delta = 0 ... h - 1.
double ReferenceSum(const PhaseRecord& r, int m) {
  const double* x = r.X();
  const int h = m / 2;
  double s = 0;
  for (int i = 1; i <= r.M - m; ++i)
    for (int d = 0; d < h; ++d) {
      const double t = (x[i] - x[i - d + h]) + (x[i + m] - x[i + d + h]);
      s += t * t / (h - d);
    }
  return s;
}

struct TRecordCase {
  std::string name;
  std::vector<double> samples;
};

std::vector<TRecordCase> Records(int count) {
  std::mt19937_64 rng(4242);
  std::normal_distribution<double> unit(0, 1);
  std::vector<TRecordCase> cases;
  auto make = [&](const std::string& name, auto value) {
    std::vector<double> x(count);
    for (int k = 0; k < count; ++k) x[k] = value(k);
    cases.push_back({name, std::move(x)});
  };
  make("white phase", [&](int) { return 1e-9 * unit(rng); });
  double walk = 0;
  make("random walk", [&](int) { return walk += 1e-9 * unit(rng); });
  // A constant cable delay far above the noise.
  make("white phase on a large offset", [&](int) { return 5e-6 + 1e-9 * unit(rng); });
  walk = 0;
  make("random walk on a large offset", [&](int) { return 2.5e-5 + (walk += 1e-10 * unit(rng)); });
  // Frequency offset (a phase ramp) and frequency drift (a parabola) over the noise.
  make("phase ramp", [&](int k) { return 3e-6 + 2e-11 * k + 1e-9 * unit(rng); });
  walk = 0;
  make("frequency drift",
       [&](int k) { return 1e-6 + 1e-12 * k + 4e-15 * double(k) * k + (walk += 1e-10 * unit(rng)); });
  return cases;
}

// Every factor 10, 20, 40, ... below M, by both methods, at 1e-9 relative.
TEST(Theo1Expanded, AgreesWithTheDirectSumAtEveryFactor) {
  for (const auto& c : Records(6001)) {
    const PhaseRecord r = PhaseRecordFromSamples(c.samples);
    TTheo1Evaluator evaluator(r);
    int expandedFactors = 0, factors = 0;
    for (int m = 10; m < r.M; m *= 2) {
      const double want = ReferenceSum(r, m);
      const double expanded = evaluator.ExpandedSum(m);
      ++factors;
      if (expanded >= 0) {
        ++expandedFactors;
        EXPECT_NEAR(expanded, want, 1e-9 * want) << c.name << " m=" << m;
      }
      EXPECT_NEAR(evaluator.DirectSum(m), want, 1e-9 * want) << c.name << " m=" << m;
      const double tau = 10.0 * m;
      const double dev = evaluator.Dev(m, tau);
      const double wantDev = std::sqrt(want / (0.75 * (r.M - m) * tau * tau));
      EXPECT_NEAR(dev, wantDev, 1e-9 * wantDev) << c.name << " m=" << m;
    }
    // These records are ordinary: the rounding bound must not turn the expanded form away anywhere.
    EXPECT_EQ(expandedFactors, factors) << c.name;
  }
}

// Random-walk FM (integrated random walk) makes the expanded terms far larger than the result at
// small factors; there the rounding bound hands the factor to the direct sum, and Dev stays exact.
TEST(Theo1Expanded, RandomWalkFmFallsBackWhereNeeded) {
  std::mt19937_64 rng(17);
  std::normal_distribution<double> unit(0, 1e-12);
  std::vector<double> x(20001);
  double y = 0, phase = 0;
  for (double& v : x) v = phase += 10 * (y += unit(rng));
  const PhaseRecord r = PhaseRecordFromSamples(x);
  TTheo1Evaluator evaluator(r);
  for (int m = 10; m < r.M; m *= 2) {
    if (double(r.M - m) * (m / 2) > 4e9) continue;  // the reference would take too long
    const double want = std::sqrt(ReferenceSum(r, m) / (0.75 * (r.M - m) * 100.0 * m * m));
    EXPECT_NEAR(evaluator.Dev(m, 10.0 * m), want, 1e-9 * want) << m;
  }
}

// Whatever the noise, the factors that are dear to sum directly take a fast form, and it is exact.
// Where slow wander (random-walk FM) outweighs the short-term noise by far, the whole record's expanded
// form fails its rounding bound at the small factors: there the blocks with their own quadratics are
// taken. The direct sum is the reference.
TEST(Theo1Expanded, FastWhateverTheNoise) {
  constexpr int kCount = 400001;
  std::mt19937_64 rng(33);
  std::normal_distribution<double> unit(0, 1);
  struct TCase {
    std::string name;
    double white, offset, walkPm, walkFm;
    bool blocked;  // whether some factor needs the blocks
  };
  const TCase cases[] = {
      {"white phase on an offset", 2e-9, -5e-9, 0, 0, false},
      {"random walk (phase)", 0, 0, 1e-10, 0, false},
      {"random-walk FM", 0, 0, 0, 1e-14, true},
      {"white phase, offset, random-walk FM", 2e-9, -5e-9, 0, 1e-14, true},
      {"all three on a large offset", 2e-9, 2.5e-5, 2e-11, 1e-14, true},
  };
  for (const TCase& c : cases) {
    std::vector<double> x(kCount);
    double y = 0, fm = 0, pm = 0;
    for (double& v : x) {
      fm += 10 * (y += c.walkFm * unit(rng));
      pm += c.walkPm * unit(rng);
      v = c.offset + fm + pm + c.white * unit(rng);
    }
    const PhaseRecord r = PhaseRecordFromSamples(x);
    TTheo1Evaluator evaluator(r), reference(r);
    int blocked = 0;
    for (int m : {160, 320, 640}) {
      ASSERT_FALSE(Theo1DirectIsCheap(r.M, m));
      const double tau = 10.0 * m;
      const double want = std::sqrt(reference.DirectSum(m) / (0.75 * (r.M - m) * tau * tau));
      EXPECT_NEAR(evaluator.Dev(m, tau), want, 1e-9 * want) << c.name << " m=" << m;
      EXPECT_NE(evaluator.LastMethod(), TTheo1Evaluator::TMethod::Direct) << c.name << " m=" << m;
      blocked += evaluator.LastMethod() == TTheo1Evaluator::TMethod::Blocked;
    }
    if (c.blocked) {
      EXPECT_GT(blocked, 0) << c.name;
    } else {
      EXPECT_EQ(blocked, 0) << c.name;
    }
  }
}

// Records of odd length and factors off the progression, including m = M - 1 (one term in i).
TEST(Theo1Expanded, OddLengthsAndLastFactors) {
  for (int count : {127, 1000, 2049}) {
    for (const auto& c : Records(count)) {
      const PhaseRecord r = PhaseRecordFromSamples(c.samples);
      TTheo1Evaluator evaluator(r);
      for (int m : {2, 4, 12, 66, 100, 126, count - 2, count - 1}) {
        if (m % 2 || m >= r.M) continue;
        const double want = ReferenceSum(r, m);
        const double expanded = evaluator.ExpandedSum(m);
        if (expanded >= 0) {
          EXPECT_NEAR(expanded, want, 1e-9 * want) << c.name << " M=" << r.M << " m=" << m;
        }
      }
    }
  }
}

// Long records: a few large factors (the direct reference is slow). 530,000 samples take the blockwise
// correlations (beyond 262,144 samples) for the record, for the ends of the last factor and for the
// largest squares of its triangles.
TEST(Theo1Expanded, LongRecordLargeFactors) {
  auto cases = Records(530000);
  for (int k : {1, 3, 5}) {  // random walk, on an offset, with frequency drift
    const PhaseRecord r = PhaseRecordFromSamples(cases[k].samples);
    TTheo1Evaluator evaluator(r);
    for (int m : {2560, 526000}) {
      const double tau = 10.0 * m;
      const double want = std::sqrt(evaluator.DirectSum(m) / (0.75 * (r.M - m) * tau * tau));
      EXPECT_NEAR(evaluator.Dev(m, tau), want, 1e-9 * want) << cases[k].name << " m=" << m;
      EXPECT_EQ(evaluator.LastMethod(), TTheo1Evaluator::TMethod::Expanded) << m;
    }
  }
}

// Samples that are not numbers give no estimate by either method.
TEST(Theo1Expanded, NonFiniteSamplesGiveNoEstimate) {
  auto samples = Records(3000)[0].samples;
  samples[1500] = std::nan("");
  const PhaseRecord r = PhaseRecordFromSamples(samples);
  TTheo1Evaluator evaluator(r);
  for (int m : {10, 640, 2560}) EXPECT_EQ(evaluator.Dev(m, 10.0 * m), 0.0) << m;
}

// A flag set while one long factor runs ends it promptly: the direct sum (its partial result is of no
// use) and the expanded form, whose deviation is then "no estimate".
TEST(Theo1Expanded, CancelInsideOneFactor) {
  auto samples = Records(400000)[1].samples;
  const PhaseRecord r = PhaseRecordFromSamples(samples);
  for (bool direct : {true, false}) {
    std::atomic<bool> cancel{false};
    TTheo1Evaluator evaluator(r, &cancel);
    double result = -1;
    const int m = direct ? 20000 : 327680;
    std::thread worker([&] { result = direct ? evaluator.DirectSum(m) : evaluator.Dev(m, 10.0 * m); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = std::chrono::steady_clock::now();
    cancel = true;
    worker.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!direct) {
      EXPECT_EQ(result, 0.0);
    }
    // Generous for a loaded machine: the check is that it stops at all; the figure is printed.
    EXPECT_LT(ms, 2000.0) << m;
    std::printf("Theo1 %s m=%d: stopped %.1f ms after the flag\n", direct ? "direct" : "expanded", m, ms);
  }
}

}  // namespace
}  // namespace kavrel::stability
