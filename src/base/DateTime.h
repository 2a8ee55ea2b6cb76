#pragma once
// Date-time values: days since 30 December 1899 in a double, the fraction being the time of day.
// Every time stamp of samples, charts, logs and files is such a value in UTC.

#include <cstdint>
#include <string>

namespace kavrel::base {

using TDateTime = double;

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMsPerDay = 86400000.0;
// 1970-01-01 (the Unix epoch) as a date-time value.
constexpr double kUnixEpochDays = 25569.0;
// Modified Julian Date 0 (1858-11-17) as a date-time value.
constexpr double kMjdEpoch = -15018.0;

struct TDateTimeParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int ms = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// False (and out untouched) for a date that is not a calendar date of the years 1 to 9999.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
// False for hour > 23, minute > 59, second > 59 or ms > 999.
bool TryEncodeTime(int hour, int minute, int second, int ms, double& out);
// Whole date and time; false when either part is invalid.
bool TryEncodeDateTime(const TDateTimeParts& parts, TDateTime& out);

// Splits a value into calendar parts, rounding to the nearest millisecond (so 0.5 ms below a
// second boundary shows the next second, as the time stamp of a sample must). A value that is not
// finite or lies outside the years 1 to 9999 gives the parts of the epoch, 1899-12-30 00:00:00.
TDateTimeParts DecodeDateTime(TDateTime value);

double DateTimeToMjd(TDateTime value);
TDateTime MjdToDateTime(double mjd);

// "yyyy-mm-dd hh:nn:ss", the colons being the given time separator.
std::string FormatStamp(TDateTime value, char timeSeparator = ':');

// ISO 8601 week of the date part: "yyyy" + "CW" + two digits, the year being the week-numbering
// year (2016-05-04 gives "2016CW18"; 2021-01-01 gives "2020CW53"). The day is the one the stamp
// shows, after rounding to the nearest millisecond.
std::string CalendarWeekName(TDateTime value);

// Day of the week of the day the stamp shows, 1 = Monday ... 7 = Sunday.
int IsoDayOfWeek(TDateTime value);

}  // namespace kavrel::base
