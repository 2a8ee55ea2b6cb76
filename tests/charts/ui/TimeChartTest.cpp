// The time-chart binder and the chart editor on a real (offscreen) QCustomPlot.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QWheelEvent>
#include <cmath>

#include "base/LineSeries.h"
#include "charts/ui/ChartEditor.h"
#include "charts/ui/TimeChart.h"

namespace {

using kavrel::base::TLineSeries;
using kavrel::charts::ChartEditor;
using kavrel::charts::kAutoRangeProperty;
using kavrel::charts::TTimeChart;

constexpr double kDay = 46000.0;  // 2025-12-09 00:00 UTC
// Model times count in days, so ten seconds is 10/86400 of a day; sample i lies i × 10 s after
// kDay.
constexpr double kTenSeconds = 10.0 / 86400.0;

// The plot and both series are declared before the chart, so they are built first and destroyed
// after the chart bound to them.
struct TChartFixture : ::testing::Test {
  QCustomPlot plot;
  TLineSeries ppsTi;
  TLineSeries efc;
  TTimeChart chart{&plot};

  // PPS TI goes on the left axis and EFC on the visible right axis. The tests rely on Graph(0) and
  // Graph(1) following this order of adding.
  void SetUp() override {
    plot.resize(600, 300);
    plot.yAxis2->setVisible(true);
    chart.AddSeries(ppsTi, plot.yAxis, "PPS TI", Qt::blue);
    chart.AddSeries(efc, plot.yAxis2, "EFC", QColor(255, 128, 0));
  }
  // Both series get the same time for index i, and isNull marks the point as null in both of them.
  void AddSample(int i, double pps, double e, bool isNull = false) {
    ppsTi.Add(kDay + i * kTenSeconds, pps, isNull);
    efc.Add(kDay + i * kTenSeconds, e, isNull);
  }
  // The event is one wheel notch (angle delta 120) at the plot's centre. sendEvent delivers it
  // synchronously, so the zoom has taken effect before the next line runs.
  void Wheel() {
    QWheelEvent wheel(QPointF(300, 150), plot.mapToGlobal(QPointF(300, 150)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&plot, &wheel);
  }
};

TEST_F(TChartFixture, NullPointsBecomeNanAtTheirTimeAndOthersKeepTheirValues) {
  AddSample(0, 1e-9, 100, true);
  AddSample(1, 2e-9, 101);
  AddSample(2, 3e-9, 102);
  chart.Refresh();
  auto data = chart.Graph(0)->data();
  ASSERT_EQ(data->size(), 3);
  EXPECT_TRUE(std::isnan(data->at(0)->value));
  EXPECT_DOUBLE_EQ(data->at(1)->value, 2e-9);
  // Keys are seconds since 1970 for the date-time ticker.
  EXPECT_NEAR(data->at(0)->key, (kDay - 25569.0) * 86400.0, 1e-3);
  // Samples one and two are 10 s apart in key units, which confirms the keys count seconds.
  EXPECT_NEAR(data->at(2)->key - data->at(1)->key, 10.0, 1e-6);
  EXPECT_DOUBLE_EQ(chart.Graph(1)->data()->at(2)->value, 102);
  // The model keeps the real value of a null point for its other readers.
  EXPECT_DOUBLE_EQ(ppsTi[0].y, 1e-9);
}

TEST_F(TChartFixture, TrimmedModelIsMirroredByTheGraph) {
  for (int i = 0; i < 10; ++i) AddSample(i, i * 1e-9, i);
  chart.Refresh();
  // The trim drops samples 0 to 4 from the model. The graph must shrink to 5 points that start at
  // sample 5 (5e-9).
  ppsTi.TrimBefore(kDay + 5 * kTenSeconds);
  chart.Refresh();
  ASSERT_EQ(chart.Graph(0)->data()->size(), 5);
  EXPECT_DOUBLE_EQ(chart.Graph(0)->data()->at(0)->value, 5e-9);
}

TEST_F(TChartFixture, AxesFollowTheDataUntilTheUserZoomsAndAgainAfterReset) {
  for (int i = 0; i < 10; ++i) AddSample(i, i * 1e-9, 1000 + i);
  chart.Refresh();
  EXPECT_NEAR(plot.xAxis->range().upper, TTimeChart::KeyFromDateTime(kDay + 9 * kTenSeconds), 1e-3);
  EXPECT_NEAR(plot.yAxis2->range().lower, 1000, 1e-9);
  // The EFC values run 1000..1009, and the right axis spans exactly that range.
  EXPECT_NEAR(plot.yAxis2->range().upper, 1009, 1e-9);

  Wheel();
  EXPECT_FALSE(chart.FollowsData());
  const QCPRange zoomed = plot.xAxis->range();
  // Sample 20 lies 200 s after kDay, outside the zoomed view, yet the refresh must leave the x
  // range alone.
  AddSample(20, 1e-9, 2000);
  chart.Refresh();
  EXPECT_DOUBLE_EQ(plot.xAxis->range().lower, zoomed.lower);
  EXPECT_DOUBLE_EQ(plot.xAxis->range().upper, zoomed.upper);

  chart.ResetZoom();
  EXPECT_TRUE(chart.FollowsData());
  EXPECT_NEAR(plot.xAxis->range().upper, TTimeChart::KeyFromDateTime(kDay + 20 * kTenSeconds), 1e-3);
  // BottomRange converts the x keys back into model days.
  const auto [from, to] = chart.BottomRange();
  EXPECT_NEAR(from, kDay, 1e-9);
  EXPECT_NEAR(to, kDay + 20 * kTenSeconds, 1e-9);
}

TEST_F(TChartFixture, NullPointsDoNotStretchTheValueAxis) {
  // The null point's values (5e-6 and 99999) would dwarf the others if they counted toward the
  // axis ranges.
  AddSample(0, 5e-6, 99999, true);
  AddSample(1, 1e-9, 10);
  AddSample(2, 2e-9, 20);
  chart.Refresh();
  EXPECT_LT(plot.yAxis->range().upper, 1e-8);
  EXPECT_LT(plot.yAxis2->range().upper, 100);
}

TEST_F(TChartFixture, NothingIsCopiedWhileRepaintIsSuspended) {
  chart.SetRepaintSuspended(true);
  for (int i = 0; i < 5; ++i) AddSample(i, 1e-9, 1);
  // While repaint is suspended, Refresh copies nothing. Lifting the suspension copies all five
  // points without another Refresh.
  chart.Refresh();
  EXPECT_EQ(chart.Graph(0)->data()->size(), 0);
  chart.SetRepaintSuspended(false);
  EXPECT_EQ(chart.Graph(0)->data()->size(), 5);
}

// What a window holding only the overlay interface sees and draws.
TEST_F(TChartFixture, OverlayDrawsNamedLinesOnItsAxisAndStaysOutOfRescaleAndCsv) {
  for (int i = 0; i < 10; ++i) AddSample(i, i * 1e-9, 1000 + i);
  chart.Refresh();
  // The overlay is bound to the chart and the right axis. The test uses it only through the
  // TChartOverlay base reference, as a window holding only that interface would.
  kavrel::charts::TTimeChartOverlay overlay(chart, plot.yAxis2);
  kavrel::charts::TChartOverlay& view = overlay;
  // The CSV is taken before any overlay exists, to prove later that overlays add nothing to it.
  const std::string csvBefore = chart.ShownCsv();
  plot.xAxis->setRange(TTimeChart::KeyFromDateTime(kDay + 2 * kTenSeconds),
                       TTimeChart::KeyFromDateTime(kDay + 6 * kTenSeconds));
  // Setting keys for samples 2 to 6 must read back as those samples' model days.
  const auto [from, to] = view.ShownInterval();
  EXPECT_NEAR(from, kDay + 2 * kTenSeconds, 1e-9);
  EXPECT_NEAR(to, kDay + 6 * kTenSeconds, 1e-9);

  // The legend is hidden while only the series exist. It appears with the first overlay line and
  // hides again once that line is removed.
  EXPECT_FALSE(plot.legend->visible());
  view.SetLine("fit", {{kDay, 5000.0}, {kDay + 9 * kTenSeconds, 5009.0}}, QPen(Qt::black, 1.5));
  QCPGraph* line = chart.Overlay("fit");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->valueAxis(), plot.yAxis2);
  EXPECT_EQ(line->pen(), QPen(Qt::black, 1.5));
  ASSERT_EQ(line->data()->size(), 2);
  EXPECT_DOUBLE_EQ(line->data()->at(1)->value, 5009.0);
  EXPECT_TRUE(plot.legend->visible());
  EXPECT_TRUE(plot.legend->hasItemWithPlottable(line));
  // Far off the data, yet the axis still follows the series only; the CSV holds the series only.
  chart.ResetZoom();
  // The overlay spans 5000..5009, but the right axis still ends at the series' 1009.
  EXPECT_NEAR(plot.yAxis2->range().upper, 1009, 1e-9);
  EXPECT_EQ(chart.ShownCsv(), csvBefore);

  // Drawing again under the same name replaces the line.
  view.SetLine("fit", {{kDay, 1.0}, {kDay + kTenSeconds, 2.0}, {kDay + 2 * kTenSeconds, 3.0}}, QPen(Qt::red));
  EXPECT_EQ(chart.Overlay("fit"), line);
  EXPECT_EQ(line->data()->size(), 3);
  // Two series plus one overlay make three graphs, so replacing the line did not add a graph.
  EXPECT_EQ(plot.graphCount(), 3);

  view.RemoveLine("fit");
  view.RemoveLine("fit");  // nothing left to remove
  EXPECT_EQ(chart.Overlay("fit"), nullptr);
  EXPECT_EQ(plot.graphCount(), 2);
  EXPECT_FALSE(plot.legend->visible());
}

TEST_F(TChartFixture, EditorEditsSeriesOfAnyPlot) {
  for (int i = 0; i < 5; ++i) AddSample(i, 1e-9, 1);
  chart.Refresh();
  // The editor gets only the plot and finds its graphs there; index 1 is EFC because of the order
  // of adding.
  ChartEditor editor(&plot);
  auto* seriesBox = editor.findChild<QComboBox*>("seriesBox");
  ASSERT_NE(seriesBox, nullptr);
  ASSERT_EQ(seriesBox->count(), 2);
  EXPECT_EQ(seriesBox->itemText(1), "EFC");
  seriesBox->setCurrentIndex(1);
  EXPECT_EQ(editor.Color(), QColor(255, 128, 0));
  editor.findChild<QCheckBox*>("visibleCheck")->setChecked(false);
  editor.findChild<QSpinBox*>("widthSpin")->setValue(3);
  editor.SetColor(QColor("#a000a0"));
  // Apply commits the visibility, width and colour set above to EFC only, leaving PPS TI visible.
  editor.Apply();
  EXPECT_FALSE(chart.Graph(1)->visible());
  EXPECT_EQ(chart.Graph(1)->pen().width(), 3);
  EXPECT_EQ(chart.Graph(1)->pen().color(), QColor("#a000a0"));
  EXPECT_TRUE(chart.Graph(0)->visible());
}

TEST_F(TChartFixture, EditorFixesAnAxisRangeThatTheBinderThenKeepsUntilAutomaticAgain) {
  for (int i = 0; i < 5; ++i) AddSample(i, 1e-9, 100 + i);
  chart.Refresh();
  ChartEditor editor(&plot);
  auto* axisBox = editor.findChild<QComboBox*>("axisBox");
  int right = -1;
  // The right axis is found by its text prefix; if several items match, the last one wins.
  for (int i = 0; i < axisBox->count(); ++i) {
    if (axisBox->itemText(i).startsWith("Right")) right = i;
  }
  ASSERT_GE(right, 0);
  axisBox->setCurrentIndex(right);
  editor.findChild<QLineEdit*>("titleEdit")->setText("EFC / units");
  editor.findChild<QCheckBox*>("autoCheck")->setChecked(false);
  editor.findChild<QLineEdit*>("minEdit")->setText("0");
  editor.findChild<QLineEdit*>("maxEdit")->setText("500");
  editor.Apply();
  EXPECT_EQ(plot.yAxis2->label(), "EFC / units");
  // The fixed range is marked on the axis through this dynamic property, which the binder checks
  // before it rescales.
  EXPECT_FALSE(plot.yAxis2->property(kAutoRangeProperty).toBool());

  // 900 lies outside 0..500, yet the fixed range holds through the refresh.
  AddSample(5, 1e-9, 900);
  chart.Refresh();
  EXPECT_DOUBLE_EQ(plot.yAxis2->range().lower, 0);
  EXPECT_DOUBLE_EQ(plot.yAxis2->range().upper, 500);

  editor.findChild<QCheckBox*>("autoCheck")->setChecked(true);
  editor.Apply();
  AddSample(6, 1e-9, 950);
  chart.Refresh();
  // With automatic range back on, the upper bound becomes the largest EFC value, 950.
  EXPECT_DOUBLE_EQ(plot.yAxis2->range().upper, 950);
}

TEST_F(TChartFixture, EditorRefusesRangesThatDoNotParseOrAreEmpty) {
  ChartEditor editor(&plot);
  auto* axisBox = editor.findChild<QComboBox*>("axisBox");
  axisBox->setCurrentIndex(1);  // left
  plot.yAxis->setRange(1, 2);
  editor.findChild<QCheckBox*>("autoCheck")->setChecked(false);
  // An unparseable bound, an empty range (5..5) and a reversed range (6..5) are each refused, and
  // the axis keeps 1..2.
  for (auto [lo, hi] : {std::pair{"x", "5"}, std::pair{"5", "5"}, std::pair{"6", "5"}}) {
    editor.findChild<QLineEdit*>("minEdit")->setText(lo);
    editor.findChild<QLineEdit*>("maxEdit")->setText(hi);
    editor.Apply();
    EXPECT_DOUBLE_EQ(plot.yAxis->range().lower, 1) << lo << " " << hi;
    EXPECT_DOUBLE_EQ(plot.yAxis->range().upper, 2) << lo << " " << hi;
  }
}

TEST_F(TChartFixture, EditorTakesDateTimesOnTheTimeAxis) {
  ChartEditor editor(&plot);
  auto* axisBox = editor.findChild<QComboBox*>("axisBox");
  ASSERT_TRUE(axisBox->itemText(0).startsWith("Bottom"));
  axisBox->setCurrentIndex(0);
  editor.findChild<QCheckBox*>("autoCheck")->setChecked(false);
  editor.findChild<QLineEdit*>("minEdit")->setText("2025-12-09 00:00:00");
  editor.findChild<QLineEdit*>("maxEdit")->setText("2025-12-10 12:00:00");
  editor.Apply();
  const auto [from, to] = chart.BottomRange();
  EXPECT_NEAR(from, kDay, 1e-9);
  // 2025-12-10 12:00 is one and a half days after kDay, so the range ends at kDay + 1.5.
  EXPECT_NEAR(to, kDay + 1.5, 1e-9);
  // After Apply, the field shows the bound again in the same date-time format.
  EXPECT_EQ(editor.findChild<QLineEdit*>("maxEdit")->text(), "2025-12-10 12:00:00");
}

}  // namespace
