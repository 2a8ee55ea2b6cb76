#include "charts/ui/TimeChart.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

#include "charts/ChartCsv.h"
#include "charts/ui/ChartExport.h"

namespace kavrel::charts {

namespace {

// Labels show whole minutes: a finer step would print the same label several times over while a
// chart holds only a few samples.
class TMinuteTicker : public QCPAxisTickerDateTime {
 protected:
  double getTickStep(const QCPRange& range) override {
    return std::max(60.0, QCPAxisTickerDateTime::getTickStep(range));
  }
};

bool AxisFollows(QCPAxis* axis) {
  const QVariant v = axis->property(kAutoRangeProperty);
  return !v.isValid() || v.toBool();
}
}  // namespace

TTimeChart::TTimeChart(QCustomPlot* plot, const QString& dateTimeFormat, QObject* parent)
    : QObject(parent), m_plot(plot) {
  QSharedPointer<QCPAxisTickerDateTime> ticker(new TMinuteTicker);
  ticker->setDateTimeFormat(dateTimeFormat);
  ticker->setDateTimeSpec(Qt::UTC);
  m_plot->xAxis->setTicker(ticker);
  m_plot->legend->setVisible(false);
  m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  // Zooming and scrolling act on the time axis; the value axes keep following their data.
  m_plot->axisRect()->setRangeDrag(Qt::Horizontal);
  m_plot->axisRect()->setRangeZoom(Qt::Horizontal);
  connect(m_plot, &QCustomPlot::mouseWheel, this, [this](QWheelEvent*) { UserMovedView(); });
  connect(m_plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) UserMovedView();
  });
  connect(m_plot, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) { ResetZoom(); });
  // Scrolling through the time axis shows other values: keep the value axes fitted to them.
  connect(m_plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this](const QCPRange&) {
    if (!m_suspended) RescaleValueAxes();
  });
}

QCPGraph* TTimeChart::AddSeries(const base::TLineSeries& model, QCPAxis* valueAxis, const QString& name,
                                const QColor& color) {
  QCPGraph* graph = m_plot->addGraph(m_plot->xAxis, valueAxis);
  graph->setName(name);
  graph->setPen(QPen(color));
  graph->setLineStyle(QCPGraph::lsLine);
  graph->setScatterStyle(QCPScatterStyle::ssNone);
  m_series.push_back(TBound{&model, graph});
  return graph;
}

void TTimeChart::SetTitle(const QString& text, const QColor& color) {
  if (!m_title) {
    m_plot->plotLayout()->insertRow(0);
    m_title = new QCPTextElement(m_plot, text, QFont(m_plot->font().family(), 10, QFont::Bold));
    m_plot->plotLayout()->addElement(0, 0, m_title);
  }
  m_title->setText(text);
  m_title->setTextColor(color);
}

void TTimeChart::Refresh() {
  if (m_suspended) return;
  bool changed = false;
  for (TBound& b : m_series) {
    if (b.revision == b.model->Revision()) continue;
    b.revision = b.model->Revision();
    changed = true;
    // A whole copy is cheap next to the replot (about 1 ms for a day of samples) and can never
    // drift out of step with the model, whatever mix of inserts and trims happened.
    QVector<QCPGraphData> data;
    data.reserve(static_cast<qsizetype>(b.model->Count()));
    for (const base::TSeriesPoint& p : *b.model) {
      data.append(QCPGraphData(KeyFromDateTime(p.x), p.isNull ? std::nan("") : p.y));
    }
    b.graph->data()->set(data, true);
  }
  if (!changed) return;
  Rescale();
  m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TTimeChart::Rescale() {
  if (m_follow && AxisFollows(m_plot->xAxis)) {
    bool found = false;
    QCPRange all;
    for (const TBound& b : m_series) {
      bool ok = false;
      const QCPRange r = b.graph->getKeyRange(ok);
      if (!ok) continue;
      all = found ? QCPRange(std::min(all.lower, r.lower), std::max(all.upper, r.upper)) : r;
      found = true;
    }
    if (found) m_plot->xAxis->setRange(all);
  }
  RescaleValueAxes();
}

void TTimeChart::RescaleValueAxes() {
  // Value axes follow the visible data even while the time axis is zoomed.
  for (QCPAxis* axis : {m_plot->yAxis, m_plot->yAxis2}) {
    if (!axis->visible() || !AxisFollows(axis)) continue;
    bool found = false;
    QCPRange all;
    for (const TBound& b : m_series) {
      if (b.graph->valueAxis() != axis || !b.graph->visible()) continue;
      bool ok = false;
      const QCPRange r = b.graph->getValueRange(ok, QCP::sdBoth, m_plot->xAxis->range());
      if (!ok) continue;
      all = found ? QCPRange(std::min(all.lower, r.lower), std::max(all.upper, r.upper)) : r;
      found = true;
    }
    if (!found) continue;
    if (all.size() <= 0) {
      // One value (or a flat line): give it some room so that it is drawn mid-height.
      const double pad = all.lower == 0 ? 1.0 : std::fabs(all.lower) * 0.01;
      all = QCPRange(all.lower - pad, all.upper + pad);
    }
    axis->setRange(all);
  }
}

void TTimeChart::SetRepaintSuspended(bool suspended) {
  m_suspended = suspended;
  if (!suspended) Refresh();
}

void TTimeChart::UserMovedView() {
  m_follow = false;
  emit ViewChanged();
}

void TTimeChart::ResetZoom() {
  m_follow = true;
  if (!m_suspended) {
    Rescale();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
  }
  emit ViewChanged();
}

std::pair<base::TDateTime, base::TDateTime> TTimeChart::BottomRange() const {
  const QCPRange r = m_plot->xAxis->range();
  return {DateTimeFromKey(r.lower), DateTimeFromKey(r.upper)};
}

QCPGraph* TTimeChart::SetOverlay(const QString& name, QCPAxis* valueAxis,
                                 const std::vector<std::pair<base::TDateTime, double>>& points, const QPen& pen) {
  QCPGraph* graph = Overlay(name);
  if (graph && graph->valueAxis() != valueAxis) {
    RemoveOverlay(name);
    graph = nullptr;
  }
  if (!graph) {
    graph = m_plot->addGraph(m_plot->xAxis, valueAxis);
    graph->setName(name);
    graph->addToLegend();
    m_overlays.push_back(graph);
  }
  graph->setPen(pen);
  graph->setLineStyle(QCPGraph::lsLine);
  QVector<QCPGraphData> data;
  for (const auto& [x, y] : points) data.append(QCPGraphData(KeyFromDateTime(x), y));
  graph->data()->set(data);
  m_plot->legend->setVisible(true);
  m_plot->replot(QCustomPlot::rpQueuedReplot);
  return graph;
}

void TTimeChart::RemoveOverlay(const QString& name) {
  QCPGraph* graph = Overlay(name);
  if (!graph) return;
  m_overlays.erase(std::find(m_overlays.begin(), m_overlays.end(), graph));
  m_plot->removeGraph(graph);
  if (m_overlays.empty()) m_plot->legend->setVisible(false);
  m_plot->replot();
}

QCPGraph* TTimeChart::Overlay(const QString& name) const {
  for (QCPGraph* g : m_overlays)
    if (g->name() == name) return g;
  return nullptr;
}

std::string TTimeChart::ShownCsv() const {
  std::vector<TCsvColumn> columns;
  for (const TBound& b : m_series) columns.push_back({b.graph->name().toStdString(), b.model});
  // The range went through seconds-since-1970 keys and back: half a millisecond keeps a point that
  // stands exactly on an edge of the shown interval.
  constexpr double kEdgeDays = 0.5 / base::kMsPerDay;
  const auto [from, to] = BottomRange();
  return TimeSeriesCsv(columns, from - kEdgeDays, to + kEdgeDays);
}

bool TTimeChart::SaveShownCsv(const QString& path) const {
  return SaveExportFile(path, ShownCsv());
}

}  // namespace kavrel::charts
