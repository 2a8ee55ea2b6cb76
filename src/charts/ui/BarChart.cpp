/*
 * Shows values as bars at keys 0, 1, 2… with a text mark centred above each. The constructor
 * builds the title row, hides the key axis and styles the single bar series. SetBars then rebuilds
 * bars, marks and both axis ranges at once, and Marks reads the mark texts back from the plot's
 * items.
 */
#include "charts/ui/BarChart.h"

#include <qcustomplot.h>

#include <algorithm>

namespace kavrel::charts {

namespace {
constexpr double kMarkHeadroom = 1.15;  // room above the largest bar for its mark
constexpr double kEmptyTop = 10;        // the value axis' top while there is no bar
}  // namespace

TBarChart::TBarChart(QCustomPlot* plot, const QString& title, const QString& valueLabel, const QColor& colour,
                     QObject* parent)
    : QObject(parent), m_plot(plot) {
  m_plot->legend->setVisible(false);
  m_plot->plotLayout()->insertRow(0);
  m_plot->plotLayout()->addElement(0, 0,
                                   new QCPTextElement(m_plot, title, QFont(m_plot->font().family(), 11, QFont::Bold)));
  m_plot->xAxis->setVisible(false);
  m_plot->xAxis->grid()->setVisible(false);
  m_plot->yAxis->setLabel(valueLabel);

  m_bars = new QCPBars(m_plot->xAxis, m_plot->yAxis);
  m_bars->setName(QStringLiteral("Series1"));
  m_bars->setWidth(0.7);
  // Top to bottom gradient inside every bar, from a light tint to the full colour.
  QLinearGradient gradient(0, 0, 0, 1);
  // ObjectMode makes the gradient's 0..1 span each bar's own rectangle, however short or tall the
  // bar is.
  gradient.setCoordinateMode(QGradient::ObjectMode);
  gradient.setColorAt(0, QColor::fromHsv(colour.hsvHue(), colour.hsvSaturation() / 3, 255));
  gradient.setColorAt(1, colour);
  m_bars->setBrush(gradient);
  m_bars->setPen(QPen(colour.darker(160)));
  // Starts empty, so the axes have their empty-chart ranges before any data arrive.
  SetBars({});
}

void TBarChart::SetBars(const std::vector<TBar>& bars) {
  // Removes every item on the plot, so the marks of an earlier call never pile up.
  m_plot->clearItems();
  QVector<double> keys, values;
  double top = 0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double key = static_cast<double>(i);
    keys.push_back(key);
    values.push_back(bars[i].value);
    top = std::max(top, bars[i].value);
    auto* mark = new QCPItemText(m_plot);
    mark->position->setCoords(key, bars[i].value);
    mark->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    mark->setPadding(QMargins(2, 1, 2, 1));
    mark->setBrush(QColor(255, 255, 225));
    mark->setPen(QPen(QColor(120, 120, 120)));
    mark->setText(bars[i].mark);
    mark->setClipToAxisRect(false);
  }
  m_bars->setData(keys, values, true);
  const int n = static_cast<int>(bars.size());
  // 3 bars give -0.6 to 2.6; no bar still gives -0.6 to 0.6.
  m_plot->xAxis->setRange(-0.6, std::max(n, 1) - 0.4);
  // The value axis follows the largest bar.
  m_plot->yAxis->setRange(0, top > 0 ? top * kMarkHeadroom : kEmptyTop);
  m_plot->replot(QCustomPlot::rpQueuedReplot);
}

QStringList TBarChart::Marks() const {
  QStringList texts;
  for (int i = 0; i < m_plot->itemCount(); ++i)
    if (auto* t = qobject_cast<QCPItemText*>(m_plot->item(i))) texts << t->text();
  return texts;
}

}  // namespace kavrel::charts
