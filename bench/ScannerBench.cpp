// Lines per second of the numeric field scanner on the lines it reads most: status-screen lines
// (from the Z3805A capture), data-file lines (a week of history is 60480 of them) and a long line.
#include <benchmark/benchmark.h>

#include <string>

#include "scan/Scanner.h"

namespace {

using kavrel::scan::ScanNumericFields;
using kavrel::scan::TNumericFields;

void Run(benchmark::State& state, const std::string& line) {
  TNumericFields fields;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScanNumericFields(line, fields));
    benchmark::DoNotOptimize(fields);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}

void BM_StatusSatelliteRow(benchmark::State& state) {
  Run(state, " 18  79   2   32     5  25  50                GPS 1PPS Synchronized to UTC\r\n");
}
BENCHMARK(BM_StatusSatelliteRow);

void BM_StatusTimeRow(benchmark::State& state) {
  Run(state, "PRN  El  Az  C/N   PRN  El  Az                UTC      14:45:02     27 Dec 2006\r\n");
}
BENCHMARK(BM_StatusTimeRow);

void BM_DataFileLine(benchmark::State& state) {
  Run(state,
      "+5.751250000000000E+04\t+1.234000000000000E-08\t-1.234500000000000E+04\t+2.500000000000000E-07\t"
      "+8.000000000000000E+00\r\n");
}
BENCHMARK(BM_DataFileLine);

void BM_LongLineOf10000Fields(benchmark::State& state) {
  std::string line;
  for (int i = 0; i < 10000; ++i) line += "-1.5E-3 ";
  Run(state, line);
}
BENCHMARK(BM_LongLineOf10000Fields);

}  // namespace

BENCHMARK_MAIN();
