// Cost of the stability measures on a day (8,640) and on ten days (86,400) of 10-s PPS TI samples:
// each measure over its whole factor progression, as the window computes it, and all nine together.
#include <benchmark/benchmark.h>

#include <random>

#include "stability/Estimators.h"

namespace {

using namespace kavrel::stability;

// A GPSDO-like PPS TI record: a bounded random walk of nanosecond steps plus white measurement noise.
PhaseRecord MakeRecord(int samples) {
  std::mt19937_64 rng(20261216);
  std::normal_distribution<double> step(0.0, 0.3e-9), noise(0.0, 0.5e-9);
  std::vector<double> x(samples);
  double walk = 0;
  for (auto& v : x) {
    walk = 0.995 * walk + step(rng);
    v = 2e-9 + walk + noise(rng);
  }
  PhaseRecord record = PhaseRecordFromSamples(x);
  record.values[0] = 1.0;  // the oldest chart point never takes part
  return record;
}

const PhaseRecord& Record(int samples) {
  static const PhaseRecord day = MakeRecord(8640), tenDays = MakeRecord(86400);
  return samples == 8640 ? day : tenDays;
}

class CountingSink : public TMeasureSink {
 public:
  void BeginSeries(const TMeasureSettings&) override {}
  void AddPoint(double, double y) override {
    benchmark::DoNotOptimize(y);
    ++points;
  }
  void EndSeries() override {}
  int points = 0;
};

void BM_Measure(benchmark::State& state) {
  const auto measure = TStabilityMeasure(state.range(0));
  const PhaseRecord& record = Record(int(state.range(1)));
  int points = 0;
  for (auto _ : state) {
    CountingSink sink;
    AddMeasureSeries(record, measure, sink);
    points = sink.points;
  }
  state.SetLabel(std::string(MeasureSettings(measure).shortName) + ", " + std::to_string(points) + " points");
}

void BM_AllNine(benchmark::State& state) {
  const PhaseRecord& record = Record(int(state.range(0)));
  for (auto _ : state) {
    CountingSink sink;
    ComputeStabilityMeasures(record, sink);
    benchmark::DoNotOptimize(sink.points);
  }
}

void MeasureArgs(benchmark::internal::Benchmark* b) {
  for (int samples : {8640, 86400})
    for (int m = 0; m < kMeasureCount; ++m) b->Args({m, samples});
}

BENCHMARK(BM_Measure)->Apply(MeasureArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllNine)->Arg(8640)->Arg(86400)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
