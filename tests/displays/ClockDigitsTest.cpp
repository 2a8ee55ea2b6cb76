/*
 * Checks the clock display. ClockDigitsOf turns a date-time into twelve digits: the year's last
 * two, then two each for month, day, hour, minute and second. SplitClockDigits keeps every digit
 * in 0..9, and the digit cells sit side by side without overlap inside the window.
 */
#include "displays/ClockDigits.h"

#include <gtest/gtest.h>

namespace kavrel::displays {
namespace {

using Digits = std::array<int, 12>;

// A date that cannot be encoded fails the test and yields 0.
base::TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  base::TDateTime v = 0;
  EXPECT_TRUE(base::TryEncodeDateTime({y, mo, d, h, mi, s, ms}, v));
  return v;
}

TEST(ClockDigits, DateTimesToDigits) {
  struct TCase {
    base::TDateTime value;
    Digits digits;
  } cases[] = {
      {At(2016, 5, 4, 7, 5, 9), {1, 6, 0, 5, 0, 4, 0, 7, 0, 5, 0, 9}},
      {At(2099, 12, 31, 23, 59, 59), {9, 9, 1, 2, 3, 1, 2, 3, 5, 9, 5, 9}},
      {At(2024, 2, 29, 0, 0, 0), {2, 4, 0, 2, 2, 9, 0, 0, 0, 0, 0, 0}},
      // Milliseconds are dropped, never carried into the next second, minute or day.
      {At(2020, 12, 31, 23, 59, 59, 999), {2, 0, 1, 2, 3, 1, 2, 3, 5, 9, 5, 9}},
      // Outside 2001..2099 the year shows its last two digits.
      {At(2000, 1, 1, 12, 0, 0), {0, 0, 0, 1, 0, 1, 1, 2, 0, 0, 0, 0}},
      {At(1999, 7, 8, 1, 2, 3), {9, 9, 0, 7, 0, 8, 0, 1, 0, 2, 0, 3}},
      {At(2100, 3, 1, 10, 20, 30), {0, 0, 0, 3, 0, 1, 1, 0, 2, 0, 3, 0}},
      {At(2345, 6, 7, 8, 9, 10), {4, 5, 0, 6, 0, 7, 0, 8, 0, 9, 1, 0}},
  };
  // For example, 2016-05-04 07:05:09 gives 1,6 | 0,5 | 0,4 | 0,7 | 0,5 | 0,9.
  for (const TCase& c : cases) EXPECT_EQ(ClockDigitsOf(c.value), c.digits) << base::FormatStamp(c.value);
}

TEST(ClockDigits, EveryDigitHasAPicture) {
  // Years far outside 2001..2099 and fields up to 99 must still split into single digits.
  for (int year : {1, 1899, 2000, 2001, 2099, 2100, 9999})
    for (int v : {0, 9, 10, 59, 99})
      for (int d : SplitClockDigits(year, v, v, v, v, v)) {
        EXPECT_GE(d, 0);
        EXPECT_LE(d, 9);
      }
}

// Each cell starts at least 46 units after the one before it, and the last cell's right edge stays
// within 615.
TEST(ClockDigits, CellsDoNotOverlapAndFitTheWindow) {
  for (std::size_t i = 1; i < kClockDigitLeft.size(); ++i)
    EXPECT_GE(kClockDigitLeft[i] - kClockDigitLeft[i - 1], 46) << i;
  EXPECT_LE(kClockDigitLeft.back() + kClockDigitWidth, 615);
}

}  // namespace
}  // namespace kavrel::displays
