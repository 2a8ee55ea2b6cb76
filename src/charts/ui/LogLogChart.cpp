/*
 * Sets up a QCustomPlot as a log-log chart. Both axes are base-10 logarithmic with sub-ticks and a
 * dotted sub-grid. The left axis gets a ticker that keeps the mantissa in its labels, and the
 * bottom axis prints plain numbers. The constructor moves the plot's legend out of the axis rect
 * into a right-hand column: title, legend, a hidden values legend, and a filler row. AddSeries
 * gives each graph a check-box legend item, and clicking an entry in the main legend flips the
 * series' visibility, greys or blackens its text and emits SeriesToggled.
 */
#include "charts/ui/LogLogChart.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QStyleOptionButton>

namespace kavrel::charts {
namespace {

constexpr int kCheckBoxPx = 13;
constexpr int kCheckBoxGapPx = 4;

// A legend entry with a check box: unchecking it switches the series off.
class TCheckLegendItem : public QCPPlottableLegendItem {
 public:
  TCheckLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable) : QCPPlottableLegendItem(legend, plottable) {}

 protected:
  QSize minimumOuterSizeHint() const override {
    QSize size = QCPPlottableLegendItem::minimumOuterSizeHint();
    // The item grows by the box plus the gap, 13 + 4 = 17 px, so the base item's icon and text
    // still fit beside the box.
    size.rwidth() += kCheckBoxPx + kCheckBoxGapPx;
    // The height is at least the box plus the item's own margins, so the box is not clipped next
    // to a short text.
    size.setHeight(std::max(size.height(), kCheckBoxPx + mMargins.top() + mMargins.bottom()));
    return size;
  }

  void draw(QCPPainter* painter) override {
    QStyleOptionButton option;
    // The box sits at the left edge, centred vertically: with a centre at y = 50 its top is 50 - 6
    // = 44 (13 / 2 in integers).
    option.rect = QRect(mRect.left(), mRect.center().y() - kCheckBoxPx / 2, kCheckBoxPx, kCheckBoxPx);
    // The check state mirrors the plottable's visibility, which the constructor's legendClick
    // handler toggles.
    option.state = QStyle::State_Enabled | (mPlottable->visible() ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter);
    // The base draw lays out icon and text in mRect, so shifting its left edge by 17 px puts them
    // right of the box. Restoring it afterwards leaves the layout's rect unchanged.
    const QRect saved = mRect;
    mRect.adjust(kCheckBoxPx + kCheckBoxGapPx, 0, 0, 0);
    QCPPlottableLegendItem::draw(painter);
    mRect = saved;
  }
};

// The log ticker abbreviates "1 x 10^n" to "10^n"; a zero-width space in front keeps the mantissa,
// so that the labels read "1 x 10^-11".
class TKeepMantissaLogTicker : public QCPAxisTickerLog {
 protected:
  QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override {
    return QString(QChar(0x200B)) + QCPAxisTickerLog::getTickLabel(tick, locale, formatChar, precision);
  }
};

// The ticker is passed in so that the left axis can use the mantissa-keeping subclass while both
// axes share the rest. Eight sub-ticks fall on 2 to 9 within each decade.
void SetUpLogAxis(QCPAxis* axis, QSharedPointer<QCPAxisTickerLog> ticker, const QString& label, const QFont& font) {
  ticker->setLogBase(10);
  ticker->setSubTickCount(8);
  axis->setScaleType(QCPAxis::stLogarithmic);
  axis->setTicker(ticker);
  axis->setSubTickLength(4);
  axis->setLabel(label);
  axis->setLabelFont(font);
  axis->grid()->setSubGridVisible(true);
  axis->grid()->setSubGridPen(QPen(QColor(225, 225, 225), 0, Qt::DotLine));
}

}  // namespace

TLogLogChart::TLogLogChart(QCustomPlot* plot, const TAxes& axes, QObject* parent) : QObject(parent), m_plot(plot) {
  // With no interactions there is no dragging or zooming, so the ranges stay as TAxes gave them.
  m_plot->setInteractions({});
  // Without this, addGraph would add a plain legend entry next to the check-box entry AddSeries
  // adds.
  m_plot->setAutoAddPlottableToLegend(false);

  QFont titleFont("DejaVu Serif", 15);
  titleFont.setItalic(true);
  // Left: "1 x 10^-11" labels. Bottom: plain numbers.
  QCPAxis* left = m_plot->yAxis;
  SetUpLogAxis(left, QSharedPointer<QCPAxisTickerLog>(new TKeepMantissaLogTicker), axes.leftLabel, titleFont);
  // "e" with "b" and "c" prints a typeset mantissa times 10^n with a cross, and precision 0 makes
  // the mantissa a bare "1".
  left->setNumberFormat("ebc");
  left->setNumberPrecision(0);
  left->setRange(axes.leftMin, axes.leftMax);
  QCPAxis* bottom = m_plot->xAxis;
  SetUpLogAxis(bottom, QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog), axes.bottomLabel, titleFont);
  // "g" with six significant digits prints 1, 10 and 10000 as such rather than in exponent form.
  bottom->setNumberFormat("g");
  bottom->setNumberPrecision(6);
  bottom->setRange(axes.bottomMin, axes.bottomMax);

  // Legend column on the right: its title, the legend with check boxes, the values legend under it.
  auto* side = new QCPLayoutGrid;
  // Column 1 of the top row sits to the right of the axis rect in column 0.
  m_plot->plotLayout()->addElement(0, 1, side);
  // A near-zero stretch keeps the column at its minimum width, and the axis rect takes the rest.
  m_plot->plotLayout()->setColumnStretchFactor(1, 0.001);
  m_plot->plotLayout()->setColumnSpacing(14);  // room for the last bottom label
  // take detaches the legend from the inset layout without deleting it, because an element can
  // live in only one layout.
  m_plot->axisRect()->insetLayout()->take(m_plot->legend);
  QFont legendFont = m_plot->font();
  legendFont.setPointSize(8);
  auto* legendTitle = new QCPTextElement(m_plot, axes.legendTitle, QFont(legendFont.family(), 9, QFont::Bold));
  legendTitle->setObjectName("LegendTitle");
  side->addElement(0, 0, legendTitle);
  QCPLegend* legend = m_plot->legend;
  legend->setVisible(true);
  legend->setFont(legendFont);
  legend->setIconSize(20, 10);
  legend->setRowSpacing(1);
  legend->setMargins(QMargins(7, 4, 7, 6));
  side->addElement(1, 0, legend);
  m_values = new QCPLegend;
  auto* valuesBox = new QCPLayoutGrid;  // its top margin keeps the values legend 10 px under the legend
  valuesBox->setMargins(QMargins(0, 10, 0, 0));
  side->addElement(2, 0, valuesBox);
  valuesBox->addElement(0, 0, m_values);
  // Setting a layer by name needs the parent plot, which the legend gets once it is in the plot's
  // layout, so this comes after addElement.
  m_values->setLayer("legend");
  m_values->setFont(legendFont);
  m_values->setRowSpacing(0);
  m_values->setVisible(false);
  side->addElement(3, 0, new QCPLayoutElement(m_plot));  // takes the rest of the height
  side->setRowSpacing(0);
  // Rows 0 to 2 keep their minimum heights and stack at the top, while row 3 absorbs the spare
  // height.
  for (int row = 0; row < 3; ++row) side->setRowStretchFactor(row, 0.001);
  side->setRowStretchFactor(3, 1);
  side->setMargins(QMargins(0, 4, 6, 4));  // keeps the legends' frames inside the window

  connect(m_plot, &QCustomPlot::legendClick, this, [this](QCPLegend* l, QCPAbstractLegendItem* item, QMouseEvent*) {
    // Only the main legend toggles series; clicks in the values legend are ignored.
    if (l != m_plot->legend) return;
    // Items that are not plottable entries give null here and are ignored.
    auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
    if (!entry) return;
    QCPAbstractPlottable* series = entry->plottable();
    series->setVisible(!series->visible());
    entry->setTextColor(series->visible() ? Qt::black : Qt::gray);
    emit SeriesToggled(series);
  });
}

QCPGraph* TLogLogChart::AddSeries(const QString& name, const QColor& colour, const QCPScatterStyle& marker) {
  QCPGraph* graph = m_plot->addGraph(m_plot->xAxis, m_plot->yAxis);
  graph->setName(name);
  graph->setPen(QPen(colour, 1));
  graph->setLineStyle(QCPGraph::lsLine);
  graph->setScatterStyle(marker);
  // This check-box item is the graph's only legend entry, since the automatic one is switched off.
  m_plot->legend->addItem(new TCheckLegendItem(m_plot->legend, graph));
  return graph;
}

void TLogLogChart::Clear() {
  m_plot->clearGraphs();  // takes the legend entries with them
}

}  // namespace kavrel::charts
