#pragma once
// Binder for a log-log chart (the stability window): both axes logarithmic to base 10 with eight
// minor ticks and a dotted sub-grid, a legend column on the right whose entries carry a check box
// (a click switches the series off and on), and a second "values" legend under it that lists the
// points of one series. No panning or zooming: the owner sets the ranges.
//
// UI thread only. The plot must outlive the binder.

#include <QObject>
#include <QString>

class QCustomPlot;
class QCPGraph;
class QCPLegend;
class QCPScatterStyle;
class QCPAbstractPlottable;
class QColor;

namespace kavrel::charts {

class TLogLogChart : public QObject {
  Q_OBJECT
 public:
  struct TAxes {
    QString leftLabel;
    QString bottomLabel;
    double leftMin = 1e-12, leftMax = 1e-8;
    double bottomMin = 1, bottomMax = 1e4;
    QString legendTitle;
  };
  TLogLogChart(QCustomPlot* plot, const TAxes& axes, QObject* parent = nullptr);

  // A line series with markers, listed in the legend with a check box.
  QCPGraph* AddSeries(const QString& name, const QColor& colour, const QCPScatterStyle& marker);
  // Removes every series and its legend entry.
  void Clear();

  QCustomPlot* Plot() const { return m_plot; }
  QCPLegend* ValuesLegend() const { return m_values; }

 signals:
  // A legend check box switched `series` on or off (already applied).
  void SeriesToggled(QCPAbstractPlottable* series);

 private:
  QCustomPlot* m_plot;
  QCPLegend* m_values = nullptr;
};

}  // namespace kavrel::charts
