#pragma once
// The overlay interface: what a window may do to a time chart it does not own. It reads the interval
// the chart shows and draws named lines of its own over the chart's series, against the one value
// axis the chart's owner chose when handing the overlay out (the EFC statistics draw their fit line
// over the main chart's EFC axis this way). The holder never sees the plot, its axes or its series.
//
// UI thread only. Whoever hands out an overlay keeps it, and the chart, alive as long as it is used.

#include <QString>
#include <utility>
#include <vector>

#include "base/DateTime.h"

class QPen;

namespace kavrel::charts {

class TChartOverlay {
 public:
  // Points of a line: (UTC date-time, value on the overlay's axis).
  using TPoints = std::vector<std::pair<base::TDateTime, double>>;

  virtual ~TChartOverlay() = default;

  // The interval the chart's time axis shows now, as UTC date-times (earlier first).
  virtual std::pair<base::TDateTime, base::TDateTime> ShownInterval() const = 0;
  // Draws the line `name` through points, or replaces the points and pen of the line of that name.
  // The chart lists it in its legend; it takes no part in the chart's rescaling or CSV.
  virtual void SetLine(const QString& name, const TPoints& points, const QPen& pen) = 0;
  // Takes the line `name` off the chart; nothing happens when there is none.
  virtual void RemoveLine(const QString& name) = 0;
};

}  // namespace kavrel::charts
