// Replot cost of the main chart: two series of a full day at one point per second (2 x 86,400),
// drawn through the TTimeChart binder at 1200 x 600 pixels on the offscreen platform.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <cmath>
#include <memory>
#include <random>

#include "base/LineSeries.h"
#include "charts/ui/TimeChart.h"

namespace {

using kavrel::base::TLineSeries;
using kavrel::charts::TTimeChart;

constexpr int kPoints = 86400;
constexpr double kStartDays = 46000.0;  // 2025-12-09
constexpr double kStepDays = 1.0 / 86400.0;

struct TFixture {
  TLineSeries ppsTi;
  TLineSeries efc;
  std::unique_ptr<QCustomPlot> plot;
  std::unique_ptr<TTimeChart> chart;

  TFixture() {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    double walk = 0;
    ppsTi.Reserve(kPoints + 1);
    efc.Reserve(kPoints + 1);
    for (int i = 0; i < kPoints; ++i) {
      walk += noise(rng);
      const double x = kStartDays + i * kStepDays;
      // A 30-minute hole in the record, as after a receiver restart.
      const bool isNull = i % 3600 == 0 || (i >= 40000 && i < 41800);
      ppsTi.Add(x, 2e-9 * std::sin(i / 5000.0) + 1e-10 * noise(rng), isNull);
      efc.Add(x, -12345.0 + walk, isNull);
    }
    plot = std::make_unique<QCustomPlot>();
    plot->resize(1200, 600);
    chart = std::make_unique<TTimeChart>(plot.get());
    plot->yAxis->setNumberFormat("ebc");
    plot->yAxis->setNumberPrecision(2);
    plot->yAxis2->setVisible(true);
    chart->AddSeries(ppsTi, plot->yAxis, "PPS TI", Qt::blue);
    chart->AddSeries(efc, plot->yAxis2, "EFC", QColor(255, 128, 0));
    chart->SetTitle("PPS TI & EFC", QColor(64, 0, 64));
    plot->show();
    chart->Refresh();
    plot->replot(QCustomPlot::rpImmediateRefresh);
  }
};

TFixture& Shared() {
  static TFixture f;
  return f;
}

void BM_FullReplot(benchmark::State& state) {
  TFixture& f = Shared();
  for (auto _ : state) f.plot->replot(QCustomPlot::rpImmediateRefresh);
  state.counters["points"] = 2.0 * static_cast<double>(f.ppsTi.Count());
}
BENCHMARK(BM_FullReplot)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One ten-second cycle as the main window does it: a point added to and the oldest removed from
// each model, the binder's copy and rescale, and the replot.
void BM_SampleCycle(benchmark::State& state) {
  TFixture& f = Shared();
  double x = f.ppsTi.Last().x;
  for (auto _ : state) {
    x += kStepDays;
    f.ppsTi.Add(x, 1e-9);
    f.efc.Add(x, -12000.0);
    f.ppsTi.DeleteFirst(1);
    f.efc.DeleteFirst(1);
    f.chart->Refresh();
    f.plot->replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(BM_SampleCycle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The binder's share of a cycle: copying both models into the graphs and rescaling.
void BM_RefreshCopy(benchmark::State& state) {
  TFixture& f = Shared();
  double x = f.ppsTi.Last().x;
  for (auto _ : state) {
    x += kStepDays;
    f.ppsTi.Add(x, 1e-9);
    f.efc.Add(x, -12000.0);
    f.chart->Refresh();
  }
}
BENCHMARK(BM_RefreshCopy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
