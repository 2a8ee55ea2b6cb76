/*
 * Builds CSV text of several chart series over a time interval: one column per series, rows
 * stamped in ISO UTC.
 */
#include "charts/ChartCsv.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace kavrel::charts {
namespace {

std::string CsvField(const std::string& text) {
  // Quotes only a field with a comma, quote or line break, doubling each quote: a"b becomes
  // "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

void AppendValue(std::string& out, double value) {
  char buffer[64];
  // to_chars with no format writes the shortest text that reads back as the same double, with "."
  // as separator.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

std::string IsoUtcStamp(base::TDateTime value) {
  const base::TDateTimeParts p = base::DecodeDateTime(value);
  char buffer[40];
  if (p.ms != 0)
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, p.ms);
  else
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
  return buffer;
}

std::string TimeSeriesCsv(const std::vector<TCsvColumn>& columns, base::TDateTime from, base::TDateTime to) {
  std::string out = "time";
  for (const TCsvColumn& c : columns) out += ',' + CsvField(c.title);
  out += "\r\n";

  // One cursor per series at its first point of the interval; every row takes the earliest time
  // still ahead and, from each series standing at that time, one point.
  const std::size_t n = columns.size();
  std::vector<const base::TSeriesPoint*> at(n), end(n);
  for (std::size_t i = 0; i < n; ++i) {
    const base::TLineSeries* s = columns[i].series;
    if (!s) continue;
    // A missing series keeps both cursors null and so gives an empty cell in every row. The range
    // takes from and to inclusive.
    at[i] = std::lower_bound(s->begin(), s->end(), from, [](const base::TSeriesPoint& p, double x) { return p.x < x; });
    end[i] = std::upper_bound(at[i], s->end(), to, [](double x, const base::TSeriesPoint& p) { return x < p.x; });
  }
  for (;;) {
    double x = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i)
      if (at[i] != end[i]) x = std::min(x, at[i]->x);
    if (x == std::numeric_limits<double>::infinity()) break;
    out += IsoUtcStamp(x);
    for (std::size_t i = 0; i < n; ++i) {
      out += ',';
      // Each series gives at most one point per row, so two points at one time make two rows with
      // that stamp. A null point leaves its cell empty but still moves its cursor.
      if (at[i] == end[i] || at[i]->x != x) continue;
      if (!at[i]->isNull) AppendValue(out, at[i]->y);
      ++at[i];
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace kavrel::charts
