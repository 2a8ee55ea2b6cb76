/*
 * Draws the sky plot: a fixed polar grid built once, a closed blue horizon curve and orange
 * satellite discs, all placed in sky coordinates through PolarToXY. The constructor adds the menus
 * and export menu, then FormCreate sets up the axes, grid, both curves and a hover-tip timer.
 * SatelliteStep, UpdateHorizonSeries and the reset action change the two TPolarSeries, and each of
 * them ends in Redraw, which copies both series into their curves and queues a replot. The horizon
 * itself lives in the borrowed TLearnedHorizon, which the window saves on reset and on close.
 */
#include "displays/ui/PolarUnit.h"

#include <qcustomplot.h>

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>
#include <QToolTip>
#include <cmath>
#include <utility>

#include "charts/ui/ChartExport.h"
#include "displays/ui/FormUtil.h"

namespace kavrel::displays {

namespace {
const QColor kSatColor(255, 128, 0);
constexpr double kPlotExtent = 100;  // room around the 90-degree circle for the compass texts
// Marker diameter in pixels; TipAt also takes half of it plus one, 7 px, as the hover radius.
constexpr double kSatMarkerPx = 12;

// Converts a polar series into a QCPCurve, with the point index as the curve parameter.
void SetCurve(QCPCurve* curve, const TPolarSeries& s, bool closed) {
  QVector<double> t, x, y;
  const int n = static_cast<int>(s.Count());
  // For a closed curve the loop runs one step past the end and i % n wraps back to point 0, so 3
  // points give indices 0,1,2,0 and the outline shuts. An empty series never enters the loop, so i
  // % 0 is never evaluated.
  for (int i = 0; i < n + (closed && n > 0 ? 1 : 0); ++i) {
    const TPolarPoint& p = s[static_cast<std::size_t>(i % n)];
    const TSkyXY xy = PolarToXY(p.angleDeg, p.radius);
    t.push_back(i), x.push_back(xy.x), y.push_back(xy.y);
  }
  // t is already ascending, so the true flag lets setData skip sorting.
  curve->setData(t, x, y, true);
}
}  // namespace

TPolarForm::TPolarForm(sky::TLearnedHorizon& horizon, QWidget* owner)
    : QMainWindow(owner, kCloseBoxOnly), m_horizon(horizon) {
  setWindowTitle(QStringLiteral("Kavrel Satellite Azimuth/Elevation Chart"));
  resize(409, 443);
  CentreOverOnFirstShow(this, owner);
  PChart = new QCustomPlot(this);
  PChart->setObjectName(QStringLiteral("PChart"));
  setCentralWidget(PChart);
  ResetHorizonLine1 = menuBar()->addAction(QStringLiteral("&Reset Horizon Line"));
  Print1 = menuBar()->addAction(QStringLiteral("&Print"));
  connect(ResetHorizonLine1, &QAction::triggered, this, &TPolarForm::ResetHorizonLine1Click);
  connect(Print1, &QAction::triggered, this, &TPolarForm::Print1Click);
  m_export = new charts::TChartExportMenu(this, menuBar(), PChart, QStringLiteral("kavrel-sky"));
  FormCreate();
}

void TPolarForm::FormCreate() {
  // A plain axis rect at 1:1 scale, everything placed in sky coordinates; no numbers on any axis,
  // no zoom or pan, no legend, no title.
  for (QCPAxis* axis : {PChart->xAxis, PChart->yAxis}) {
    axis->setVisible(false);
    axis->grid()->setVisible(false);
    axis->setRange(-kPlotExtent, kPlotExtent);
  }
  PChart->setInteractions({});
  PChart->legend->setVisible(false);
  PChart->axisRect()->setAutoMargins(QCP::msNone);
  PChart->axisRect()->setMargins(QMargins(4, 4, 4, 4));
  // After every layout pass KeepRound restores the ranges and stretches one axis, so circles stay
  // round in a non-square window.
  connect(PChart, &QCustomPlot::afterLayout, this, &TPolarForm::KeepRound);
  BuildGrid();

  Series1 = new QCPCurve(PChart->xAxis, PChart->yAxis);
  Series1->setName(QStringLiteral("Horizont"));
  Series1->setPen(QPen(Qt::blue, 2));
  Series1->setBrush(Qt::NoBrush);
  Series1->setScatterStyle(QCPScatterStyle::ssNone);

  Series2 = new QCPCurve(PChart->xAxis, PChart->yAxis);
  Series2->setName(QStringLiteral("Sats"));
  Series2->setLineStyle(QCPCurve::lsNone);
  Series2->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QPen(kSatColor), QBrush(kSatColor), kSatMarkerPx));

  // The drawn horizon starts from the learned line; the satellite series stays empty until the
  // first SatelliteStep.
  m_horizonSeries = BuildHorizonSeries(m_horizon.Line());
  Redraw();

  PChart->setMouseTracking(true);
  // A tip appears only once the pointer has rested for 300 ms: each move hides the old tip and
  // restarts this single-shot timer, and its timeout shows the tip for the last position.
  m_tipTimer.setSingleShot(true);
  m_tipTimer.setInterval(300);
  m_tipTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_tipTimer, &QTimer::timeout, this, &TPolarForm::ShowTip);
  connect(PChart, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
    QToolTip::hideText();
    m_tipPos = e->position().toPoint();
    m_tipTimer.start();
  });
}

void TPolarForm::BuildGrid() {
  const QPen ringPen(QColor(170, 170, 170), 1);
  const QPen spokePen(QColor(215, 215, 215), 1, Qt::DotLine);
  // 36 spokes run from the centre to radius 90, one every 10 degrees; the four at multiples of 90
  // use the solid ring pen and the rest are dotted.
  for (int a = 0; a < 360; a += 10) {
    auto* spoke = new QCPCurve(PChart->xAxis, PChart->yAxis);
    const TSkyXY end = PolarToXY(a, 90);
    spoke->setData({0, 1}, {0, end.x}, {0, end.y});
    spoke->setPen(a % 90 == 0 ? ringPen : spokePen);
    spoke->setSelectable(QCP::stNone);
  }
  // Nine rings at radius 10 to 90, each sampled every 2 degrees with both 0 and 360 included so it
  // closes; the ring at 90 gets the heavier black pen.
  for (int r = 10; r <= 90; r += 10) {
    auto* ring = new QCPCurve(PChart->xAxis, PChart->yAxis);
    QVector<double> t, x, y;
    for (int a = 0; a <= 360; a += 2) {
      const TSkyXY p = PolarToXY(a, r);
      t.push_back(a), x.push_back(p.x), y.push_back(p.y);
    }
    ring->setData(t, x, y, true);
    ring->setPen(r == 90 ? QPen(Qt::black, 1.5) : ringPen);
    ring->setSelectable(QCP::stNone);
  }
  const struct {
    double angle;
    const char* text;
  } compass[] = {{0, "N"}, {45, "NW"}, {90, "W"}, {135, "SW"}, {180, "S"}, {225, "SE"}, {270, "E"}, {315, "NE"}};
  for (const auto& c : compass) {
    auto* label = new QCPItemText(PChart);
    // Labels sit at radius 95.5, outside the 90 ring but inside kPlotExtent; clipping is turned
    // off below so they still show at the edge of the axis rect.
    const TSkyXY p = PolarToXY(c.angle, 95.5);
    label->position->setCoords(p.x, p.y);
    label->setPositionAlignment(Qt::AlignCenter);
    label->setText(QString::fromLatin1(c.text));
    QFont f = PChart->font();
    // Single-letter points are bold and 15% larger; two-letter ones are 10% smaller.
    f.setBold(std::string_view(c.text).size() == 1);
    f.setPointSizeF(f.pointSizeF() * (std::string_view(c.text).size() == 1 ? 1.15 : 0.9));
    label->setFont(f);
    label->setClipToAxisRect(false);
  }
}

void TPolarForm::KeepRound() {
  QCPAxisRect* rect = PChart->axisRect();
  // Both ranges are reset first, so each pass starts from the square -100..100 and repeated
  // layouts do not keep widening one axis.
  PChart->xAxis->setRange(-kPlotExtent, kPlotExtent);
  PChart->yAxis->setRange(-kPlotExtent, kPlotExtent);
  // setScaleRatio widens the longer side's range so one unit spans the same pixels on both axes.
  // For example, a 600x400 rect keeps y at -100..100 while x becomes -150..150.
  if (rect->width() > rect->height())
    PChart->xAxis->setScaleRatio(PChart->yAxis, 1.0);
  else
    PChart->yAxis->setScaleRatio(PChart->xAxis, 1.0);
}

void TPolarForm::Redraw() {
  SetCurve(Series1, m_horizonSeries, true);
  SetCurve(Series2, m_satSeries, false);
  // A queued replot folds several redraws in one event-loop turn into a single paint.
  PChart->replot(QCustomPlot::rpQueuedReplot);
}

void TPolarForm::SatelliteStep(const std::vector<sky::TTrackedSat>& sats) {
  // The free function updates both series from this cycle's rows and the learned line; Redraw then
  // refreshes the curves.
  displays::SatelliteStep(sats, m_horizon.Line(), m_horizonSeries, m_satSeries);
  Redraw();
}

void TPolarForm::UpdateHorizonSeries() {
  displays::UpdateHorizonSeries(m_horizon.Line(), m_horizonSeries);
  Redraw();
}

void TPolarForm::ResetHorizonLine1Click() {
  const auto answer =
      QMessageBox::question(this, QStringLiteral("Attention"),
                            QStringLiteral("It will take at least 12 h to\nacquire a new horizon line\n \nContinue ?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  // The learned line is cleared, the drawn series is reset to match, and the empty line is saved
  // at once instead of waiting for close.
  m_horizon.Reset();
  ResetHorizonSeries(m_horizonSeries);
  m_horizon.Save();
  Redraw();
}

void TPolarForm::RenderTo(QPrinter* printer) {
  QCPPainter painter(printer);
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution());
  // The chart is round: render a square of 700 units and scale it to the shorter page side.
  const int side = 700;
  // Worked: a page 560 wide and 800 high gives scale 0.8, so the 700 square becomes 560 and is
  // shifted down by (800-560)/2 = 120 to centre it.
  const double scale = std::min(page.width(), page.height()) / side;
  painter.translate((page.width() - side * scale) / 2, (page.height() - side * scale) / 2);
  painter.scale(scale, scale);
  PChart->toPainter(&painter, side, side);
}

bool TPolarForm::SavePng(const QString& fileName, int width, int height) {
  return charts::SaveChartPng(PChart, fileName, QSize(width, height));
}

bool TPolarForm::SavePdf(const QString& fileName) {
  return charts::SaveChartPdf(PChart, fileName);
}

void TPolarForm::Print1Click() {
  // The preview is built once and reused; QPointer turns m_preview null if the dialog is
  // destroyed, so a new one is made the next time.
  if (!m_preview) {
    // ScreenResolution keeps the fonts (in points) in proportion after scaling; output is vector.
    auto* printer = new QPrinter(QPrinter::ScreenResolution);
    m_preview = new QPrintPreviewDialog(printer, this);
    // The dialog does not own a printer it was given: free it after the dialog is gone.
    connect(m_preview, &QObject::destroyed, [printer] { delete printer; });
    m_preview->setWindowTitle(QStringLiteral("Kavrel Satellite Azimuth/Elevation Chart - Print Preview"));
    connect(m_preview, &QPrintPreviewDialog::paintRequested, this, &TPolarForm::RenderTo);
    // The two Save entries are added only if the dialog's toolbar is found as a child.
    if (auto* bar = m_preview->findChild<QToolBar*>()) {
      bar->addSeparator();
      bar->addAction(QStringLiteral("Save PNG..."), this, [this] {
        const QString f = QFileDialog::getSaveFileName(m_preview, QStringLiteral("Save PNG"), QStringLiteral("sky.png"),
                                                       QStringLiteral("PNG images (*.png)"));
        // Saves at a fixed 800 by 800 pixels.
        if (!f.isEmpty()) SavePng(f, 800, 800);
      });
      bar->addAction(QStringLiteral("Save PDF..."), this, [this] {
        const QString f = QFileDialog::getSaveFileName(m_preview, QStringLiteral("Save PDF"), QStringLiteral("sky.pdf"),
                                                       QStringLiteral("PDF files (*.pdf)"));
        if (!f.isEmpty()) SavePdf(f);
      });
    }
  }
  m_preview->show();
  m_preview->raise();
}

QString TPolarForm::TipAt(const QPoint& pos) const {
  QString best;
  // Only markers within 7 px count. Each nearer or equally near point replaces the last, so the
  // closest label wins and ties go to the later point.
  double bestDist = kSatMarkerPx / 2 + 1;
  for (const TPolarPoint& p : m_satSeries.Points()) {
    const TSkyXY xy = PolarToXY(p.angleDeg, p.radius);
    // Distances are measured in widget pixels, converting each satellite's sky position through
    // the two axes.
    const double dx = PChart->xAxis->coordToPixel(xy.x) - pos.x();
    const double dy = PChart->yAxis->coordToPixel(xy.y) - pos.y();
    const double d = std::hypot(dx, dy);
    if (d <= bestDist) bestDist = d, best = QString::fromStdString(p.label);
  }
  return best;
}

void TPolarForm::ShowTip() {
  const QString text = TipAt(m_tipPos);
  if (!text.isEmpty()) QToolTip::showText(PChart->mapToGlobal(m_tipPos), text, PChart);
}

void TPolarForm::closeEvent(QCloseEvent* event) {
  // Closing saves the learned horizon, then accepts so the window closes.
  m_horizon.Save();
  event->accept();
}

}  // namespace kavrel::displays
