// The numbers behind a time chart as CSV: rows per point time, one column per series, gaps kept.
#include "charts/ChartCsv.h"

#include <gtest/gtest.h>

#include "base/DateTime.h"

namespace kavrel::charts {
namespace {

base::TDateTime At(int hour, int minute, int second, int ms = 0) {
  base::TDateTime t = 0;
  EXPECT_TRUE(base::TryEncodeDateTime({2025, 12, 8, hour, minute, second, ms}, t));
  return t;
}

TEST(ChartCsv, StampsAreIsoUtc) {
  EXPECT_EQ(IsoUtcStamp(At(12, 0, 10)), "2025-12-08T12:00:10Z");
  EXPECT_EQ(IsoUtcStamp(At(0, 0, 0)), "2025-12-08T00:00:00Z");
  EXPECT_EQ(IsoUtcStamp(At(23, 59, 59, 250)), "2025-12-08T23:59:59.250Z");
}

// Two series on the same times, as the main chart holds PPS TI and EFC: a sample where only one value
// was valid, a gap (the first point after it is a null point), and the closing null point a reload
// puts at a file's last line.
TEST(ChartCsv, RowsFollowTheSeriesWithGapsAsEmptyCells) {
  base::TLineSeries ppsTi, efc;
  ppsTi.Add(At(12, 0, 0), 1.5e-9);
  efc.Add(At(12, 0, 0), -1234);
  ppsTi.Add(At(12, 0, 10), 2.25e-9);  // EFC invalid in this sample
  ppsTi.Add(At(12, 5, 0), 3e-9, true);
  efc.Add(At(12, 5, 0), -1233.5, true);
  ppsTi.Add(At(12, 5, 10), -4e-10);
  efc.Add(At(12, 5, 10), 0.1234567);
  ppsTi.Add(At(12, 5, 10), -4e-10, true);  // closing null point
  efc.Add(At(12, 5, 10), 0.1234567, true);

  EXPECT_EQ(TimeSeriesCsv({{"PPS TI", &ppsTi}, {"EFC", &efc}}, At(0, 0, 0), At(23, 0, 0)),
            "time,PPS TI,EFC\r\n"
            "2025-12-08T12:00:00Z,1.5e-09,-1234\r\n"
            "2025-12-08T12:00:10Z,2.25e-09,\r\n"
            "2025-12-08T12:05:00Z,,\r\n"
            "2025-12-08T12:05:10Z,-4e-10,0.1234567\r\n"
            "2025-12-08T12:05:10Z,,\r\n");
}

TEST(ChartCsv, OnlyTheShownIntervalEdgesIncluded) {
  base::TLineSeries s;
  for (int i = 0; i < 10; ++i) s.Add(At(12, i, 0), i);
  const std::string csv = TimeSeriesCsv({{"HUD", &s}}, At(12, 2, 0), At(12, 5, 0));
  EXPECT_EQ(csv,
            "time,HUD\r\n"
            "2025-12-08T12:02:00Z,2\r\n"
            "2025-12-08T12:03:00Z,3\r\n"
            "2025-12-08T12:04:00Z,4\r\n"
            "2025-12-08T12:05:00Z,5\r\n");
  EXPECT_EQ(TimeSeriesCsv({{"HUD", &s}}, At(13, 0, 0), At(14, 0, 0)), "time,HUD\r\n");
  EXPECT_EQ(TimeSeriesCsv({}, At(12, 0, 0), At(13, 0, 0)), "time\r\n");
}

TEST(ChartCsv, ValuesReadBackExactlyAndTitlesAreQuotedWhenNeeded) {
  base::TLineSeries s;
  const double values[] = {0.1, 1.0 / 3.0, -2.5e-300, 1234567890123.0};
  for (int i = 0; i < 4; ++i) s.Add(At(1, 0, i), values[i]);
  const std::string csv = TimeSeriesCsv({{"a, \"b\"", &s}}, At(0, 0, 0), At(2, 0, 0));
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "time,\"a, \"\"b\"\"\"");
  std::size_t pos = csv.find("\r\n") + 2;
  for (double v : values) {
    const std::size_t comma = csv.find(',', pos), end = csv.find("\r\n", pos);
    EXPECT_EQ(std::stod(csv.substr(comma + 1, end - comma - 1)), v);
    pos = end + 2;
  }
}

}  // namespace
}  // namespace kavrel::charts
