#pragma once
// Binder for a bar chart with a mark above every bar (the C/N chart): one bar series on a hidden
// category axis, bars left to right in the order given, the value axis from 0 to the largest bar
// with headroom for the marks. UI thread only; the plot must outlive the binder.

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

class QCustomPlot;
class QCPBars;

namespace kavrel::charts {

class TBarChart : public QObject {
  Q_OBJECT
 public:
  struct TBar {
    double value = 0;
    QString mark;  // the text above the bar
  };
  // title: the chart's title above the axis rect; valueLabel: the left axis' title; colour: the full
  // colour at a bar's foot (the bar lightens towards its top).
  TBarChart(QCustomPlot* plot, const QString& title, const QString& valueLabel, const QColor& colour,
            QObject* parent = nullptr);

  // Replaces every bar and mark and rescales the value axis; one queued replot.
  void SetBars(const std::vector<TBar>& bars);

  QCPBars* Series() const { return m_bars; }
  // The marks' texts, in bar order.
  QStringList Marks() const;

 private:
  QCustomPlot* m_plot;
  QCPBars* m_bars;
};

}  // namespace kavrel::charts
