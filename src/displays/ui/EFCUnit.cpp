/*
 * Shows the holdover-uncertainty and satellite-count chart. It draws two series on a QCustomPlot
 * through a TTimeChart binder: HUD on the left axis and satellites on a fixed 0..16 right axis.
 * Two public constructors delegate to a private one. The read-only one only shows the series it is
 * given; the writable one also keeps them as own pointers, together with a loader. The constructor
 * calls LoadDataFiles last, after both series are attached.
 */
#include "displays/ui/EFCUnit.h"

#include <qcustomplot.h>

#include <QAction>
#include <QMenuBar>
#include <utility>

#include "charts/ui/ChartEditor.h"
#include "charts/ui/ChartExport.h"
#include "charts/ui/TimeChart.h"
#include "displays/ui/FormUtil.h"

namespace kavrel::displays {

namespace {
// Gives one colour to the axis line, ticks, sub-ticks, tick labels and axis label, so each axis
// matches its series.
void StyleAxis(QCPAxis* axis, const QColor& color) {
  axis->setBasePen(QPen(color));
  axis->setTickPen(QPen(color));
  axis->setSubTickPen(QPen(color));
  axis->setTickLabelColor(color);
  axis->setLabelColor(color);
}
}  // namespace

TEFCForm::TEFCForm(const base::TLineSeries& hud, const base::TLineSeries& sats, QWidget* owner)
    : TEFCForm(hud, sats, nullptr, nullptr, {}, owner) {}

TEFCForm::TEFCForm(base::TLineSeries& hud, base::TLineSeries& sats, Loader loader, QWidget* owner)
    : TEFCForm(hud, sats, &hud, &sats, std::move(loader), owner) {}

TEFCForm::TEFCForm(const base::TLineSeries& hud, const base::TLineSeries& sats, base::TLineSeries* ownHud,
                   base::TLineSeries* ownSats, Loader loader, QWidget* owner)
    : QMainWindow(owner, Qt::Window),
      m_hud(hud),
      m_sats(sats),
      m_ownHud(ownHud),
      m_ownSats(ownSats),
      m_loader(std::move(loader)) {
  setWindowTitle(QStringLiteral("Kavrel Holdover Uncertainity & Sats"));
  resize(748, 406);
  CentreOverOnFirstShow(this, owner);
  Charteditor1 = menuBar()->addAction(QStringLiteral("&Chart Editor"));
  connect(Charteditor1, &QAction::triggered, this, &TEFCForm::Charteditor1Click);

  Chart1 = new QCustomPlot(this);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  setCentralWidget(Chart1);
  // The main chart's binder: null points break the line, the wheel zooms and dragging scrolls the
  // time axis, a double click follows the data again.
  m_chart = new charts::TTimeChart(Chart1, QStringLiteral("MM-dd hh:mm"), this);
  m_chart->SetTitle(QStringLiteral("Holdover Uncertainity Prediction & Sats"), Qt::black);

  Chart1->yAxis->setLabel(QStringLiteral("HUD / s"));
  // QCustomPlot's "ebc" format gives exponent notation with a raised power and a multiplication
  // cross, here with two digits.
  Chart1->yAxis->setNumberFormat(QStringLiteral("ebc"));
  Chart1->yAxis->setNumberPrecision(2);
  StyleAxis(Chart1->yAxis, Qt::blue);

  Chart1->yAxis2->setVisible(true);
  Chart1->yAxis2->setLabel(QStringLiteral("Sats"));
  Chart1->yAxis2->setRange(0, 16);
  // The property tells the binder to leave this axis's range alone when it rescales to the data.
  Chart1->yAxis2->setProperty(charts::kAutoRangeProperty, false);  // fixed, whatever the data
  QSharedPointer<QCPAxisTickerFixed> whole(new QCPAxisTickerFixed);
  whole->setTickStep(2);
  // With ssNone, the tick step stays at 2 whatever the zoom.
  whole->setScaleStrategy(QCPAxisTickerFixed::ssNone);
  Chart1->yAxis2->setTicker(whole);
  Chart1->yAxis2->setNumberFormat(QStringLiteral("f"));
  Chart1->yAxis2->setNumberPrecision(0);
  Chart1->yAxis2->grid()->setVisible(false);
  StyleAxis(Chart1->yAxis2, Qt::red);

  Series1 = m_chart->AddSeries(m_hud, Chart1->yAxis, QStringLiteral("HUD"), Qt::blue);
  Series2 = m_chart->AddSeries(m_sats, Chart1->yAxis2, QStringLiteral("Sats"), QColor(255, 128, 0));

  // Pictures, and the shown interval's numbers.
  m_export = new charts::TChartExportMenu(this, menuBar(), Chart1, QStringLiteral("kavrel-holdover"),
                                          [this](const QString& path) { return m_chart->SaveShownCsv(path); });

  LoadDataFiles();
}

void TEFCForm::LoadDataFiles() {
  // Repainting waits for the end of the load: many weeks of samples must not replot per point.
  m_chart->SetRepaintSuspended(true);
  // All three are needed; otherwise the series keep whatever they hold.
  if (m_loader && m_ownHud && m_ownSats) {
    // Both series are emptied first, so the loader fills them from scratch instead of appending to
    // old points.
    m_ownHud->Clear();
    m_ownSats->Clear();
    m_loader(*m_ownHud, *m_ownSats);
  }
  // One repaint covers the whole load.
  m_chart->SetRepaintSuspended(false);
}

void TEFCForm::Refresh() {
  // Hands the redraw to the binder, which owns the series-to-plot link.
  m_chart->Refresh();
}

void TEFCForm::Charteditor1Click() {
  charts::ShowChartEditor(Chart1, this);
}

}  // namespace kavrel::displays
