#include "base/LineSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kavrel::base {
namespace {

std::vector<double> Xs(const TLineSeries& s) {
  std::vector<double> xs;
  for (const auto& p : s) xs.push_back(p.x);
  return xs;
}

TEST(LineSeries, KeepsXAscendingAndEqualXInArrivalOrder) {
  TLineSeries s;
  s.Add(10, 1);
  s.Add(30, 3, true);
  s.Add(20, 2);  // a late point goes into its place
  s.Add(5, 0);
  s.Add(20, 22);  // after the existing 20
  s.Add(30, 33);
  EXPECT_EQ(Xs(s), (std::vector<double>{5, 10, 20, 20, 30, 30}));
  EXPECT_EQ(s[2].y, 2);
  EXPECT_EQ(s[3].y, 22);
  EXPECT_TRUE(s[4].isNull);  // null points keep their value and place
  EXPECT_EQ(s[4].y, 3);
  EXPECT_FALSE(s[5].isNull);
  EXPECT_EQ(s.First().x, 5);
  EXPECT_EQ(s.Last().y, 33);
}

TEST(LineSeries, TrimAndDeleteOldestPoints) {
  TLineSeries s;
  for (int i = 0; i < 10; ++i) s.Add(i, i * 10);
  const auto before = s.Revision();
  s.TrimBefore(3.5);
  EXPECT_EQ(s.Count(), 6u);
  EXPECT_EQ(s.First().x, 4);
  EXPECT_GT(s.Revision(), before);
  s.TrimBefore(4);  // x equal to the limit stays
  EXPECT_EQ(s.First().x, 4);
  s.DeleteFirst(2);
  EXPECT_EQ(s.First().x, 6);
  s.Add(5.5, 0);  // inserted before the live points only, never among the removed ones
  EXPECT_EQ(Xs(s), (std::vector<double>{5.5, 6, 7, 8, 9}));
  s.DeleteFirst(100);
  EXPECT_TRUE(s.Empty());
  s.TrimBefore(1e9);
  EXPECT_TRUE(s.Empty());
  s.Add(1, 1);  // usable again after everything was removed
  EXPECT_EQ(Xs(s), (std::vector<double>{1}));
  s.Clear();
  EXPECT_TRUE(s.Empty());
}

// A week of 10-second samples trimmed to a one-day span, with occasional late points: the content
// must always equal a plain sorted model, also across the internal compactions.
TEST(LineSeries, LongRunMatchesAPlainModel) {
  TLineSeries s;
  std::vector<TSeriesPoint> model;
  const double span = 8640;
  for (int i = 0; i < 60480; ++i) {
    double x = i;
    if (i % 97 == 0 && i > 10) x = i - 5.5;  // a late point
    const bool isNull = i % 50 == 0;
    s.Add(x, i, isNull);
    auto at = std::upper_bound(model.begin(), model.end(), x, [](double v, const TSeriesPoint& p) { return v < p.x; });
    model.insert(at, TSeriesPoint{x, static_cast<double>(i), isNull});
    const double xMin = i - span;
    s.TrimBefore(xMin);
    while (!model.empty() && model.front().x < xMin) model.erase(model.begin());
    if (i % 5000 == 0 || i == 60479) {
      ASSERT_EQ(s.Count(), model.size()) << i;
      for (std::size_t k = 0; k < model.size(); ++k) {
        ASSERT_EQ(s[k].x, model[k].x) << i << " " << k;
        ASSERT_EQ(s[k].y, model[k].y);
        ASSERT_EQ(s[k].isNull, model[k].isNull);
      }
    }
  }
}

}  // namespace
}  // namespace kavrel::base
