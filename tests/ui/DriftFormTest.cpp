/*
 * Tests the EFC statistics dialog against a chart built the way the main window builds it. The
 * dialog takes three sources: the EFC series, the overlay on the right axis, and a callback that
 * gives the scale. Each time it opens, it reads the points in the shown time range, fills its
 * seven edits and draws a black two-point fit graph through the overlay. Closing or rejecting the
 * dialog removes that graph. The cases cover the layout, a plain fit, a zoomed fit, reopening
 * while open, too few points, and a full day of samples.
 */
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <cmath>

#include "charts/ui/TimeChart.h"
#include "displays/ui/DriftUnit.h"

namespace kavrel::displays {
namespace {

// Subtracts 25569 days and multiplies by 86400 seconds to get the chart key, e.g. 25570 days gives
// 86400.
double Key(double days) {
  return (days - 25569.0) * 86400.0;
}

// The main chart as the main window builds it: an EFC series on the right axis through the time
// chart binder, and the overlay on that axis that the window draws its fit line through.
struct TMainChart {
  QCustomPlot plot;
  base::TLineSeries efc;
  // The binder draws series into plot. The overlay shares that binder and draws on yAxis2, the
  // axis the fit line must use.
  charts::TTimeChart binder{&plot};
  charts::TTimeChartOverlay overlay{binder, plot.yAxis2};
  QCPGraph* graph;
  TMainChart() {
    plot.yAxis2->setVisible(true);
    // The right axis is made visible before the EFC graph is bound to it.
    graph = binder.AddSeries(efc, plot.yAxis2, "EFC", QColor(255, 128, 0));
    plot.resize(900, 400);
  }
  void Add(double x, double y) {
    efc.Add(x, y);
    // Refresh follows every Add so the graph always matches the series.
    binder.Refresh();
  }
  // Only the x range changes; the dialog takes its shown points from it.
  void Show(double fromDays, double toDays) { plot.xAxis->setRange(Key(fromDays), Key(toDays)); }
  // The fit graph is found by its name and is nullptr when absent.
  QCPGraph* Fit() {
    for (int i = 0; i < plot.graphCount(); ++i)
      if (plot.graph(i)->name() == "EFC Linear Fit") return plot.graph(i);
    return nullptr;
  }
};

struct TDriftFixture : ::testing::Test {
  TMainChart main;
  // The callback returns this pair each time the dialog opens, so changing it between openings
  // changes the next results.
  std::pair<double, int> scale{1.0, -12};
  TDriftForm form;
  TDriftFixture() {
    form.SetSources({&main.efc, &main.overlay, [this] { return scale; }});
  }
  QStringList Texts() {
    return {form.Edit1->text(), form.Edit2->text(), form.Edit3->text(), form.Edit4->text(),
            form.Edit5->text(), form.Edit6->text(), form.Edit7->text()};
  }
};

TEST_F(TDriftFixture, WindowLayout) {
  EXPECT_EQ(form.windowTitle(), "Kavrel EFC Statistics");
  EXPECT_EQ(form.Label1->text(), "Minimum EFC value in displayed time interval");
  EXPECT_EQ(form.Label6->text(), "per day resembling a relative OCXO drift of ");
  EXPECT_EQ(form.Label7->text(), "per day  QOF");
  EXPECT_EQ(form.Edit1->width(), 73);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(TDriftFixture, ComputesOnShowDrawsTheFitAndRemovesItOnClose) {
  main.Add(42000, 1), main.Add(42001, 3), main.Add(42002, 5);
  main.Show(41999, 42003);
  form.ShowFromMenu();
  EXPECT_TRUE(form.isVisible());
  // For points 1, 3 and 5 a day apart: min 1, max 5, slope 2 per day. With scale {1, -12} these
  // become 1E-12, 5E-12 and 2E-12.
  EXPECT_EQ(Texts(), (QStringList{"1.000E+00", "5.000E+00", "1.000E-12", "5.000E-12", "2.000E+00", "2.000E-12", "1"}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QCPGraph* fit = main.Fit();
  ASSERT_NE(fit, nullptr);
  EXPECT_EQ(fit->valueAxis(), main.plot.yAxis2);
  EXPECT_EQ(fit->pen().color(), QColor(Qt::black));
  // The fit has two points, at the first and last series keys.
  ASSERT_EQ(fit->data()->size(), 2);
  EXPECT_DOUBLE_EQ(fit->data()->at(0)->key, Key(42000));
  EXPECT_NEAR(fit->data()->at(0)->value, 1, 1e-9);
  EXPECT_DOUBLE_EQ(fit->data()->at(1)->key, Key(42002));
  EXPECT_NEAR(fit->data()->at(1)->value, 5, 1e-9);
  EXPECT_TRUE(main.plot.legend->visible());

  // Closing removes the fit, leaves only the EFC graph and hides the legend.
  form.close();
  EXPECT_EQ(main.Fit(), nullptr);
  EXPECT_EQ(main.plot.graphCount(), 1);
  EXPECT_FALSE(main.plot.legend->visible());

  // Opening again computes afresh, with the scale of that moment.
  scale = {2.5, -11};
  form.ShowFromMenu();
  // The slope of 2 times 2.5E-11 gives 5E-11.
  EXPECT_EQ(form.Edit6->text(), "5.000E-11");
  EXPECT_NE(main.Fit(), nullptr);
  form.reject();  // Escape closes the same way
  EXPECT_EQ(main.Fit(), nullptr);
}

TEST_F(TDriftFixture, ZoomedFitUsesTheShownPointsButSpansTheWholeSeries) {
  // Values are 100, 101 and 102 for i below 3, then 7+2i. The shown range holds i=3 to 9, so the
  // min is 13 and the max is 25. The slope is 2 per 0.1 day, and the fit line evaluated at 45001
  // gives 27.
  for (int i = 0; i <= 10; ++i) main.Add(45000 + i * 0.1, i < 3 ? 100 + i : 7 + 2 * i);
  main.Show(45000.25, 45000.95);  // points 3..9
  form.ShowFromMenu();
  EXPECT_EQ(form.Edit1->text(), "1.300E+01");
  EXPECT_EQ(form.Edit2->text(), "2.500E+01");
  EXPECT_EQ(form.Edit5->text(), "2.000E+01");  // 2 per 0.1 day
  QCPGraph* fit = main.Fit();
  ASSERT_NE(fit, nullptr);
  EXPECT_DOUBLE_EQ(fit->data()->at(0)->key, Key(45000));
  EXPECT_DOUBLE_EQ(fit->data()->at(1)->key, Key(45001));
  EXPECT_NEAR(fit->data()->at(1)->value, 27, 1e-6);
}

TEST_F(TDriftFixture, ReopeningWhileOpenOnlyRaises) {
  main.Add(42000, 1), main.Add(42001, 3), main.Add(42002, 5);
  main.Show(41999, 42003);
  form.ShowFromMenu();
  main.Add(42002.5, 1000);
  // A second open while the dialog is visible does not recompute: the max stays 5 despite the
  // point at 1000, and no second fit is added.
  form.ShowFromMenu();
  EXPECT_EQ(form.Edit2->text(), "5.000E+00");
  EXPECT_EQ(main.plot.graphCount(), 2);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Each case shows fewer usable points, including two points placed exactly on the range ends. Only
// the min and max edits are cleared, no fit is drawn and the cursor is restored.
TEST_F(TDriftFixture, TooFewPointsLeaveMinMaxEmptyAndDrawNothing) {
  struct TCase {
    std::vector<std::pair<double, double>> points;
    double from, to;
    const char* what;
  } cases[] = {{{}, 41000, 42000, "empty chart"},
               {{{42000, 1}, {42001, 2}, {42002, 3}}, 42000.5, 42001.5, "zoom onto one point"},
               {{{42000, 1}, {42001, 2}}, 42000, 42001, "points on the edges only"}};
  for (const TCase& c : cases) {
    TMainChart chart;
    for (auto [x, y] : c.points) chart.Add(x, y);
    chart.Show(c.from, c.to);
    TDriftForm f;
    // An empty scale callback is passed, since no case reaches the scaled fields.
    f.SetSources({&chart.efc, &chart.overlay, {}});
    // The edits are filled beforehand to show which of them the dialog clears and which it keeps.
    f.Edit1->setText("old"), f.Edit3->setText("kept"), f.Edit7->setText("kept too");
    f.ShowFromMenu();
    EXPECT_EQ(f.Edit1->text(), "") << c.what;
    EXPECT_EQ(f.Edit2->text(), "") << c.what;
    EXPECT_EQ(f.Edit3->text(), "kept") << c.what;
    EXPECT_EQ(f.Edit7->text(), "kept too") << c.what;
    EXPECT_EQ(chart.Fit(), nullptr) << c.what;
    EXPECT_FALSE(chart.plot.legend->visible()) << c.what;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.what;
    f.close();
  }
}

TEST_F(TDriftFixture, RealisticDayForTheRecord) {
  // A day of 10-s EFC samples drifting about +0.9 units per day with some noise and a gap.
  const double t0 = 46372.0;
  // One sample every 10 s over a day, with i from 4001 to 4099 left out. The first sample after
  // that gap passes true as the third argument.
  for (int i = 0; i < 8640; ++i) {
    if (i > 4000 && i < 4100) continue;
    const double x = t0 + i / 8640.0;
    main.efc.Add(x, 31250 + 0.9 * i / 8640.0 + 0.35 * std::sin(i * 0.013) + 0.1 * std::sin(i * 0.71), i == 4100);
  }
  // The samples go straight into the series, so one Refresh afterwards brings the graph up to
  // date.
  main.binder.Refresh();
  form.ShowFromMenu();
  EXPECT_FALSE(form.Edit5->text().isEmpty());
  // A comma is replaced before parsing so that a locale's decimal separator still gives the
  // expected slope of about 0.9.
  EXPECT_NEAR(form.Edit5->text().replace(',', '.').toDouble(), 0.9, 0.1);
  const QString dir = qEnvironmentVariable("KAVREL_SCREENSHOT_DIR");
  // Screenshots are saved only when KAVREL_SCREENSHOT_DIR is set.
  if (!dir.isEmpty()) {
    QDir().mkpath(dir);
    form.grab().save(dir + "/drift.png");
    main.plot.show();
    main.plot.replot();
    main.plot.grab().save(dir + "/drift_fit_on_main_chart.png");
  }
}

}  // namespace
}  // namespace kavrel::displays
