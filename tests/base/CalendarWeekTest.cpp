// Week names checked against an independent computation on <chrono>: the offset-by-weekday-of-
// 1-January rule, which knows nothing of Thursdays.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/DateTime.h"

namespace kavrel::base {
namespace {

namespace chr = std::chrono;

constexpr chr::sys_days kEpoch = chr::sys_days{chr::year{1899} / 12 / 30};

TDateTime ToDateTime(chr::sys_days day) {
  return static_cast<double>((day - kEpoch).count());
}

// Week 0 belongs to the last week of the year before; week 53 is week 1 of the next year when
// 31 December falls on Sunday to Wednesday.
int OffsetWeek(chr::year_month_day ymd, int& weekYear) {
  const chr::sys_days day{ymd};
  const chr::sys_days jan1{ymd.year() / 1 / 1};
  static constexpr int kOffsetBySundayBasedWeekday[7] = {6, 7, 8, 9, 10, 4, 5};
  const int offset = kOffsetBySundayBasedWeekday[chr::weekday{jan1}.c_encoding()];
  const int week = static_cast<int>(((day - jan1).count() + offset) / 7);
  weekYear = static_cast<int>(ymd.year());
  if (week == 0) return OffsetWeek(chr::year_month_day{(ymd.year() - chr::years{1}) / 12 / 31}, weekYear);
  if (week == 53) {
    const unsigned dec31 = chr::weekday{chr::sys_days{ymd.year() / 12 / 31}}.c_encoding();
    if (dec31 <= 3) {  // Sunday 0, Monday 1, Tuesday 2, Wednesday 3
      weekYear += 1;
      return 1;
    }
  }
  return week;
}

std::string ExpectedName(chr::sys_days day) {
  int year = 0;
  const int week = OffsetWeek(chr::year_month_day{day}, year);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04dCW%02d", year, week);
  return buf;
}

TEST(CalendarWeek, KnownNames) {
  struct TCase {
    int y, m, d;
    const char* name;
  } cases[] = {{2016, 5, 4, "2016CW18"},   {2016, 1, 1, "2015CW53"},  {2019, 12, 30, "2020CW01"},
               {2021, 1, 1, "2020CW53"},   {2021, 1, 4, "2021CW01"},  {2026, 12, 16, "2026CW51"},
               {2026, 12, 31, "2026CW53"}, {2027, 1, 3, "2026CW53"},  {2027, 1, 4, "2027CW01"},
               {2008, 12, 29, "2009CW01"}, {2010, 1, 3, "2009CW53"},  {1899, 12, 30, "1899CW52"},
               {1858, 11, 17, "1858CW46"}, {2000, 2, 29, "2000CW09"}, {2100, 12, 31, "2100CW52"}};
  for (const auto& c : cases) {
    double d = 0;
    ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, d));
    EXPECT_EQ(CalendarWeekName(d), c.name) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(CalendarWeekName(d + 0.999), c.name) << "late in the day";
  }
}

TEST(CalendarWeek, EveryDayFrom1850To2150AgreesWithTheOffsetRule) {
  const chr::sys_days first{chr::year{1850} / 1 / 1};
  const chr::sys_days last{chr::year{2150} / 12 / 31};
  for (chr::sys_days day = first; day <= last; day += chr::days{1}) {
    const TDateTime value = ToDateTime(day);
    ASSERT_EQ(CalendarWeekName(value), ExpectedName(day)) << value;
    ASSERT_EQ(IsoDayOfWeek(value), static_cast<int>(chr::weekday{day}.iso_encoding())) << value;
  }
}

// Files change at Monday 00:00 UTC: the last samples of Sunday stay in the old week, and a time
// a fraction of a millisecond below midnight, which every stamp shows as 00:00:00, goes to the new one.
TEST(CalendarWeek, WeekChangesAtMondayMidnight) {
  for (int y = 1990; y <= 2060; ++y) {
    // The Monday of ISO week 1: the Monday on or before 4 January.
    const chr::sys_days jan4{chr::year{y} / 1 / 4};
    const chr::sys_days monday = jan4 - (chr::weekday{jan4} - chr::Monday);
    const TDateTime m = ToDateTime(monday);
    char expectedNew[16];
    std::snprintf(expectedNew, sizeof expectedNew, "%04dCW01", y);
    const std::string expectedOld = ExpectedName(monday - chr::days{1});
    const double second = 1.0 / kSecondsPerDay;

    EXPECT_EQ(CalendarWeekName(m - 5 * second), expectedOld) << y << " Sunday 23:59:55";
    EXPECT_EQ(CalendarWeekName(m - 0.001 * second), expectedOld) << y << " Sunday 23:59:59.999";
    EXPECT_EQ(CalendarWeekName(m), expectedNew) << y;
    EXPECT_EQ(CalendarWeekName(m + 5 * second), expectedNew) << y << " Monday 00:00:05";
    EXPECT_EQ(CalendarWeekName(std::nextafter(m, 0.0)), expectedNew) << y << " one step below midnight";
    EXPECT_EQ(FormatStamp(std::nextafter(m, 0.0)).substr(11), "00:00:00");
  }
}

}  // namespace
}  // namespace kavrel::base
