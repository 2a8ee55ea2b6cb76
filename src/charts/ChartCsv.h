#pragma once
// The numbers behind a time chart as CSV, for the charts' "Save Data as CSV": the points of the shown
// interval, one row per point time and one column per series.
//
// - Header: "time" and the series' titles (a title with a comma or quote is quoted).
// - Time: ISO 8601 UTC, "2025-12-08T12:00:10Z" (milliseconds added when the stamp has any).
// - Values: the shortest text that reads back as the same double, "." as decimal point.
// - A null point, or a series without a point at that time, is an empty cell, so that the gaps of
//   the chart stay gaps in a spreadsheet. A series with two points at one time (the closing null
//   point of a reloaded file) gives a second row for that time.
// Lines end with CR LF. Window-free and reentrant.

#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/LineSeries.h"

namespace kavrel::charts {

struct TCsvColumn {
  std::string title;
  const base::TLineSeries* series = nullptr;
};

// Points with from <= x <= to of every column.
std::string TimeSeriesCsv(const std::vector<TCsvColumn>& columns, base::TDateTime from, base::TDateTime to);

// "2025-12-08T12:00:10Z" (".123" before the Z when the stamp has milliseconds).
std::string IsoUtcStamp(base::TDateTime value);

}  // namespace kavrel::charts
