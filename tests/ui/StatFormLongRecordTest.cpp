// The stability window on long records: the progress bar, cancelling a running computation by
// closing the window or by a new request, and the confidence intervals as error bars.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QProgressBar>
#include <cmath>
#include <cstdio>
#include <random>

#include "stability/Estimators.h"
#include "stability/ui/StatUnit.h"
#include "support/EventLoop.h"
#include "ui/StatFormFixture.h"

namespace kavrel::stability {
namespace {

using namespace statform;

int TotalPoints(const TStatForm& form) {
  int n = 0;
  for (int i = 0; i < form.StatChart()->graphCount(); ++i) n += form.StatChart()->graph(i)->dataCount();
  return n;
}

// Starts a computation on a long record and waits until Theo1, the longest measure, is under way.
void StartAndWaitForTheo1(TStatForm& form) {
  form.TimeStabClick();
  ASSERT_TRUE(form.Busy());
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return form.StatChart()->graphCount() >= 7; }, 120000));
  test::ProcessEventsFor(100);  // well inside its factors
  ASSERT_TRUE(form.Busy()) << "the record was too short to catch the computation running";
}

constexpr int kLongRecord = 1500000;  // about 6 months of samples: Theo1 alone takes seconds

TEST(StatFormLongRecord, ClosingTheWindowCancelsTheComputation) {
  base::TLineSeries series = SimulatedPpsTi(kLongRecord, 3);
  TStatForm form(&series);
  StartAndWaitForTheo1(form);
  QElapsedTimer timer;
  timer.start();
  form.close();
  // close() returns once the computation has stopped; the figure is printed, the bound is generous
  // for a loaded machine (the window's goal is 100 ms).
  const qint64 ms = timer.elapsed();
  std::printf("closing during Theo1: computation stopped after %lld ms\n", static_cast<long long>(ms));
  EXPECT_FALSE(form.Busy());
  EXPECT_LT(ms, 1000);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(form.ProgressBar()->isVisible());
  // Nothing of the stopped computation arrives later.
  const int points = TotalPoints(form), graphs = form.StatChart()->graphCount();
  test::ProcessEventsFor(300);
  EXPECT_EQ(TotalPoints(form), points);
  EXPECT_EQ(form.StatChart()->graphCount(), graphs);
}

TEST(StatFormLongRecord, ANewRequestCancelsTheRunningOne) {
  base::TLineSeries series = SimulatedPpsTi(kLongRecord, 4);
  TStatForm form(&series);
  StartAndWaitForTheo1(form);
  // The record shrinks to a day; the new request replaces the running one.
  series.DeleteFirst(series.Count() - 8641);
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(RunCommand(form, 120000));
  std::printf("new request during Theo1: the day was computed %lld ms later\n",
              static_cast<long long>(timer.elapsed()));
  const auto want = Expected(series);
  ASSERT_EQ(want.size(), std::size_t(kMeasureCount));
  ExpectChartShows(form, want);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(StatFormLongRecord, ProgressBarWhileComputing) {
  base::TLineSeries series = SimulatedPpsTi(400000, 5);
  TStatForm form(&series);
  QProgressBar* bar = form.ProgressBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  bool finished = false;
  QObject::connect(&form, &TStatForm::ComputationFinished, [&] { finished = true; });
  std::vector<int> values;
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
  form.TimeStabClick();
  EXPECT_TRUE(bar->isVisible());
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return finished; }, 120000));
  EXPECT_FALSE(bar->isVisible());
  ASSERT_GE(values.size(), 3u);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(values.back(), bar->maximum());
}

// The error bars are off until "Error Bars" is checked in the window's menu; they show the 1-sigma
// limits the estimators give for each point, and nothing for TIE rms and MTIE.
TEST(StatFormLongRecord, ErrorBarsFromTheMenu) {
  base::TLineSeries series = SimulatedPpsTi(20000, 6);
  TStatForm form(&series);
  QAction* action = form.ErrorBarsAction();
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->isCheckable());
  EXPECT_FALSE(action->isChecked());
  bool inMenu = false;
  for (QAction* a : form.menuBar()->actions()) {
    if (a == action) inMenu = true;
    if (a->menu())
      for (QAction* b : a->menu()->actions()) inMenu = inMenu || b == action;
  }
  EXPECT_TRUE(inMenu);
  ASSERT_TRUE(RunCommand(form, 120000));
  const auto want = Expected(series, true);
  QCustomPlot* chart = form.StatChart();
  ASSERT_EQ(chart->graphCount(), 9);
  for (int i = 0; i < 9; ++i) {
    QCPErrorBars* bars = form.ErrorBarsOf(chart->graph(i));
    ASSERT_NE(bars, nullptr) << want[i].title;
    EXPECT_FALSE(bars->visible()) << want[i].title;
    ASSERT_EQ(bars->dataCount(), int(want[i].points.size())) << want[i].title;
    for (int k = 0; k < bars->dataCount(); ++k) {
      const auto [lo, hi] = want[i].limits[k];
      const QCPErrorBarsData e = bars->data()->at(k);
      const double value = want[i].points[k].second;
      if (std::isnan(lo)) {
        EXPECT_TRUE(std::isnan(e.errorMinus) && std::isnan(e.errorPlus)) << want[i].title << " " << k;
      } else {
        EXPECT_NEAR(value - e.errorMinus, lo, 1e-12 * value) << want[i].title << " " << k;
        EXPECT_NEAR(value + e.errorPlus, hi, 1e-12 * value) << want[i].title << " " << k;
      }
    }
  }
  // TIE rms and MTIE have no limits; the deviations have some.
  EXPECT_TRUE(std::isnan(want[7].limits[0].first));
  EXPECT_FALSE(std::isnan(want[1].limits[0].first));
  action->trigger();
  EXPECT_TRUE(action->isChecked());
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(form.ErrorBarsOf(chart->graph(i))->visible());
  const QImage with = form.grab().toImage();
  action->trigger();
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(form.ErrorBarsOf(chart->graph(i))->visible());
  EXPECT_NE(with, form.grab().toImage());
}

}  // namespace
}  // namespace kavrel::stability
