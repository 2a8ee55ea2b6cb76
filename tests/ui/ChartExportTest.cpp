// Export from every chart window, read back: PNG (window size and a chosen size, not blank), one PDF
// page of the chart's size, SVG that parses and draws, the clipboard, and the time charts' CSV of the
// shown interval. Also the pictures of every window's File menu for the documentation
// (KAVREL_SCREENSHOT_DIR; otherwise they go to a temporary folder).
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>

#include "base/DateTime.h"
#include "charts/ChartCsv.h"
#include "charts/ui/ChartExport.h"
#include "charts/ui/TimeChart.h"
#include "core/Session.h"
#include "core/ui/MainUnit.h"
#include "displays/ui/DriftUnit.h"
#include "displays/ui/EFCUnit.h"
#include "displays/ui/LevelUnit.h"
#include "displays/ui/PolarUnit.h"
#include "support/Captures.h"
#include "support/EventLoop.h"
#include "support/SessionProbe.h"
#include "support/SkyRows.h"
#include "ui/ExportCheck.h"

namespace kavrel::core {
namespace {

using charts::IsoUtcStamp;
using charts::TChartExportMenu;
using charts::TTimeChart;
using displays::TDriftForm;
using displays::TEFCForm;
using displays::TLevelForm;
using displays::TPolarForm;

base::TDateTime At(int hour, int minute, int second) {
  base::TDateTime t = 0;
  EXPECT_TRUE(base::TryEncodeDateTime({2025, 12, 8, hour, minute, second, 0}, t));
  return t;
}

QString ScreenshotDir(const QTemporaryDir& temp) {
  const QString dir =
      qEnvironmentVariableIsSet("KAVREL_SCREENSHOT_DIR") ? qEnvironmentVariable("KAVREL_SCREENSHOT_DIR") : temp.path();
  QDir().mkpath(dir);
  return dir;
}

// Every picture export of one window's menu, read back.
void ExpectPicturesReadBack(TChartExportMenu* menu, QWidget* view, const QString& folder, const char* what) {
  SCOPED_TRACE(what);
  QString next;
  menu->SetPathChooser([&](const QString&, const QString&, const QString&) { return next; });
  const QSize size = view->size();
  ASSERT_GT(size.width(), 50);

  next = QDir(folder).filePath(QString(what) + ".png");
  menu->PngAction()->trigger();
  const QImage png(next);
  EXPECT_EQ(png.size(), size);
  EXPECT_GT(test::ColourCount(png), 2);

  menu->SetSizeChooser([](QSize& s) {
    s = QSize(1200, 800);
    return true;
  });
  next = QDir(folder).filePath(QString(what) + "-big.png");
  menu->PngSizedAction()->trigger();
  const QImage big(next);
  EXPECT_EQ(big.size(), QSize(1200, 800));
  EXPECT_GT(test::ColourCount(big), 2);

  next = QDir(folder).filePath(QString(what) + ".pdf");
  menu->PdfAction()->trigger();
  const test::TPdfPages pdf = test::ReadPdfPages(next);
  EXPECT_EQ(pdf.count, 1);
  ASSERT_EQ(pdf.mediaBox.size(), 1u);
  EXPECT_NEAR(pdf.mediaBox[0].width(), size.width(), 0.5);
  EXPECT_NEAR(pdf.mediaBox[0].height(), size.height(), 0.5);

  next = QDir(folder).filePath(QString(what) + ".svg");
  menu->SvgAction()->trigger();
  const test::TSvgInfo svg = test::ReadSvg(next);
  EXPECT_TRUE(svg.wellFormed);
  EXPECT_TRUE(svg.drawable);
  EXPECT_EQ(svg.viewBox, QSizeF(size));
  EXPECT_GT(svg.paths, 3);

  QApplication::clipboard()->clear();
  menu->CopyAction()->trigger();
  EXPECT_EQ(QApplication::clipboard()->image().size(), size);
}

// The holdover window's CSV: the shown interval, one column per series, gaps as empty cells; a zoom
// narrows the rows to what is shown. (The chart follows its drawn points, so the leading null point
// at 12:00:00 lies just outside the interval shown.)
TEST(ChartExport, HoldoverCsvOfTheShownInterval) {
  QTemporaryDir dir;
  base::TLineSeries hud, sats;
  TEFCForm form(hud, sats, [](base::TLineSeries& h, base::TLineSeries& s) {
    for (int i = 0; i < 6; ++i) {
      const int second = i * 10 + (i >= 3 ? 60 : 0);
      const base::TDateTime t = At(12, second / 60, second % 60);
      const bool gap = i == 0 || i == 3;
      h.Add(t, 1e-7 * (i + 1), gap);
      if (i != 4) s.Add(t, 8 + i, gap);  // a sample without a tracked count
    }
  });
  form.resize(748, 406);
  form.show();
  test::ProcessEventsFor(50);
  QAction* csv = form.Export()->CsvAction();
  ASSERT_NE(csv, nullptr);
  EXPECT_EQ(csv->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
  QString next = dir.filePath("holdover.csv");
  form.Export()->SetPathChooser([&](const QString&, const QString&, const QString&) { return next; });
  csv->trigger();
  EXPECT_EQ(test::ReadFileBytes(next.toStdString()),
            "time,HUD,Sats\r\n"
            "2025-12-08T12:00:10Z,2e-07,9\r\n"
            "2025-12-08T12:00:20Z,3e-07,10\r\n"
            "2025-12-08T12:01:30Z,,\r\n"
            "2025-12-08T12:01:40Z,5e-07,\r\n"
            "2025-12-08T12:01:50Z,6e-07,13\r\n");

  // Zoomed onto the gap: only the rows inside.
  form.Chart1->xAxis->setRange(TTimeChart::KeyFromDateTime(At(12, 0, 15)), TTimeChart::KeyFromDateTime(At(12, 1, 35)));
  next = dir.filePath("zoomed.csv");
  csv->trigger();
  EXPECT_EQ(test::ReadFileBytes(next.toStdString()),
            "time,HUD,Sats\r\n"
            "2025-12-08T12:00:20Z,3e-07,10\r\n"
            "2025-12-08T12:01:30Z,,\r\n");
}

TEST(ChartExport, AuxiliaryWindowsPicturesAndMenus) {
  QTemporaryDir dir;
  const QString shots = ScreenshotDir(dir);

  // Holdover: a day with a gap.
  base::TLineSeries hud, sats;
  TEFCForm efc(hud, sats, [](base::TLineSeries& h, base::TLineSeries& s) {
    for (int i = 0; i < 8640; i += 6) {
      if (i > 3000 && i < 3600) continue;
      const base::TDateTime t = At(0, 0, 0) + i / 8640.0;
      h.Add(t, 2e-7 + 1e-7 * std::sin(i / 900.0), i == 3600);
      s.Add(t, 7 + (i / 1500) % 4, i == 3600);
    }
  });
  efc.resize(748, 406);
  efc.show();
  efc.Refresh();
  test::ProcessEventsFor(50);
  ExpectPicturesReadBack(efc.Export(), efc.Chart1, dir.path(), "holdover");
  test::WindowWithFileMenu(&efc, efc.menuBar(), efc.Export()->Menu()).save(QDir(shots).filePath("efc-file-menu.png"));

  // Sky plot with satellites and a learned horizon.
  sky::THorizonLine horizon = sky::DefaultHorizonLine();
  core::THorizon horizonRole(horizon, {});
  TPolarForm polar(horizonRole);
  TLevelForm level;
  polar.resize(409, 443);
  polar.show();
  level.resize(531, 393);
  level.show();
  const std::vector<sky::TTrackedSat> rows = {{5, 44, 40, 30}, {12, 38, 130, 12}, {17, 47, 220, 65}, {24, 30, 300, 8}};
  test::Learn(rows, horizon);
  polar.ShowSatellites(test::TableOf(rows));
  level.ShowSatellites(test::TableOf(rows));
  test::ProcessEventsFor(50);
  ExpectPicturesReadBack(polar.Export(), polar.PChart, dir.path(), "sky");
  test::WindowWithFileMenu(&polar, polar.menuBar(), polar.Export()->Menu())
      .save(QDir(shots).filePath("polar-file-menu.png"));
  ExpectPicturesReadBack(level.Export(), level.Chart, dir.path(), "levels");
  EXPECT_EQ(level.Export()->CsvAction(), nullptr);  // a picture, no time series
  test::WindowWithFileMenu(&level, level.menuBar(), level.Export()->Menu())
      .save(QDir(shots).filePath("level-file-menu.png"));

  // EFC statistics: a plain window, drawn by its widgets (vector all the same).
  QCustomPlot mainPlot;
  base::TLineSeries efcSeries;
  TTimeChart binder(&mainPlot);
  mainPlot.yAxis2->setVisible(true);
  binder.AddSeries(efcSeries, mainPlot.yAxis2, "EFC", QColor(255, 128, 0));
  charts::TTimeChartOverlay efcOverlay(binder, mainPlot.yAxis2);
  for (int i = 0; i < 100; ++i) efcSeries.Add(At(10, 0, 0) + i / 8640.0, 31250 + 0.01 * i);
  binder.Refresh();
  TDriftForm drift;
  drift.SetSources({&efcSeries, &efcOverlay, [] { return std::pair<double, int>{1.0, -12}; }});
  drift.ShowFromMenu();
  test::ProcessEventsFor(50);
  ASSERT_FALSE(drift.Edit5->text().isEmpty());
  ExpectPicturesReadBack(drift.Export(), &drift, dir.path(), "efc-statistics");
  QString next = dir.filePath("figures.csv");
  drift.Export()->SetPathChooser([&](const QString&, const QString&, const QString&) { return next; });
  drift.Export()->CsvAction()->trigger();
  const std::string figures = test::ReadFileBytes(next.toStdString());
  EXPECT_EQ(figures.substr(0, figures.find("\r\n")), "figure,value,label");
  EXPECT_NE(figures.find("EFC slope per day," + drift.Edit5->text().toStdString() + ",\"EFC Slope\"\r\n"),
            std::string::npos)
      << figures;
  QMenuBar* bar = drift.findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  test::WindowWithFileMenu(&drift, bar, drift.Export()->Menu()).save(QDir(shots).filePath("drift-file-menu.png"));
  drift.close();
}

// The main window: its chart's pictures, and the CSV of PPS TI and EFC over the shown interval.
TEST(ChartExport, MainWindowPicturesCsvAndMenu) {
  QTemporaryDir dir;
  TSessionOptions options;
  options.Folder = dir.path().toStdString();
  options.IniPath = options.Folder + "/kavrel.ini";
  TSession session(options);
  TSessionSignals hub(session);
  TMainForm form(session, session.View(), hub);
  base::TLineSeries& ppsTi = core::TSessionProbe::Pipeline(session).Series.PpsTi;
  base::TLineSeries& efc = core::TSessionProbe::Pipeline(session).Series.Efc;
  for (int i = 0; i < 360; ++i) {
    if (i > 100 && i < 120) continue;  // a gap of 200 s
    const base::TDateTime t = At(6, 0, 0) + i * 10 / 86400.0;
    ppsTi.Add(t, 1e-9 * std::sin(i / 20.0), i == 120);
    efc.Add(t, 31250 + i * 0.01, i == 120);
  }
  form.show();
  form.Chart().Refresh();
  test::ProcessEventsFor(50);
  ExpectPicturesReadBack(form.Export(), form.Chart1(), dir.path(), "main");
  EXPECT_EQ(form.Export()->CopyAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));

  QString next = dir.filePath("main.csv");
  form.Export()->SetPathChooser([&](const QString&, const QString&, const QString&) { return next; });
  form.Export()->CsvAction()->trigger();
  const std::string csv = test::ReadFileBytes(next.toStdString());
  // One row per sample, the gap's first sample as empty cells, every value as the series holds it.
  std::vector<std::string> rows;
  for (std::size_t pos = 0; pos < csv.size();) {
    const std::size_t end = csv.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    rows.push_back(csv.substr(pos, end - pos));
    pos = end + 2;
  }
  ASSERT_EQ(rows.size(), ppsTi.Count() + 1);
  EXPECT_EQ(rows[0], "time,PPS TI,EFC");
  for (std::size_t k = 0; k < ppsTi.Count(); ++k) {
    const auto& p = ppsTi[k];
    const std::string row = rows[k + 1];
    EXPECT_EQ(row.substr(0, row.find(',')), IsoUtcStamp(p.x)) << k;
    const std::string cells = row.substr(row.find(',') + 1);
    if (p.isNull) {
      EXPECT_EQ(cells, ",") << k;
    } else {
      EXPECT_EQ(std::stod(cells.substr(0, cells.find(','))), p.y) << k;
      EXPECT_EQ(std::stod(cells.substr(cells.find(',') + 1)), efc[k].y) << k;
    }
  }
  EXPECT_EQ(rows[102].substr(0, 20), "2025-12-08T06:20:00Z");  // the first after the gap: empty cells
  EXPECT_EQ(rows[102].substr(20), ",,");

  QTemporaryDir temp;
  test::WindowWithFileMenu(&form, form.menuBar(), form.Export()->Menu())
      .save(QDir(ScreenshotDir(temp)).filePath("main-file-menu.png"));
  form.close();
}

// A file that cannot be written is said, not passed over: the menu reports the failure.
TEST(ChartExport, UnwritableFileIsReported) {
  QTemporaryDir dir;
  QCustomPlot plot;
  plot.resize(300, 200);
  QMainWindow window;
  window.setCentralWidget(&plot);
  TChartExportMenu menu(&window, window.menuBar(), &plot, "x");
  menu.SetPathChooser([&](const QString&, const QString&, const QString&) { return dir.filePath("no/such/x.png"); });
  bool reported = false, ok = true;
  QObject::connect(&menu, &TChartExportMenu::Exported, [&](const QString&, bool written) {
    reported = true;
    ok = written;
  });
  menu.PngAction()->trigger();
  EXPECT_TRUE(reported);
  EXPECT_FALSE(ok);
  EXPECT_NE(window.findChild<QWidget*>("ExportFailedBox"), nullptr);
  window.takeCentralWidget();
}

// An export onto a name that is a symbolic link (planted in a shared folder, or met by chance) never
// writes through it: every kind is refused, the target keeps its bytes, the box says why.
TEST(ChartExport, APlantedLinkIsNeverWrittenThrough) {
  QTemporaryDir dir;
  QTemporaryDir outside;
  const QString target = outside.filePath("precious");
  test::WriteFileBytes(target.toStdString(), "keep me\n");
  QCustomPlot plot;
  plot.resize(300, 200);
  QMainWindow window;
  window.setCentralWidget(&plot);
  TChartExportMenu menu(&window, window.menuBar(), &plot, "x",
                        [](const QString& path) { return charts::SaveExportFile(path, "time_utc,value\n"); });
  for (const char* name : {"x.png", "x.pdf", "x.svg", "x.csv"}) QFile::link(target, dir.filePath(name));
  QString chosen;
  menu.SetPathChooser([&](const QString&, const QString&, const QString&) { return chosen; });
  int refused = 0;
  QObject::connect(&menu, &TChartExportMenu::Exported, [&](const QString&, bool written) { refused += !written; });
  const std::pair<const char*, QAction*> kinds[] = {{"x.png", menu.PngAction()},
                                                    {"x.pdf", menu.PdfAction()},
                                                    {"x.svg", menu.SvgAction()},
                                                    {"x.csv", menu.CsvAction()}};
  for (const auto& [name, action] : kinds) {
    chosen = dir.filePath(name);
    action->trigger();
    EXPECT_TRUE(QFileInfo(chosen).isSymLink()) << name;
  }
  EXPECT_EQ(refused, 4);
  EXPECT_EQ(test::ReadFileBytes(target.toStdString()), "keep me\n");
  auto* box = window.findChild<QMessageBox*>("ExportFailedBox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->informativeText(), "a symbolic link: refused, nothing is written through a link");
  window.takeCentralWidget();
}

// The folder of the last export is the caller's to keep. Menus handed the session's settings share it
// (an export from one window opens the next dialog of another there), and a save of the settings keeps
// it for the next run; a menu handed nothing keeps its own.
TEST(ChartExport, TheLastFolderLivesWhereTheCallerKeepsIt) {
  QTemporaryDir dir;
  const QString first = dir.filePath("first"), second = dir.filePath("second");
  ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
  TSessionOptions options;
  options.Folder = dir.path().toStdString();
  options.IniPath = dir.filePath("kavrel.ini").toStdString();
  TSession session(options);
  const charts::TExportFolder inSettings{
      [&session] { return QString::fromStdString(session.Settings().exportFolder); },
      [&session](const QString& folder) { session.SetExportFolder(folder.toStdString()); }};

  struct TWindow {
    QCustomPlot plot;
    QMainWindow window;
    TChartExportMenu menu{&window, window.menuBar(), &plot, "x"};
    QString suggested;
    QString next;
    TWindow() {
      plot.resize(200, 100);
      menu.SetPathChooser([this](const QString&, const QString&, const QString& offered) {
        suggested = offered;
        return next;
      });
    }
  };
  TWindow a, b, alone;
  a.menu.SetFolder(inSettings);
  b.menu.SetFolder(inSettings);

  a.next = QDir(first).filePath("a.png");
  a.menu.PngAction()->trigger();
  EXPECT_EQ(session.Settings().exportFolder, first.toStdString());
  b.next = QDir(second).filePath("b.svg");
  b.menu.SvgAction()->trigger();
  EXPECT_EQ(b.suggested, QDir(first).filePath("x.svg"));  // where a's export went
  a.next = QDir(second).filePath("a.pdf");
  a.menu.PdfAction()->trigger();
  EXPECT_EQ(a.suggested, QDir(second).filePath("x.pdf"));  // and back

  // The window with a folder of its own neither sees nor moves the shared one.
  alone.next = QDir(first).filePath("c.png");
  alone.menu.PngAction()->trigger();
  EXPECT_EQ(alone.suggested, QDir(QDir::homePath()).filePath("x.png"));
  EXPECT_EQ(alone.menu.Folder(), first);
  EXPECT_EQ(b.menu.Folder(), second);

  ASSERT_TRUE(session.SaveSettings());
  EXPECT_EQ(TSettingsFile(options.IniPath).LoadSettings().exportFolder, second.toStdString());
}

}  // namespace
}  // namespace kavrel::core
