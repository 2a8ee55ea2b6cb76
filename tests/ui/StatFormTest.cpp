// The stability window, driven offscreen: the command, the nine series, the legend with its check
// boxes and the extra legend, axis scaling, marks tips, the chart editor item and a screenshot.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolTip>
#include <cmath>
#include <cstdio>
#include <random>

#include "base/NumberFormat.h"
#include "charts/ui/ChartEditor.h"
#include "charts/ui/ChartExport.h"
#include "record/DataFile.h"
#include "stability/Estimators.h"
#include "stability/StatScale.h"
#include "stability/ui/StatUnit.h"
#include "support/Captures.h"
#include "support/EventLoop.h"
#include "ui/ExportCheck.h"
#include "ui/StatFormFixture.h"

namespace kavrel::stability {
namespace {

using namespace statform;

void Click(QWidget* w, QPointF pos) {
  QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// Clicks the check box of legend entry `index`, as the user would.
void ClickLegendEntry(TStatForm& form, int index) {
  QCustomPlot* chart = form.StatChart();
  chart->replot();
  const QRect r = chart->legend->item(index)->outerRect();
  Click(chart, QPointF(r.left() + 8, r.center().y()));
}

TEST(StatForm, TenPointsOrFewerShowTheAttentionMessage) {
  for (int points : {0, 10}) {
    base::TLineSeries series = SimulatedPpsTi(points);
    TStatForm form(&series);
    form.TimeStabClick();
    QMessageBox* box = form.AttentionBox();
    ASSERT_NE(box, nullptr) << points;
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Attention");
    EXPECT_EQ(box->text(), "You need first to collect data for 100 s\nbefore the statistics can be displayed.");
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Busy());
    EXPECT_EQ(form.StatChart()->graphCount(), 0);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return form.AttentionBox() == nullptr; }, 5000));
  }
  TStatForm unbound;  // no series handed over yet
  unbound.TimeStabClick();
  ASSERT_NE(unbound.AttentionBox(), nullptr);
}

TEST(StatForm, ElevenPointsOpenTheWindowWithNineSeriesInOrder) {
  base::TLineSeries series = SimulatedPpsTi(11);
  TStatForm form(&series);
  ASSERT_TRUE(RunCommand(form));
  EXPECT_EQ(form.AttentionBox(), nullptr);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), "Kavrel Time Stability Measures");
  const auto want = Expected(series);
  ExpectChartShows(form, want);
  QCustomPlot* chart = form.StatChart();
  for (int i = 0; i < 9; ++i) {
    const bool theo1 = i == 6;
    EXPECT_EQ(chart->graph(i)->dataCount() == 0, theo1) << want[i].title;
    // Entry i of the legend is series i's (its check box switches that series).
    auto* entry = qobject_cast<QCPPlottableLegendItem*>(chart->legend->item(i));
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->plottable(), chart->graph(i)) << want[i].title;
  }
  EXPECT_EQ(chart->legend->itemCount(), 9);
  // Colours and pointers of the table.
  EXPECT_EQ(chart->graph(0)->pen().color(), QColor(0, 0, 255));
  EXPECT_EQ(chart->graph(0)->scatterStyle().shape(), QCPScatterStyle::ssSquare);
  EXPECT_EQ(chart->graph(3)->pen().color(), QColor(0, 255, 0));
  EXPECT_EQ(chart->graph(5)->pen().color(), QColor(0, 255, 0));
  EXPECT_EQ(chart->graph(5)->scatterStyle().shape(), QCPScatterStyle::ssCustom);
  EXPECT_EQ(chart->graph(7)->scatterStyle().shape(), QCPScatterStyle::ssCross);
  EXPECT_EQ(chart->graph(8)->scatterStyle().shape(), QCPScatterStyle::ssDiamond);
  EXPECT_EQ(chart->graph(8)->pen().color(), QColor(128, 128, 128));
  EXPECT_EQ(chart->xAxis->range().lower, 9.9);
  EXPECT_EQ(chart->xAxis->scaleType(), QCPAxis::stLogarithmic);
  EXPECT_EQ(chart->yAxis->scaleType(), QCPAxis::stLogarithmic);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(StatForm, RepeatedAndOverlappingRequestsLeaveNineSeries) {
  base::TLineSeries series = SimulatedPpsTi(3000);
  TStatForm form(&series);
  int finished = 0;
  QObject::connect(&form, &TStatForm::ComputationFinished, [&] { ++finished; });
  form.TimeStabClick();
  form.TimeStabClick();  // while the first runs: it is cancelled and the second one runs
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !form.Busy(); }, 60000));
  test::ProcessEventsFor(50);
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(form.StatChart()->graphCount(), 9);
  ASSERT_TRUE(RunCommand(form));
  EXPECT_EQ(finished, 3);
  ExpectChartShows(form, Expected(series));
}

// Ten days of samples take a while; the window keeps handling events meanwhile, and samples that
// arrive during the computation do not enter it.
TEST(StatForm, ComputesOffTheUserInterfaceThread) {
  base::TLineSeries series = SimulatedPpsTi(86400);
  const auto want = Expected(series);
  TStatForm form(&series);
  QTimer ticker;
  int ticks = 0;
  qint64 worstGapMs = 0;
  QElapsedTimer sinceTick;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    worstGapMs = std::max(worstGapMs, sinceTick.restart());
    if (form.Busy()) {
      ++ticks;
      series.Add(series.Last().x + 10.0 / 86400, 1e-6);  // the main window keeps adding samples
    }
  });
  bool finished = false;
  QObject::connect(&form, &TStatForm::ComputationFinished, [&] { finished = true; });
  form.TimeStabClick();
  EXPECT_TRUE(form.Busy());  // the command returned before the work was done
  sinceTick.start();
  ticker.start();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return finished; }, 300000));
  EXPECT_GT(ticks, 0);
  EXPECT_GT(series.Count(), 86400u);
  ExpectChartShows(form, want);
  std::printf("[ figure ] longest pause of the user-interface thread during the computation: %lld ms (%d ticks)\n",
              static_cast<long long>(worstGapMs), ticks);
}

TEST(StatForm, LegendCheckBoxesExtraLegendAndScaling) {
  base::TLineSeries series = SimulatedPpsTi(2000);
  TStatForm form(&series);
  ASSERT_TRUE(RunCommand(form));
  QCustomPlot* chart = form.StatChart();
  EXPECT_FALSE(form.ExtraLegendActive());

  // Switch everything off but TIE rms (index 7).
  for (int i = 0; i < 9; ++i)
    if (i != 7) ClickLegendEntry(form, i);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(chart->graph(i)->visible(), i == 7) << i;
  chart->replot();
  ASSERT_TRUE(form.ExtraLegendActive());
  QCPLegend* extra = form.ExtraLegend();
  EXPECT_TRUE(extra->visible());
  // A header with the series' title, then one row per point: "tau s  value".
  const QCPGraph* tie = chart->graph(7);
  const QStringList& lines = form.ExtraLegendLines();
  ASSERT_EQ(lines.size(), tie->dataCount() + 1);
  EXPECT_EQ(lines[0], tie->name());
  EXPECT_EQ(lines[1].toStdString(), "10 s  " + base::FormatTimesTen(tie->data()->constBegin()->value, 2, " x 10 "));
  EXPECT_TRUE(lines.last().startsWith(QString::number((tie->data()->constEnd() - 1)->key) + " s"));
  // Under the main legend, 10 px apart, left edges together.
  EXPECT_EQ(extra->outerRect().left(), chart->legend->outerRect().left());
  EXPECT_GE(extra->outerRect().top(), chart->legend->outerRect().bottom() + 10);
  EXPECT_LE(extra->outerRect().bottom(), chart->height());

  // The axes fit the one series left.
  const auto values = [&](const QCPGraph* g) {
    std::vector<double> v;
    for (const auto& p : Points(g)) v.push_back(p.second);
    return v;
  };
  const auto tieValues = values(tie);
  const TShownSeries shown[] = {{tieValues, Points(tie).back().first}};
  const auto want = ScaleStatAxes(shown);
  ASSERT_TRUE(want);
  EXPECT_DOUBLE_EQ(chart->yAxis->range().lower, want->leftMin);
  EXPECT_DOUBLE_EQ(chart->yAxis->range().upper, want->leftMax);
  EXPECT_DOUBLE_EQ(chart->xAxis->range().upper, want->bottomMax);
  EXPECT_EQ(chart->xAxis->range().lower, 9.9);

  // A second series on: the extra legend goes.
  ClickLegendEntry(form, 0);
  chart->replot();
  EXPECT_FALSE(form.ExtraLegendActive());
  EXPECT_FALSE(extra->visible());

  // All off: the axes stay where they were.
  ClickLegendEntry(form, 0);
  const QCPRange left = chart->yAxis->range(), bottom = chart->xAxis->range();
  ClickLegendEntry(form, 7);
  EXPECT_FALSE(chart->graph(7)->visible());
  EXPECT_EQ(chart->yAxis->range(), left);
  EXPECT_EQ(chart->xAxis->range(), bottom);
  EXPECT_FALSE(form.ExtraLegendActive());

  // A hidden legend takes the extra legend with it at the next timer tick.
  ClickLegendEntry(form, 2);
  chart->replot();
  ASSERT_TRUE(form.ExtraLegendActive());
  chart->legend->setVisible(false);
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return !form.ExtraLegendActive(); }, 5000));
}

TEST(StatForm, MarkTipShowsThePointUnderTheMouse) {
  base::TLineSeries series = SimulatedPpsTi(500);
  TStatForm form(&series);
  ASSERT_TRUE(RunCommand(form));
  QCustomPlot* chart = form.StatChart();
  chart->replot();
  const QCPGraph* adev = chart->graph(0);
  const auto first = adev->data()->constBegin();
  const QPointF at(chart->xAxis->coordToPixel(first->key), chart->yAxis->coordToPixel(first->value));
  const QString text = form.MarkTipTextAt(at + QPointF(2, 1));
  EXPECT_TRUE(text.contains(adev->name()) || text.contains("Deviation")) << text.toStdString();
  EXPECT_TRUE(text.contains(" x 10 E")) << text.toStdString();
  EXPECT_TRUE(form.MarkTipTextAt(QPointF(2, 2)).isEmpty());

  // Resting the mouse there shows it as a tool tip.
  QToolTip::hideText();
  QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(chart, &move);
  EXPECT_FALSE(QToolTip::isVisible());
  EXPECT_TRUE(test::ProcessEventsUntil([] { return QToolTip::isVisible(); }, 5000));
  EXPECT_EQ(QToolTip::text(), form.MarkTipTextAt(at));
  QToolTip::hideText();
}

TEST(StatForm, ChartEditorMenuItem) {
  TStatForm form;
  QAction* item = form.findChild<QAction*>("Charteditor1");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "&Chart Editor");
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
  // The chart editor of this chart, under its own caption; a second click brings back the same one.
  item->trigger();
  const auto editors = form.findChildren<charts::ChartEditor*>();
  ASSERT_EQ(editors.size(), 1);
  EXPECT_EQ(editors[0]->windowTitle(), "Chart editor for time stability measures");
  EXPECT_EQ(editors[0]->Plot(), form.StatChart());
  EXPECT_TRUE(editors[0]->isVisible());
  item->trigger();
  EXPECT_EQ(form.findChildren<charts::ChartEditor*>().size(), 1);
  editors[0]->close();
  QCustomPlot* edited = nullptr;
  form.SetChartEditorHook([&](QCustomPlot& chart) { edited = &chart; });
  item->trigger();
  EXPECT_EQ(edited, form.StatChart());
}

// A day of simulator data in the window, saved as a picture. KAVREL_SCREENSHOT_DIR names the folder
// to keep it in (the documentation's pictures are made that way); otherwise it goes to a temp folder.
TEST(StatForm, ScreenshotOfADay) {
  base::TLineSeries series = SimulatedPpsTi(8640, 11);
  TStatForm form(&series);
  ASSERT_TRUE(RunCommand(form));
  test::ProcessEventsFor(50);
  QTemporaryDir temp;
  const QString dir =
      qEnvironmentVariableIsSet("KAVREL_SCREENSHOT_DIR") ? qEnvironmentVariable("KAVREL_SCREENSHOT_DIR") : temp.path();
  const QImage all = form.grab().toImage();
  ASSERT_FALSE(all.isNull());
  EXPECT_TRUE(all.save(QDir(dir).filePath("stability.png")));
  EXPECT_TRUE(test::WindowWithFileMenu(&form, form.menuBar(), form.Export()->Menu())
                  .save(QDir(dir).filePath("stability-file-menu.png")));
  // One series alone, with its values listed under the legend.
  for (int i = 0; i < 9; ++i)
    if (i != 1) ClickLegendEntry(form, i);
  form.StatChart()->replot();
  const QImage single = form.grab().toImage();
  EXPECT_TRUE(single.save(QDir(dir).filePath("stability-single.png")));
  EXPECT_NE(all, single);
}

// "Save Data as CSV" writes byte for byte what kavrel-tool stability prints for the same record. The
// data file holds the record's samples; the main chart holds one more point at its old end (the
// sample before them), which the record leaves out.
TEST(StatForm, CsvExportEqualsTheCommandLineTool) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  base::TLineSeries simulated = SimulatedPpsTi(1201, 5);
  std::string fileText;
  for (std::size_t k = 1; k < simulated.Count(); ++k) {
    record::TDataSample sample;
    sample.SampleTime = simulated[k].x;
    sample.PpsTi = simulated[k].y;
    sample.Efc = -1234.5;
    sample.Hup = 2.5e-7;
    sample.TrackedCount = 8;
    fileText += record::FormatDataLine(sample) + "\r\n";
  }
  const std::string dataPath = dir.filePath("KavrelData2025CW50.Txt").toStdString();
  test::WriteFileBytes(dataPath, fileText);

  // The main chart's series as the pipeline would hold it: the values as the data file reads back.
  base::TLineSeries series;
  series.Add(simulated[0].x, simulated[0].y);
  const bool read = record::ForEachLine(dataPath, [&](const std::string& line) {
                      record::TDataLine data;
                      if (record::ParseDataLine(line, data)) series.Add(data.Time, data.Fields[2]);
                    }) == record::TReadStatus::Ok;
  ASSERT_TRUE(read);
  ASSERT_EQ(series.Count(), simulated.Count());

  TStatForm form(&series);
  QAction* csv = form.Export()->CsvAction();
  ASSERT_NE(csv, nullptr);
  EXPECT_FALSE(csv->isEnabled());  // nothing computed yet
  ASSERT_TRUE(RunCommand(form));
  EXPECT_TRUE(csv->isEnabled());

  QProcess tool;
  tool.start(KAVREL_BINARY_DIR "/tools/cli/kavrel-tool", {"stability", QString::fromStdString(dataPath)});
  ASSERT_TRUE(tool.waitForFinished(120000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QByteArray printed = tool.readAllStandardOutput();
  ASSERT_GT(printed.count('\n'), 40);

  const QString csvPath = dir.filePath("stability.csv");
  form.Export()->SetPathChooser([&](const QString&, const QString& filter, const QString& suggested) {
    EXPECT_TRUE(filter.contains("*.csv"));
    EXPECT_TRUE(suggested.endsWith("kavrel-stability.csv")) << suggested.toStdString();
    return csvPath;
  });
  csv->trigger();
  EXPECT_EQ(test::ReadFileBytes(csvPath.toStdString()), printed.toStdString());
  EXPECT_EQ(form.Export()->Folder(), dir.path());
}

// The pictures of the stability window: PNG at the window's and at a chosen size, one PDF page and an
// SVG drawing of the chart's size, the clipboard.
TEST(StatForm, PicturesReadBack) {
  QTemporaryDir dir;
  base::TLineSeries series = SimulatedPpsTi(2000);
  TStatForm form(&series);
  ASSERT_TRUE(RunCommand(form));
  test::ProcessEventsFor(50);
  charts::TChartExportMenu* menu = form.Export();
  QString next;
  menu->SetPathChooser([&](const QString&, const QString&, const QString&) { return next; });
  const QSize chartSize = form.StatChart()->size();

  next = dir.filePath("a.png");
  menu->PngAction()->trigger();
  const QImage png(next);
  EXPECT_EQ(png.size(), chartSize);
  EXPECT_GT(test::ColourCount(png), 4);

  menu->SetSizeChooser([](QSize& size) {
    size = QSize(1600, 900);
    return true;
  });
  next = dir.filePath("big");  // the suffix is added
  menu->PngSizedAction()->trigger();
  const QImage big(next + ".png");
  EXPECT_EQ(big.size(), QSize(1600, 900));
  EXPECT_GT(test::ColourCount(big), 4);

  next = dir.filePath("a.pdf");
  menu->PdfAction()->trigger();
  const test::TPdfPages pdf = test::ReadPdfPages(next);
  EXPECT_EQ(pdf.count, 1);
  ASSERT_EQ(pdf.mediaBox.size(), 1u);
  EXPECT_NEAR(pdf.mediaBox[0].width(), chartSize.width(), 0.5);
  EXPECT_NEAR(pdf.mediaBox[0].height(), chartSize.height(), 0.5);

  next = dir.filePath("a.svg");
  menu->SvgAction()->trigger();
  const test::TSvgInfo svg = test::ReadSvg(next);
  EXPECT_TRUE(svg.wellFormed);
  EXPECT_TRUE(svg.drawable);
  EXPECT_EQ(svg.viewBox, QSizeF(chartSize));
  EXPECT_GT(svg.paths, 9);  // nine series and the axes, as lines

  QApplication::clipboard()->clear();
  menu->CopyAction()->trigger();
  EXPECT_EQ(QApplication::clipboard()->image().size(), chartSize);
  // Ctrl+C belongs to the chart editor here: the copy takes Ctrl+Shift+C.
  EXPECT_EQ(menu->CopyAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  EXPECT_EQ(menu->PngAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
}

}  // namespace
}  // namespace kavrel::stability
