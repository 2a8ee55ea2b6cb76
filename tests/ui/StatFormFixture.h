#pragma once
// What the stability window's tests share: a simulated PPS TI record, the measures computed
// straight from it (points and 1-sigma limits) to hold the chart against, and running the window's
// command to its end.

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/LineSeries.h"
#include "stability/Estimators.h"
#include "stability/ui/StatUnit.h"
#include "support/EventLoop.h"

namespace kavrel::stability::statform {

// PPS TI of a GPSDO: a bounded random walk of nanosecond values plus measurement noise, every 10 s.
inline base::TLineSeries SimulatedPpsTi(int samples, unsigned seed = 7) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> step(0.0, 0.25e-9), noise(0.0, 0.6e-9);
  base::TLineSeries series;
  series.Reserve(samples);
  double walk = 0;
  const double start = 46000.0;  // days since 1899-12-30
  for (int k = 0; k < samples; ++k) {
    walk = 0.998 * walk + step(rng);
    series.Add(start + k * 10.0 / 86400.0, 1.5e-9 + walk + noise(rng));
  }
  return series;
}

struct TRecordedSeries {
  std::string title;
  std::vector<std::pair<double, double>> points;
  std::vector<std::pair<double, double>> limits;  // NaN where a point has none
};

class TRecordingSink : public TMeasureSink {
 public:
  explicit TRecordingSink(bool wantsIntervals) : m_wantsIntervals(wantsIntervals) {}
  void BeginSeries(const TMeasureSettings& s) override { series.push_back({s.title, {}, {}}); }
  void AddPoint(double x, double y) override {
    series.back().points.emplace_back(x, y);
    series.back().limits.emplace_back(std::nan(""), std::nan(""));
  }
  void AddInterval(double lo, double hi) override { series.back().limits.back() = {lo, hi}; }
  bool WantsIntervals() const override { return m_wantsIntervals; }
  void EndSeries() override {}
  std::vector<TRecordedSeries> series;

 private:
  bool m_wantsIntervals;
};

// The measures of a record as the estimators give them, without the window; their limits only
// when asked for (they take a while on long records).
inline std::vector<TRecordedSeries> Expected(const base::TLineSeries& ppsTi, bool withLimits = false) {
  TRecordingSink sink(withLimits);
  ComputeStabilityMeasures(BuildPhaseRecord(ppsTi), sink);
  return sink.series;
}

inline std::vector<std::pair<double, double>> Points(const QCPGraph* g) {
  std::vector<std::pair<double, double>> p;
  for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) p.emplace_back(it->key, it->value);
  return p;
}

// Runs the command and waits until its computation has finished and the window is idle again.
inline bool RunCommand(TStatForm& form, int timeoutMs = 60000) {
  bool finished = false;
  auto c = QObject::connect(&form, &TStatForm::ComputationFinished, [&] { finished = true; });
  form.TimeStabClick();
  const bool ok = test::ProcessEventsUntil([&] { return finished && !form.Busy(); }, timeoutMs);
  QObject::disconnect(c);
  return ok;
}

// The deviation chart holds exactly these series but TDEV, which has the time-error chart to itself,
// by name and point for point; the time-error chart holds TIE rms, MTIE and TDEV (then the masks).
inline void ExpectChartShows(const TStatForm& form, std::vector<TRecordedSeries> want) {
  const std::string tdev = MeasureSettings(TStabilityMeasure::smTdev).title;
  std::vector<TRecordedSeries> timeErrors;
  for (const auto& w : want)
    if (w.title == tdev || w.title == MeasureSettings(TStabilityMeasure::smTieRms).title ||
        w.title == MeasureSettings(TStabilityMeasure::smMtie).title)
      timeErrors.push_back(w);
  std::erase_if(want, [&](const TRecordedSeries& w) { return w.title == tdev; });
  QCustomPlot* te = form.TimeErrorChart();
  ASSERT_GE(te->graphCount(), int(timeErrors.size()));
  for (std::size_t i = 0; i < timeErrors.size(); ++i) {
    EXPECT_EQ(te->graph(int(i))->name().toStdString(), timeErrors[i].title);
    EXPECT_EQ(Points(te->graph(int(i))), timeErrors[i].points) << timeErrors[i].title;
  }
  QCustomPlot* chart = form.StatChart();
  ASSERT_EQ(chart->graphCount(), int(want.size()));
  for (int i = 0; i < chart->graphCount(); ++i) {
    EXPECT_EQ(chart->graph(i)->name().toStdString(), want[i].title);
    EXPECT_EQ(Points(chart->graph(i)), want[i].points) << want[i].title;
  }
}

}  // namespace kavrel::stability::statform
