#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <cmath>

#include "core/SamplePipeline.h"
#include "displays/ui/EFCUnit.h"
#include "support/VirtualClock.h"

namespace kavrel::displays {
namespace {

double Key(double days) {
  return (days - 25569.0) * 86400.0;
}

TEST(EFCForm, LoadsAtCreationAndDrawsNullPointsAsBreaks) {
  base::TLineSeries hud, sats;
  hud.Add(1, 99);  // stale content is dropped by the load
  int loads = 0;
  TEFCForm form(hud, sats, [&](base::TLineSeries& h, base::TLineSeries& s) {
    ++loads;
    EXPECT_TRUE(h.Empty());
    EXPECT_TRUE(s.Empty());
    const double t0 = 46000;
    for (int i = 0; i < 6; ++i) {
      const double x = t0 + i * 10 / 86400.0 + (i >= 3 ? 10 / 86400.0 : 0);
      h.Add(x, 1e-6 * (i + 1), i == 0 || i == 3);
      s.Add(x, 8 + i, i == 0 || i == 3);
    }
  });
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(form.windowTitle(), "Kavrel Holdover Uncertainity & Sats");
  EXPECT_EQ(form.Charteditor1->text(), "&Chart Editor");
  EXPECT_EQ(form.Series1->name(), "HUD");
  EXPECT_EQ(form.Series2->name(), "Sats");
  EXPECT_EQ(form.Series1->valueAxis(), form.Chart1->yAxis);
  EXPECT_EQ(form.Series2->valueAxis(), form.Chart1->yAxis2);
  EXPECT_EQ(form.Series2->pen().color(), QColor(255, 128, 0));
  EXPECT_EQ(form.Chart1->yAxis->label(), "HUD / s");
  EXPECT_EQ(form.Chart1->yAxis2->label(), "Sats");

  ASSERT_EQ(form.Series1->data()->size(), 6);
  EXPECT_TRUE(std::isnan(form.Series1->data()->at(0)->value));
  EXPECT_TRUE(std::isnan(form.Series1->data()->at(3)->value));
  EXPECT_DOUBLE_EQ(form.Series1->data()->at(4)->value, 5e-6);
  EXPECT_DOUBLE_EQ(form.Series2->data()->at(5)->key, Key(sats.Last().x));
  // The left axis follows HUD; the right one stays at 0..16.
  EXPECT_LE(form.Chart1->yAxis->range().lower, 2e-6);
  EXPECT_GE(form.Chart1->yAxis->range().upper, 6e-6);
  EXPECT_EQ(form.Chart1->yAxis2->range(), QCPRange(0, 16));

  // The live feed: the pipeline adds and trims, the window follows on Refresh.
  hud.Add(46001, 2e-5);
  sats.Add(46001, 20);                   // above the fixed axis: drawn off the top
  hud.TrimBefore(46000 + 15 / 86400.0);  // the two oldest
  form.Refresh();
  EXPECT_EQ(form.Series1->data()->size(), 5);
  EXPECT_EQ(form.Series2->data()->size(), 7);
  EXPECT_EQ(form.Chart1->yAxis2->range(), QCPRange(0, 16));
  EXPECT_GE(form.Chart1->xAxis->range().upper, Key(46001));

  // A span enlargement reloads from the files.
  form.LoadDataFiles();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(form.Series1->data()->size(), 6);
}

TEST(EFCForm, MouseZoomsTheTimeAxisUntilADoubleClick) {
  base::TLineSeries hud, sats;
  TEFCForm form(hud, sats, [](base::TLineSeries& h, base::TLineSeries& s) {
    for (int i = 0; i < 60; ++i) {
      h.Add(46000 + i * 10 / 86400.0, 1e-6 * (1 + i % 7), i == 0);
      s.Add(46000 + i * 10 / 86400.0, 6 + i % 5, i == 0);
    }
  });
  form.show();
  QCoreApplication::processEvents();
  form.Chart1->replot();
  const QCPRange all = form.Chart1->xAxis->range();

  const QPointF at(form.Chart1->width() / 2.0, form.Chart1->height() / 2.0);
  QWheelEvent wheel(at, form.Chart1->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(form.Chart1, &wheel);
  const QCPRange zoomed = form.Chart1->xAxis->range();
  EXPECT_LT(zoomed.size(), all.size());
  // New samples do not pull a zoomed chart along; the satellite axis stays fixed throughout.
  hud.Add(46001, 2e-6);
  sats.Add(46001, 9);
  form.Refresh();
  EXPECT_EQ(form.Chart1->xAxis->range(), zoomed);
  EXPECT_EQ(form.Chart1->yAxis2->range(), QCPRange(0, 16));

  QMouseEvent click(QEvent::MouseButtonDblClick, at, form.Chart1->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(form.Chart1, &click);
  EXPECT_DOUBLE_EQ(form.Chart1->xAxis->range().upper, Key(46001));
  EXPECT_EQ(form.Chart1->yAxis2->range(), QCPRange(0, 16));
}

TEST(EFCForm, LoadsFieldsFourAndFiveFromTheDataFiles) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const double now = 46372.5;
  // Samples 10 s apart, a 20-s gap, and one sample older than the span.
  const double times[] = {now - 2.0, now - 0.01, now - 0.01 + 10 / 86400.0, now - 0.01 + 30 / 86400.0};
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(record::WriteDataLine(folder, {times[i], 1e-9, 31250.0 + i, 2.5e-6 * (i + 1), 7 + i}).Status,
              base::TAppendStatus::Ok);
  test::TVirtualClock clock(now);
  // The program's one history pass fills the series; the window only draws them.
  core::TSamplePipeline pipeline;
  pipeline.DataFolder = folder;
  record::TLoadOptions options;
  options.Clock = &clock;
  pipeline.ReloadHistory(options);
  base::TLineSeries& hud = pipeline.Series.Hud;
  base::TLineSeries& sats = pipeline.Series.Sats;
  TEFCForm form(hud, sats);
  ASSERT_GE(hud.Count(), 3u);
  // Field 4 (HUD) and field 5 (tracked count); the first kept line and the one after the gap are null.
  EXPECT_NEAR(hud[0].y, 5e-6, 1e-18);
  EXPECT_TRUE(hud[0].isNull);
  EXPECT_FALSE(hud[1].isNull);
  EXPECT_EQ(sats[1].y, 9);
  EXPECT_TRUE(sats[2].isNull);
  EXPECT_EQ(sats[2].y, 10);
  EXPECT_EQ(form.Series1->data()->size(), static_cast<int>(hud.Count()));
  // A larger span reaches the old sample; the window redraws what the reload left.
  pipeline.Span = [] { return 4 * 1440; };
  pipeline.ReloadHistory(options);
  form.LoadDataFiles();
  EXPECT_NEAR(hud[0].y, 2.5e-6, 1e-18);
  EXPECT_EQ(sats[0].y, 7);
  EXPECT_EQ(form.Series1->data()->size(), static_cast<int>(hud.Count()));
}

TEST(EFCForm, NoDataFilesLeaveTheChartEmpty) {
  base::TLineSeries hud, sats;
  TEFCForm form(hud, sats, [](base::TLineSeries&, base::TLineSeries&) {});
  EXPECT_EQ(form.Series1->data()->size(), 0);
  EXPECT_EQ(form.Series2->data()->size(), 0);
  form.show();
  form.Chart1->replot();  // draws without data
  hud.Add(46000, 1e-7, true);
  sats.Add(46000, 9, true);
  form.Refresh();
  EXPECT_EQ(form.Series1->data()->size(), 1);
}

TEST(EFCForm, ScreenshotOfADay) {
  base::TLineSeries hud, sats;
  TEFCForm form(hud, sats, [](base::TLineSeries& h, base::TLineSeries& s) {
    const double t0 = 46372.0;
    for (int i = 0; i < 8640; ++i) {
      if (i > 5000 && i < 5030) continue;
      const double x = t0 + i / 8640.0;
      const bool gap = i == 0 || i == 5030;
      const int n = 7 + static_cast<int>(3.5 + 3.5 * std::sin(i / 900.0)) % 6;
      h.Add(x, 2.1e-6 + 0.4e-6 * std::sin(i / 1400.0) + 0.05e-6 * std::sin(i / 37.0), gap);
      s.Add(x, n, gap);
    }
  });
  form.resize(748, 406);
  form.show();
  form.Chart1->replot();
  EXPECT_EQ(form.Series1->data()->size(), 8640 - 29);
  const QString dir = qEnvironmentVariable("KAVREL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    QDir().mkpath(dir);
    form.grab().save(dir + "/efc.png");
  }
}

}  // namespace
}  // namespace kavrel::displays
