#pragma once
// Binder between window-free line-series models and a QCustomPlot time chart.
//
// Each bound series is one QCPGraph whose keys are seconds since 1970 (what the date-time ticker
// wants) and whose values are NaN at null points, so that the line breaks there; the model keeps
// the real values for its other readers. Refresh() copies only models whose revision changed,
// rescales the axes that follow the data and asks for one queued replot.
//
// Mouse: the wheel zooms, dragging scrolls; either stops the chart from following the data
// until a double click (or ResetZoom) hands the axes back. An axis whose dynamic property
// kAutoRangeProperty is false (set by the chart editor) keeps its range as well.
//
// UI thread only. The plot and the models must outlive the binder.

#include <QObject>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "base/DateTime.h"
#include "base/LineSeries.h"
#include "charts/ui/ChartOverlay.h"

class QCustomPlot;
class QCPAxis;
class QCPGraph;
class QCPTextElement;
class QColor;
class QPen;

namespace kavrel::charts {

// Dynamic property on a QCPAxis: false while the user fixed its range (chart editor).
inline constexpr const char* kAutoRangeProperty = "kavrelAutoRange";

class TTimeChart : public QObject {
  Q_OBJECT
 public:
  // Sets up the bottom axis as UTC date-time with the given label format, mouse zoom and scroll.
  explicit TTimeChart(QCustomPlot* plot, const QString& dateTimeFormat = QStringLiteral("MM-dd hh:mm"),
                      QObject* parent = nullptr);

  static double KeyFromDateTime(base::TDateTime value) { return (value - 25569.0) * 86400.0; }
  static base::TDateTime DateTimeFromKey(double key) { return key / 86400.0 + 25569.0; }

  // Draws model on a new graph against the bottom axis and valueAxis.
  QCPGraph* AddSeries(const base::TLineSeries& model, QCPAxis* valueAxis, const QString& name, const QColor& color);

  // Title above the axis rect (created on first use).
  void SetTitle(const QString& text, const QColor& color);

  // Copies changed models into their graphs, rescales the following axes, queues one replot.
  // Does nothing while repainting is suspended.
  void Refresh();
  // While suspended (history reload) Refresh does nothing; resuming refreshes once.
  void SetRepaintSuspended(bool suspended);
  bool RepaintSuspended() const { return m_suspended; }

  // The axes follow the data again.
  void ResetZoom();
  bool FollowsData() const { return m_follow; }

  // The bottom axis's current range as UTC date-times (the shown interval of the CSV and of overlays).
  std::pair<base::TDateTime, base::TDateTime> BottomRange() const;

  // Overlays: lines drawn over the bound series, each a named graph
  // against one of the chart's value axes, given as (date-time, value) points. They are listed in
  // the chart's legend, which is shown while any overlay is present, and they take no part in the
  // rescaling or in the CSV. Setting an overlay of an existing name replaces its points.
  QCPGraph* SetOverlay(const QString& name, QCPAxis* valueAxis,
                       const std::vector<std::pair<base::TDateTime, double>>& points, const QPen& pen);
  void RemoveOverlay(const QString& name);
  QCPGraph* Overlay(const QString& name) const;

  // The shown interval (the bottom axis's range) of every bound series as CSV, one column per series
  // titled by its graph's name, null points as empty cells (charts/ChartCsv.h). SaveShownCsv writes it.
  std::string ShownCsv() const;
  bool SaveShownCsv(const QString& path) const;

  QCustomPlot* Plot() const { return m_plot; }
  QCPGraph* Graph(int index) const { return m_series[static_cast<std::size_t>(index)].graph; }

 signals:
  // The user zoomed or scrolled (or reset); the shown interval may have changed.
  void ViewChanged();

 private:
  struct TBound {
    const base::TLineSeries* model = nullptr;
    QCPGraph* graph = nullptr;
    unsigned long revision = ~0UL;
  };
  void UserMovedView();
  void Rescale();
  void RescaleValueAxes();

  QCustomPlot* m_plot;
  QCPTextElement* m_title = nullptr;
  std::vector<TBound> m_series;
  std::vector<QCPGraph*> m_overlays;
  bool m_follow = true;
  bool m_suspended = false;
};

// The overlay interface (ChartOverlay.h) of a time chart against one of its value axes: what the
// chart's owner hands to a window that draws over the chart. The chart must outlive it.
class TTimeChartOverlay final : public TChartOverlay {
 public:
  TTimeChartOverlay(TTimeChart& chart, QCPAxis* valueAxis) : m_chart(chart), m_axis(valueAxis) {}

  std::pair<base::TDateTime, base::TDateTime> ShownInterval() const override { return m_chart.BottomRange(); }
  void SetLine(const QString& name, const TPoints& points, const QPen& pen) override {
    m_chart.SetOverlay(name, m_axis, points, pen);
  }
  void RemoveLine(const QString& name) override { m_chart.RemoveOverlay(name); }

 private:
  TTimeChart& m_chart;
  QCPAxis* m_axis;
};

}  // namespace kavrel::charts
