#include "displays/EfcStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavrel::displays {
namespace {

base::TLineSeries Series(std::initializer_list<std::pair<double, double>> pts) {
  base::TLineSeries s;
  for (auto [x, y] : pts) s.Add(x, y);
  return s;
}

TEST(EfcStatistics, ThreeCollinearPoints) {
  const auto efc = Series({{42000, 1}, {42001, 3}, {42002, 5}});
  const auto st = ComputeEfcStatistics(efc, 41999, 42003);
  ASSERT_TRUE(st);
  EXPECT_DOUBLE_EQ(st->fit.slope, 2);
  EXPECT_DOUBLE_EQ(st->fit.intercept, 3 - 2 * 42001.0);
  EXPECT_DOUBLE_EQ(st->fit.qof, 1);
  const auto texts = FormatEfcStatistics(*st, 1, -12, '.');
  const std::vector<std::string> expect = {"1.000E+00", "5.000E+00", "1.000E-12", "5.000E-12",
                                           "2.000E+00", "2.000E-12", "1"};
  EXPECT_EQ(texts, expect);
}

TEST(EfcStatistics, ScaleAndDecimalSeparator) {
  const auto efc = Series({{42000.5, -123.456}, {42000.75, 100}});
  const auto st = ComputeEfcStatistics(efc, 42000, 42001);
  ASSERT_TRUE(st);
  const auto t = FormatEfcStatistics(*st, 2.5, -11, ',');
  EXPECT_EQ(t[0], "-1,235E+02");
  EXPECT_EQ(t[1], "1,000E+02");
  EXPECT_EQ(t[2], "-3,086E-09");
  EXPECT_EQ(t[3], "2,500E-09");
  EXPECT_EQ(t[4], "8,938E+02");  // 223.456 / 0.25 day
  EXPECT_EQ(t[6], "1");
}

TEST(EfcStatistics, FitStaysPreciseAtDateTimeMagnitudes) {
  // 10-s samples over a day with a slope of 1e-3 per day: naive sums of x^2 would lose it.
  base::TLineSeries efc;
  const double x0 = 46000;
  for (int i = 0; i < 8640; ++i) efc.Add(x0 + i / 8640.0, 500 + 1e-3 * i / 8640.0);
  const auto st = ComputeEfcStatistics(efc, x0 - 1, x0 + 2);
  ASSERT_TRUE(st);
  EXPECT_NEAR(st->fit.slope, 1e-3, 1e-9);
  EXPECT_NEAR(st->FitAt(x0), 500, 1e-7);
  EXPECT_NEAR(st->fit.qof, 1, 1e-6);
}

TEST(EfcStatistics, DegenerateFits) {
  // All y equal: slope 0, QOF 1.
  auto flat = ComputeEfcStatistics(Series({{1, 7}, {2, 7}, {3, 7}}), 0, 4);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->fit.slope, 0);
  EXPECT_EQ(flat->fit.qof, 1);
  EXPECT_EQ(FormatEfcStatistics(*flat, 1, -12, '.')[4], "0.000E+00");
  // All x equal: everything 0.
  auto vertical = ComputeEfcStatistics(Series({{2, 1}, {2, 5}}), 0, 4);
  ASSERT_TRUE(vertical);
  EXPECT_EQ(vertical->fit.slope, 0);
  EXPECT_EQ(vertical->fit.intercept, 0);
  EXPECT_EQ(vertical->fit.qof, 0);
  // No trend at all: QOF 0.
  auto noTrend = ComputeEfcStatistics(Series({{1, 0}, {2, 1}, {3, 0}}), 0, 4);
  ASSERT_TRUE(noTrend);
  EXPECT_NEAR(noTrend->fit.qof, 0, 1e-15);
}

TEST(EfcStatistics, FewerThanTwoPointsInsideTheIntervalFail) {
  EXPECT_FALSE(ComputeEfcStatistics(base::TLineSeries{}, 0, 100));
  EXPECT_FALSE(ComputeEfcStatistics(Series({{5, 1}}), 0, 100));
  // Points exactly on the interval's edges are left out.
  EXPECT_FALSE(ComputeEfcStatistics(Series({{10, 1}, {15, 9}, {20, 3}}), 10, 20));
}

TEST(EfcStatistics, EdgesAreExcludedButFitLineSpansTheWholeSeries) {
  base::TLineSeries efc = Series({{10, 100}, {11, 1}, {12, 2}, {13, 3}, {14, -100}});
  // Null points keep their values and take part: this one lies far off the line through the others
  // (slope 1, largest value 3), so leaving it out would show in every figure.
  efc.Add(12.5, 9, /*isNull=*/true);
  const auto st = ComputeEfcStatistics(efc, 10, 14);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->min, 1);
  EXPECT_EQ(st->max, 9);
  // x = 11, 12, 12.5, 13 and y = 1, 2, 9, 3: Sxy = 4.625, Sxx = 2.1875 about the means 12.125, 3.75.
  const double slope = 4.625 / 2.1875;
  EXPECT_NEAR(st->fit.slope, slope, 1e-12);
  EXPECT_EQ(st->xFirst, 10);
  EXPECT_EQ(st->xLast, 14);
  EXPECT_NEAR(st->FitAt(st->xFirst), 3.75 + slope * (10 - 12.125), 1e-9);
  EXPECT_NEAR(st->FitAt(st->xLast), 3.75 + slope * (14 - 12.125), 1e-9);
}

TEST(EfcStatistics, FieldFormats) {
  // Slope and min/max in the scientific format, QOF in the general one.
  const auto efc = Series({{1, -0.00002}, {2, 123.456}});
  const auto st = ComputeEfcStatistics(efc, 0, 3);
  ASSERT_TRUE(st);
  EXPECT_EQ(FormatEfcStatistics(*st, 1, 0, '.')[0], "-2.000E-05");
  EXPECT_EQ(FormatEfcStatistics(*st, 1, 0, '.')[1], "1.235E+02");
  TEfcStatistics partial = *st;
  partial.fit.qof = 0.75;
  EXPECT_EQ(FormatEfcStatistics(partial, 1, 0, ',')[6], "0,75");
  partial.fit.qof = 0;
  EXPECT_EQ(FormatEfcStatistics(partial, 1, 0, '.')[6], "0");
}

}  // namespace
}  // namespace kavrel::displays
