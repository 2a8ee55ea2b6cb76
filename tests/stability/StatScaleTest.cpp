// Decade scaling of the stability chart's axes.
#include "stability/StatScale.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavrel::stability {
namespace {

TEST(StatScale, DecadeRules) {
  struct TCase {
    double (*rule)(double);
    double in, want;
  };
  const TCase cases[] = {
      {LeftAxisMaximum, 3.2e-9, 1.01e-8},  {LeftAxisMaximum, 1e-9, 1.01e-9},  {LeftAxisMaximum, 0.032, 0.101},
      {LeftAxisMaximum, 0.5, 1.01},        {LeftAxisMaximum, 3.2, 10.1},      {LeftAxisMaximum, 1.0, 10.1},
      {LeftAxisMinimum, 4.5e-12, 9.9e-13}, {LeftAxisMinimum, 1e-11, 9.9e-13}, {LeftAxisMinimum, 3.2, 0.099},
      {BottomAxisMaximum, 5120, 10100},    {BottomAxisMaximum, 75, 101},      {BottomAxisMaximum, 1000, 10100},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.rule(c.in) / c.want, 1.0, 1e-12) << c.in;
}

TEST(StatScale, FitsTheShownSeriesOnly) {
  const std::vector<double> a{3.2e-9, 1e-10}, b{4.5e-12, 2e-11}, zeros{0, 0, 0};
  const TShownSeries both[] = {{a, 40}, {b, 5120}};
  const auto r = ScaleStatAxes(both);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->leftMax, 1.01e-8, 1e-20);
  EXPECT_NEAR(r->leftMin, 9.9e-13, 1e-25);
  EXPECT_NEAR(r->bottomMax, 10100, 1e-9);
  EXPECT_EQ(r->bottomMin, 9.9);

  // Zeros (MTIE over equal samples) and empty series take no part; with nothing positive left the
  // axes stay as they are.
  const TShownSeries withZeros[] = {{zeros, 80}, {a, 40}, {{}, 0}};
  const auto z = ScaleStatAxes(withZeros);
  ASSERT_TRUE(z);
  EXPECT_NEAR(z->leftMin, 9.9e-12, 1e-24);
  EXPECT_NEAR(z->bottomMax, 101, 1e-9);  // the all-zero series's 80 s counts neither
  const TShownSeries onlyZeros[] = {{zeros, 80}};
  EXPECT_FALSE(ScaleStatAxes(onlyZeros));
  EXPECT_FALSE(ScaleStatAxes({}));
}

}  // namespace
}  // namespace kavrel::stability
