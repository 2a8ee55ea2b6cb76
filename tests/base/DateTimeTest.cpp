/*
 * Checks the day-count date value: day 0 is 1899-12-30, whole numbers count days and the fraction
 * is the time of day. The tests cover encoding and decoding calendar dates, the rounding of stamps
 * to the millisecond, the MJD conversion, and values outside years 1 to 9999.
 */
#include "base/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrel::base {
namespace {

TEST(DateTime, EpochAndKnownDays) {
  struct TCase {
    int y, m, d;
    double value;
  } cases[] = {{1899, 12, 30, 0}, {1900, 1, 1, 2}, {1970, 1, 1, 25569}, {2016, 5, 4, 42494}, {1858, 11, 17, -15018}};
  for (const auto& c : cases) {
    double v = -1;
    ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, v));
    EXPECT_EQ(v, c.value) << c.y << "-" << c.m << "-" << c.d;
    const TDateTimeParts p = DecodeDateTime(v);
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.m);
    EXPECT_EQ(p.day, c.d);
  }
}

TEST(DateTime, RejectsInvalidCalendarDates) {
  double v = 7;
  EXPECT_FALSE(TryEncodeDate(2015, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(2016, 13, 1, v));
  EXPECT_FALSE(TryEncodeDate(2016, 4, 31, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  // A rejected date leaves the output value untouched.
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
}

TEST(DateTime, StampRoundsToTheNearestMillisecond) {
  double d = 0, t = 0;
  ASSERT_TRUE(TryEncodeDate(2016, 5, 4, d));
  ASSERT_TRUE(TryEncodeTime(13, 5, 9, 0, t));
  EXPECT_EQ(FormatStamp(d + t), "2016-05-04 13:05:09");
  EXPECT_EQ(FormatStamp(d + t - 0.0004 / kSecondsPerDay), "2016-05-04 13:05:09");
  // 0.1 ms short of midnight rounds to the nearest millisecond, which is the next day at 00:00:00.
  EXPECT_EQ(FormatStamp(d + 1.0 - 0.0001 / kSecondsPerDay), "2016-05-05 00:00:00");
  EXPECT_EQ(FormatStamp(d + t, '.'), "2016-05-04 13.05.09");
}

TEST(DateTime, MjdConversion) {
  double d = 0;
  ASSERT_TRUE(TryEncodeDate(2016, 5, 4, d));
  // The epoch offset is 15018 days: 42494 + 15018 = 57512, and 1858-11-17, MJD 0, encodes as
  // -15018.
  EXPECT_EQ(DateTimeToMjd(d), 57512.0);
  EXPECT_EQ(MjdToDateTime(57512.5), d + 0.5);
}

TEST(DateTime, ValuesWithoutACalendarDateGiveTheEpoch) {
  double first = 0, last = 0;
  ASSERT_TRUE(TryEncodeDate(1, 1, 1, first));
  ASSERT_TRUE(TryEncodeDate(9999, 12, 31, last));
  EXPECT_EQ(FormatStamp(first), "0001-01-01 00:00:00");
  EXPECT_EQ(FormatStamp(last + 0.5), "9999-12-31 12:00:00");
  // Out-of-range, NaN and infinite values all format as the epoch stamp and its week.
  for (double v : {1e300, -1e300, 1e20, last + 1.0, first - 1.5, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_EQ(FormatStamp(v), "1899-12-30 00:00:00") << v;
    EXPECT_EQ(CalendarWeekName(v), "1899CW52") << v;
  }
}

}  // namespace
}  // namespace kavrel::base
