// The stability window on a record with holes and a spell out of lock (the state history cuts it),
// and its time-error chart: TDEV, TIE rms, MTIE, the ITU-T masks and their verdicts.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <cmath>
#include <random>

#include "stability/Masks.h"
#include "stability/Record.h"
#include "stability/ui/StatUnit.h"
#include "support/EventLoop.h"
#include "ui/StatFormFixture.h"

namespace kavrel::stability {
namespace {

using namespace statform;

constexpr double kStartDays = 46000.0;

// White phase of about 2 ns rms every 10 s from kStartDays: 3 % single holes, a 30-slot hole at
// slot 1000, readings far off while out of lock (slots 1800 ... 1849).
base::TLineSeries PpsTiWithHoles(int count) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> noise(-3.45e-9, 3.45e-9);
  std::bernoulli_distribution hole(0.03);
  base::TLineSeries series;
  for (int s = 0; s < count; ++s) {
    const double v = noise(rng);
    if (s > 1 && ((s >= 1000 && s < 1030) || hole(rng))) continue;
    series.Add(kStartDays + s * 10.0 / 86400.0, s >= 1800 && s < 1850 ? 1e-4 : v);
  }
  return series;
}

std::vector<TStateMark> Spell() {
  auto at = [](double slot) { return (kStartDays + slot * 10.0 / 86400.0) * 86400.0; };
  return {{at(-10), true}, {at(1799.5), false}, {at(1849.5), true}};
}

std::vector<TRecordedSeries> ExpectedOn(const PhaseRecord& record) {
  TRecordingSink sink(false);
  ComputeStabilityMeasures(record, sink);
  return sink.series;
}

TEST(StatFormTimeError, StateHistoryCutsTheRecordAndTheStatusBarSaysWhatItRestsOn) {
  base::TLineSeries series = PpsTiWithHoles(4000);
  TStatForm form(&series);
  int asked = 0;
  form.SetStateHistory([&] {
    ++asked;
    return Spell();
  });
  ASSERT_TRUE(RunCommand(form));
  EXPECT_EQ(asked, 1);
  const auto states = Spell();
  TRecordSummary summary;
  const PhaseRecord record = BuildPhaseRecord(series, states, {}, &summary);
  EXPECT_FALSE(record.Contiguous());
  long farOff = 0;
  for (const auto& p : series) farOff += p.y == 1e-4;
  EXPECT_GT(farOff, 40);
  EXPECT_EQ(summary.outOfLock, farOff);
  EXPECT_EQ(summary.segments, 3);
  ExpectChartShows(form, ExpectedOn(record));
  EXPECT_EQ(form.RecordSummary().readings, summary.readings);
  const QString text = form.RecordSummaryText();
  EXPECT_EQ(text, "The figures rest on " + QString::fromStdString(DescribeSummary(summary)) + ".");
  auto* label = form.findChild<QLabel*>("RecordSummary");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), text);
  EXPECT_TRUE(label->isVisible());
  // Without the cut the far-off readings enter MTIE; with it they do not.
  const QCPGraph* mtie = form.TimeErrorChart()->graph(1);
  ASSERT_EQ(mtie->name(), MeasureSettings(TStabilityMeasure::smMtie).title);
  EXPECT_LT(mtie->data()->at(0)->value, 1e-8);

  // Skip After Lock leaves out the settling after the return to lock.
  form.SetSkipAfterLockS(200);
  ASSERT_TRUE(RunCommand(form));
  EXPECT_GE(form.RecordSummary().settling, 15);
  EXPECT_TRUE(form.RecordSummaryText().contains("left out (settling after lock)"));
  ASSERT_NE(form.SkipAfterLockAction(), nullptr);
}

// White phase of 2 ns: MTIE well under PRTC-B's 40 ns, TDEV over its 1 ns and under PRTC-A's 3 ns.
TEST(StatFormTimeError, MasksAndVerdicts) {
  base::TLineSeries series = PpsTiWithHoles(8640);
  TStatForm form(&series);
  form.SetStateHistory([] { return Spell(); });
  QAction* prtcA = form.MaskAction("prtc-a");
  QAction* prtcB = form.MaskAction("prtc-b");
  ASSERT_NE(prtcA, nullptr);
  ASSERT_NE(prtcB, nullptr);
  EXPECT_TRUE(prtcA->isChecked());  // at start
  EXPECT_FALSE(prtcB->isChecked());
  ASSERT_TRUE(RunCommand(form));
  QCustomPlot* te = form.TimeErrorChart();
  ASSERT_EQ(te->graphCount(), 3 + 2);  // the three measures, PRTC-A's two limits
  prtcB->setChecked(true);
  ASSERT_EQ(te->graphCount(), 3 + 4);
  const QStringList lines = form.VerdictLines();
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].contains("self-referenced")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("G.8272 PRTC-A:  MTIE pass") && lines[1].contains("TDEV pass"))
      << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith("G.8272 PRTC-B:  MTIE pass") && lines[2].contains("TDEV FAIL"))
      << lines[2].toStdString();
  // The verdicts are those of the series shown.
  std::vector<std::pair<double, double>> tdev;
  for (auto it = te->graph(2)->data()->constBegin(); it != te->graph(2)->data()->constEnd(); ++it)
    tdev.emplace_back(it->key, it->value);
  const auto verdict = JudgeMask(*FindMask("prtc-b"), TMaskMeasure::Tdev, tdev);
  ASSERT_TRUE(verdict);
  EXPECT_FALSE(verdict->pass);
  // The limits are drawn where the mask is defined: PRTC-B's MTIE is 40 ns from 54.5 s on.
  const QCPGraph* limit = te->graph(5);
  EXPECT_EQ(limit->name(), "G.8272 PRTC-B MTIE");
  const auto at = limit->data()->findBegin(1000);
  EXPECT_NEAR(at->value, 40e-9, 1e-15);
  // The note on the readings being averages is on the chart.
  auto* note = form.findChild<QLabel*>("AveragesNote");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->text().contains("10-s averages"));
  auto* shown = form.findChild<QLabel*>("Verdicts");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), lines.join('\n'));
  // Over the deviation chart's legend the tip says it too.
  const QPoint inLegend = form.StatChart()->legend->outerRect().center();
  EXPECT_EQ(form.TipTextAt(inLegend), TStatForm::AveragesNote());

  test::ProcessEventsFor(50);
  QTemporaryDir temp;
  const QString dir =
      qEnvironmentVariableIsSet("KAVREL_SCREENSHOT_DIR") ? qEnvironmentVariable("KAVREL_SCREENSHOT_DIR") : temp.path();
  EXPECT_TRUE(form.grab().toImage().save(QDir(dir).filePath("stability-time-error.png")));
  EXPECT_TRUE(te->grab().toImage().save(QDir(dir).filePath("stability-masks.png")));

  prtcA->setChecked(false);
  prtcB->setChecked(false);
  EXPECT_EQ(te->graphCount(), 3);
  EXPECT_TRUE(form.VerdictLines().isEmpty());
}

}  // namespace
}  // namespace kavrel::stability
