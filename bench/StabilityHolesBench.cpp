// Holes and cuts against the fast paths: a year of 10-s readings (3,153,600 slots) with 0.5 % single
// holes and 40 segments (39 spells out of lock), all ten measures over their whole progressions,
// against the same record without holes; and Theo1 on the record with holes against the direct sum
// of its definition (the short holes filled, every unit whose slots i ... i + m hold readings of one
// segment), at the factors where the direct sum takes a few seconds at most.
//
// Usage: kavrel_bench_stabilityholesbench [SLOTS [HOLE_SHARE]]   (default 3153600 0.005; a share of
// 0 leaves the 40 segments alone, which puts Theo1's long runs on their expanded form)
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "stability/Estimators.h"
#include "stability/Record.h"

namespace {

using namespace kavrel::stability;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class TCountingSink : public TMeasureSink {
 public:
  void BeginSeries(const TMeasureSettings&) override {}
  void AddPoint(double x, double y) override { points.emplace_back(x, y); }
  void EndSeries() override {}
  std::vector<std::pair<double, double>> points;
};

// All ten measures; returns the processor time, prints one line per measure.
double RunAll(const PhaseRecord& record, const char* what, std::vector<std::vector<std::pair<double, double>>>* out) {
  std::printf("%s\n", what);
  double total = 0;
  for (TStabilityMeasure measure : kAllMeasures) {
    TCountingSink sink;
    const double before = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    AddMeasureSeries(record, measure, sink);
    const double cpu = CpuSeconds() - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += cpu;
    std::printf("  %-7s %3zu points  processor %8.3f s  wall %8.3f s\n", MeasureSettings(measure).shortName,
                sink.points.size(), cpu, wall);
    if (out) out->push_back(sink.points);
  }
  std::printf("  all ten: processor time %.3f s\n", total);
  std::fflush(stdout);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int slots = argc > 1 ? std::atoi(argv[1]) : 3153600;
  std::mt19937_64 rng(20261217);
  std::normal_distribution<double> step(0.0, 0.3e-9), noise(0.0, 0.5e-9);
  const double share = argc > 2 ? std::atof(argv[2]) : 0.005;
  std::bernoulli_distribution hole(share);
  const double t0 = 4.0e9;
  std::vector<double> allValues, times, values;
  allValues.reserve(slots);
  times.reserve(slots);
  values.reserve(slots);
  double walk = 0;
  for (int s = 0; s < slots; ++s) {
    walk = 0.995 * walk + step(rng);
    const double v = 2e-6 + walk + noise(rng);
    allValues.push_back(v);
    if (s > 0 && s < slots - 1 && hole(rng)) continue;
    times.push_back(t0 + 10.0 * s);
    values.push_back(v);
  }
  // 39 spells out of lock of 5 minutes, evenly spread: 40 segments.
  std::vector<TStateMark> states{{t0 - 100, true}};
  for (int k = 1; k < 40; ++k) {
    const double at = t0 + 10.0 * (double(slots) * k / 40);
    states.push_back({at, false});
    states.push_back({at + 300, true});
  }
  const PhaseRecord plain = PhaseRecordFromSamples(allValues);
  PhaseRecord holed;
  TRecordSummary summary;
  const double before = CpuSeconds();
  if (!BuildGridRecord(times, values, states, {}, holed, &summary)) return 1;
  const double gridCpu = CpuSeconds() - before;
  std::printf("%d slots: %s; grid built in %.3f s processor time\n", slots, DescribeSummary(summary).c_str(), gridCpu);

  const double plainCpu = RunAll(plain, "without holes", nullptr);
  std::vector<std::vector<std::pair<double, double>>> series;
  char title[80];
  std::snprintf(title, sizeof title, "%.2f %% single holes, 40 segments", share * 100);
  const double holedCpu = RunAll(holed, title, &series);
  std::printf("processor time with holes / without: %.3f (%.3f with the grid)\n", holedCpu / plainCpu,
              (holedCpu + gridCpu) / plainCpu);

  // Theo1 against its definition, summed directly over the units that count of the record with its
  // short holes filled (the record Theo1 evaluates), while the direct sum stays within a few seconds.
  const PhaseRecord filled = FillShortHoles(holed);
  const double* x = filled.X();
  const int M = filled.M;
  std::vector<int> runEnd(M + 2, 0);  // the last slot of the run of readings of one segment from k
  for (int k = M; k >= 1; --k)
    runEnd[k] = !filled.Holds(k)                                                               ? k - 1
                : (k < M && filled.Holds(k + 1) && filled.segment[k + 1] == filled.segment[k]) ? runEnd[k + 1]
                                                                                               : k;
  double worst = 0;
  const auto& theo1 = series[int(TStabilityMeasure::smTheo1)];
  for (const auto& [xS, value] : theo1) {
    const int m = int(std::lround(xS / 7.5));
    const int h = m / 2;
    if (double(M) * h > 2e9) {
      std::printf("  theo1 m=%-6d direct sum not checked (about %.1e terms)\n", m, double(M) * h);
      continue;
    }
    long double sum = 0;
    long units = 0;
    for (int i = 1; i + m <= M; ++i) {
      if (!filled.Holds(i) || runEnd[i] < i + m) continue;
      ++units;
      for (int d = 0; d < h; ++d) {
        const double t = (x[i] - x[i + h - d]) + (x[i + m] - x[i + h + d]);
        sum += (long double)t * t / (h - d);
      }
    }
    const double tau = 10.0 * m;
    const double direct = std::sqrt(double(sum / (0.75L * units * tau * tau)));
    const double rel = std::abs(value / direct - 1);
    worst = std::max(worst, rel);
    std::printf("  theo1 m=%-6d units %9ld  fast %.12e  direct %.12e  relative difference %.2e\n", m, units, value,
                direct, rel);
  }
  std::printf("Theo1 on the record with holes: largest relative difference from the direct sum %.2e (%s 1e-9)\n", worst,
              worst <= 1e-9 ? "within" : "NOT within");
  return 0;
}
