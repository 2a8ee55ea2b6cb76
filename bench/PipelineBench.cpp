// One HandleStatus step with full ten-day series: the status screen's satellite table, one point
// on each of the four series, trimming one point off each, and (in the first case) the data line.
// Also one idle timer tick, which runs ten times a second for weeks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "core/MainDispatch.h"
#include "core/SamplePipeline.h"
#include "link/HandOff.h"

namespace {

using namespace kavrel;

// Stamps are in days, so one second is 1/86400 and a 10-s step is 10 * kSecond.
constexpr double kSecond = 1.0 / 86400.0;
const base::TDateTime kStart = 42494.5;
// 86,400 points 10 s apart cover 864,000 s, exactly the ten days that Span returns.
constexpr int kTenDays = 86400;

const std::vector<std::string> kScreen = {
    "------------------------------- Receiver Status -------------------------------",
    "SYNCHRONIZATION ............................................. [ Outputs Valid ]",
    "SmartClock Mode ___________________________   Reference Outputs _______________",
    ">> Locked to GPS                              TFOM     3             FFOM     0",
    "   Recovery                                   1PPS TI -1.4 ns relative to GPS",
    "   Holdover                                   HOLD THR 1.000 us",
    "   Power-up                                   Holdover Uncertainty ____________",
    "                                              Predict  1.4 us/initial 24 hrs",
    "",
    "ACQUISITION ................................................ [ GPS 1PPS Valid ]",
    "Tracking: 8 ____   Not Tracking: 5 ________   Time ____________________________",
    "PRN  El  Az  C/N   PRN  El  Az                UTC      01:47:42     29 Jan 2007",
    "  5  17 277   36     2   7  90                GPS 1PPS Synchronized to UTC",
    "  7  53  97   39     9  12 161                ANT DLY  60 ns",
    "  8  33  56   37    15   6 324                Position ________________________",
    " 14  63 237   40    17  15 177                MODE     Hold",
    " 20  34 308   39    27   5  32",
    " 21  13 243   36                              LAT      N  47:31:18.546",
    " 22  42 233   40                              LON      W 122:12:22.128",
    " 30  -- ---   --                              HGT               +38.00 m  (MSL)",
    "ELEV MASK 10 deg",
    "HEALTH MONITOR ......................................................... [ OK ]",
    "Self Test: OK    Int Pwr: OK   Oven Pwr: OK   OCXO: OK   EFC: OK   GPS Rcv: OK ",
};

// Only the tracked count depends on complete; with complete false TrackedValid is false while the
// other three values stay valid.
core::TMonitorValues Values(bool complete) {
  core::TMonitorValues v;
  v.PpsTi = -1.4e-9;
  v.PpsTiValid = true;
  v.Efc = 809357;
  v.EfcValid = true;
  v.Hup = 1.4e-6;
  v.HupValid = true;
  v.TrackedCount = 8;
  v.TrackedValid = complete;
  return v;
}

// Span returns 14,400 minutes (10 days), matching the 86,400 points, so the series start full and
// each step both adds and trims. LastSampleTime is the stamp of the last filled point, so the
// first step lands exactly 10 s after it.
void Fill(core::TSamplePipeline& p) {
  p.Span = [] { return 10 * 1440; };
  for (int i = 0; i < kTenDays; ++i) {
    const double t = kStart + i * 10 * kSecond;
    p.Series.PpsTi.Add(t, 1e-9);
    p.Series.Efc.Add(t, 809357);
    p.Series.Hud.Add(t, 1e-6);
    p.Series.Sats.Add(t, 8);
  }
  p.LastSampleTime = kStart + (kTenDays - 1) * 10 * kSecond;
}

void RunSteps(benchmark::State& state, bool complete) {
  // mkdtemp replaces the XXXXXX in place; if it fails the folder falls back to /tmp.
  std::string dir = "/tmp/kavrel-bench-pipeline-XXXXXX";
  if (!::mkdtemp(dir.data())) dir = "/tmp";
  core::TSamplePipeline pipeline;
  pipeline.DataFolder = dir;
  Fill(pipeline);
  const core::TMonitorValues values = Values(complete);
  std::vector<std::string> trace;
  // The trace is cleared once it passes 1000 entries, so its memory stays bounded over millions of
  // iterations.
  const core::TTraceFn traceFn = [&](const std::string& text, bool) {
    if (trace.size() > 1000) trace.clear();
    trace.push_back(text);
  };
  base::TDateTime t = pipeline.LastSampleTime;
  for (auto _ : state) {
    // Each step is 10 s after the previous one, the same spacing as the filled points.
    t += 10 * kSecond;
    benchmark::DoNotOptimize(pipeline.HandleStatus(kScreen, t, values, {}, traceFn));
  }
  // Reports the PpsTi point count after the last step, showing whether adding and trimming kept
  // the series at its ten-day length.
  state.counters["points"] = static_cast<double>(pipeline.Series.PpsTi.Count());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void BM_HandleStatusTenDaysWithDataLine(benchmark::State& state) {
  RunSteps(state, true);
}
BENCHMARK(BM_HandleStatusTenDaysWithDataLine)->Unit(benchmark::kMicrosecond);

void BM_HandleStatusTenDaysChartsOnly(benchmark::State& state) {
  RunSteps(state, false);
}
BENCHMARK(BM_HandleStatusTenDaysChartsOnly)->Unit(benchmark::kMicrosecond);

// All objects are default-constructed, so the tick runs with empty series and no pending hand-off
// work.
void BM_Timer1TimerIdleTick(benchmark::State& state) {
  link::THandOff handOff;
  core::TMonitor monitor;
  core::TSamplePipeline pipeline;
  core::TMainDispatch dispatch(handOff, monitor, pipeline);
  const core::TTimerHooks hooks;
  int tick = 0;
  // (tick / 10) % 60 changes every ten ticks and wraps at 60: tick 125 gives 12, tick 605 gives 0.
  for (auto _ : state) benchmark::DoNotOptimize(dispatch.Timer1Timer((tick++ / 10) % 60, hooks));
}
BENCHMARK(BM_Timer1TimerIdleTick);

}  // namespace

BENCHMARK_MAIN();
