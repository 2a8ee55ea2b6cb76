#include "displays/ui/EFCUnit.h"

#include <qcustomplot.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>
#include <cmath>
#include <utility>

#include "displays/ui/FormUtil.h"

#if __has_include("core/ui/ChartEditor.h")
#include "core/ui/ChartEditor.h"
#define KAVREL_HAVE_CHART_EDITOR 1
#endif

namespace kavrel::displays {

namespace {
double KeyOf(double days) {
  return (days - 25569.0) * 86400.0;
}

void StyleAxis(QCPAxis* axis, const QColor& color) {
  axis->setBasePen(QPen(color));
  axis->setTickPen(QPen(color));
  axis->setSubTickPen(QPen(color));
  axis->setTickLabelColor(color);
  axis->setLabelColor(color);
}
}  // namespace

TEFCForm::Loader TEFCForm::DataFileLoader(std::function<core::TLoadOptions()> options) {
  return [options = std::move(options)](base::LineSeries& hud, base::LineSeries& sats) {
    core::TLoadOptions o = options ? options() : core::TLoadOptions{};
    o.Columns = core::TDataColumns{4, 5};
    if (!o.Progress) o.Progress = [] { QCoreApplication::processEvents(); };
    core::LoadDataFiles(o, hud, sats);
  };
}

TEFCForm::TEFCForm(base::LineSeries& hud, base::LineSeries& sats, Loader loader, QWidget* owner)
    : QMainWindow(owner, Qt::Window), m_hud(hud), m_sats(sats), m_loader(std::move(loader)), m_owner(owner) {
  setWindowTitle(QStringLiteral("Kavrel Holdover Uncertainity & Sats"));
  resize(748, 406);
  Charteditor1 = menuBar()->addAction(QStringLiteral("&Chart Editor"));
  connect(Charteditor1, &QAction::triggered, this, &TEFCForm::Charteditor1Click);

  Chart1 = new QCustomPlot(this);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  setCentralWidget(Chart1);
  Chart1->legend->setVisible(false);
  Chart1->plotLayout()->insertRow(0);
  Chart1->plotLayout()->addElement(0, 0,
                                   new QCPTextElement(Chart1, QStringLiteral("Holdover Uncertainity Prediction & Sats"),
                                                      QFont(font().family(), 11, QFont::Bold)));

  QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
  ticker->setDateTimeFormat(QStringLiteral("MM-dd hh:mm"));
  ticker->setDateTimeSpec(Qt::UTC);
  ticker->setTickCount(5);
  Chart1->xAxis->setTicker(ticker);

  Chart1->yAxis->setLabel(QStringLiteral("HUD / s"));
  Chart1->yAxis->setNumberFormat(QStringLiteral("ebc"));
  Chart1->yAxis->setNumberPrecision(2);
  StyleAxis(Chart1->yAxis, Qt::blue);

  Chart1->yAxis2->setVisible(true);
  Chart1->yAxis2->setLabel(QStringLiteral("Sats"));
  Chart1->yAxis2->setRange(0, 16);
  QSharedPointer<QCPAxisTickerFixed> whole(new QCPAxisTickerFixed);
  whole->setTickStep(2);
  whole->setScaleStrategy(QCPAxisTickerFixed::ssNone);
  Chart1->yAxis2->setTicker(whole);
  Chart1->yAxis2->setNumberFormat(QStringLiteral("f"));
  Chart1->yAxis2->setNumberPrecision(0);
  Chart1->yAxis2->grid()->setVisible(false);
  StyleAxis(Chart1->yAxis2, Qt::red);

  Series1 = Chart1->addGraph(Chart1->xAxis, Chart1->yAxis);
  Series1->setName(QStringLiteral("HUD"));
  Series1->setPen(QPen(Qt::blue, 1.5));
  Series2 = Chart1->addGraph(Chart1->xAxis, Chart1->yAxis2);
  Series2->setName(QStringLiteral("Sats"));
  Series2->setPen(QPen(QColor(255, 128, 0), 1.5));

  LoadDataFiles();
}

void TEFCForm::LoadDataFiles() {
  // Repainting waits for the end of the load: many weeks of samples must not replot per point.
  m_loading = true;
  m_hud.Clear();
  m_sats.Clear();
  if (m_loader) m_loader(m_hud, m_sats);
  m_loading = false;
  Refresh();
}

void TEFCForm::Bind(const base::LineSeries& model, QCPGraph* graph, unsigned long& revision) {
  if (revision == model.Revision()) return;
  revision = model.Revision();
  QVector<double> keys, values;
  keys.reserve(static_cast<int>(model.Count()));
  values.reserve(static_cast<int>(model.Count()));
  for (const base::SeriesPoint& p : model) {
    keys.push_back(KeyOf(p.x));
    values.push_back(p.isNull ? std::nan("") : p.y);  // NaN breaks the line at a null point
  }
  graph->setData(keys, values, true);
}

void TEFCForm::Refresh() {
  if (m_loading) return;
  Bind(m_hud, Series1, m_hudRevision);
  Bind(m_sats, Series2, m_satsRevision);
  bool found = false;
  QCPRange keys = Series1->getKeyRange(found);
  bool found2 = false;
  const QCPRange keys2 = Series2->getKeyRange(found2);
  if (found && found2)
    keys.expand(keys2);
  else if (found2)
    keys = keys2;
  if (found || found2) {
    if (keys.size() <= 0) keys = QCPRange(keys.lower - 300, keys.upper + 300);
    Chart1->xAxis->setRange(keys);
  }
  bool foundValues = false;
  QCPRange values = Series1->getValueRange(foundValues);
  if (foundValues) {
    if (values.size() <= 0) values = QCPRange(values.lower * 0.9, values.upper * 1.1 + 1e-9);
    Chart1->yAxis->setRange(values.lower - values.size() * 0.05, values.upper + values.size() * 0.05);
  }
  Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TEFCForm::Charteditor1Click() {
#ifdef KAVREL_HAVE_CHART_EDITOR
  auto* editor = new core::ChartEditor(Chart1, this);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->show();
#endif
}

void TEFCForm::showEvent(QShowEvent* event) {
  if (!m_placed) {
    m_placed = true;
    CenterOver(this, m_owner);
  }
  QMainWindow::showEvent(event);
}

}  // namespace kavrel::displays
