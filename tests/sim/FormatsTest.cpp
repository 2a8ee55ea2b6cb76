/*
 * Tests the simulator's number and time-code formatters against fixed expected texts.
 * FormatExponent takes the mantissa decimals, the count of exponent digits and whether a plus sign
 * is forced. FormatSignedWhole and FormatFixed produce signed integers and fixed-point numbers.
 * FormatTimeCodeF2 builds a time code from a UTC time and a figure passed as 3.
 */
#include "sim/Formats.h"

#include <gtest/gtest.h>

#include "base/DateTime.h"

namespace kavrel::sim {
namespace {

TEST(SimFormats, ExponentFormsOfTheCapturedAnswers) {
  struct TCase {
    double value;
    int decimals;
    int exponentDigits;
    bool plus;
    const char* expected;
  };
  const TCase cases[] = {
      {1.234e-9, 3, 3, true, "+1.234E-009"},  {-2.3e-9, 1, 3, true, "-2.3E-009"},
      {3.96e-8, 2, 3, true, "+3.96E-008"},    {1.5e-6, 1, 3, true, "+1.5E-006"},
      {6.763e-8, 3, 2, false, "6.763E-08"},   {2.073492e-9, 6, 2, false, "2.073492E-09"},
      {54.3727, 5, 3, true, "+5.43727E+001"}, {0.0, 3, 3, true, "+0.000E+000"},
      {9.9996e-9, 3, 3, true, "+1.000E-008"},
  };
  // In the last case, 9.9996e-9 rounds to 10.000e-9, so the mantissa carries into the exponent and
  // gives "+1.000E-008".
  for (const auto& c : cases)
    EXPECT_EQ(FormatExponent(c.value, c.decimals, c.exponentDigits, c.plus), c.expected) << c.value;
}

TEST(SimFormats, WholeAndFixedNumbers) {
  EXPECT_EQ(FormatSignedWhole(809357), "+809357");
  EXPECT_EQ(FormatSignedWhole(-12), "-12");
  EXPECT_EQ(FormatSignedWhole(0), "+0");
  EXPECT_EQ(FormatFixed(809357.125, 3, true), "+809357.125");
  EXPECT_EQ(FormatFixed(19.71, 2, false), "19.71");
}

// The two codes are from a Z3805A session (2007-01-29, TFOM 3): layout and checksum must agree.
TEST(SimFormats, TimeCodeF2MatchesTheCapturedCodes) {
  base::TDateTime t = 0;
  ASSERT_TRUE(base::TryEncodeDateTime({2007, 1, 29, 1, 47, 49, 0}, t));
  EXPECT_EQ(FormatTimeCodeF2(t, 3), "T2200701290147493000047");
  ASSERT_TRUE(base::TryEncodeDateTime({2007, 1, 29, 1, 47, 50, 0}, t));
  // One second later, both the seconds field and the final two characters change.
  EXPECT_EQ(FormatTimeCodeF2(t, 3), "T220070129014750300003F");
}

}  // namespace
}  // namespace kavrel::sim
