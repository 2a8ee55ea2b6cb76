#include "base/DateTime.h"

#include <cmath>
#include <cstdio>

namespace kavrel::base {

namespace {

// Days from 0001-01-01 (proleptic Gregorian) to the given date, 0-based.
int64_t DaysFromCivilStart(int year, int month, int day) {
  // Howard Hinnant's days_from_civil, shifted to the 1899-12-30 epoch by the caller.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

constexpr int64_t kUnixToDelphi = 25569;  // 1970-01-01 as days since 1899-12-30

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  out = static_cast<double>(DaysFromCivilStart(year, month, day) + kUnixToDelphi);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int ms, double& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
    return false;
  out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / kMsPerDay;
  return true;
}

bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& out) {
  double date = 0, time = 0;
  if (!TryEncodeDate(p.year, p.month, p.day, date) || !TryEncodeTime(p.hour, p.minute, p.second, p.ms, time))
    return false;
  // Before the epoch the fraction counts forward from the day as well (the Delphi rule for
  // negative values is |fraction| = time of day); samples never lie there, but keep it exact.
  out = date >= 0 ? date + time : date - time;
  return true;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  TDateTimeParts p;
  // Outside the years 1 to 9999 (a corrupt file, a garbage value) there is no calendar date; the
  // epoch is returned rather than letting the integer arithmetic below overflow.
  constexpr double kFirstDay = -693593.0;  // 0001-01-01
  constexpr double kLastDay = 2958466.0;   // 10000-01-01
  if (!std::isfinite(value) || value <= kFirstDay - 1 || value >= kLastDay) return p;
  // Whole milliseconds since the epoch, rounded; negative values carry their time of day as |fraction|.
  double dayPart = std::trunc(value);
  double frac = std::fabs(value - dayPart);
  int64_t msOfDay = std::llround(frac * kMsPerDay);
  int64_t day = static_cast<int64_t>(dayPart);
  if (msOfDay >= static_cast<int64_t>(kMsPerDay)) {
    msOfDay -= static_cast<int64_t>(kMsPerDay);
    day += value >= 0 ? 1 : -1;
  }
  CivilFromDays(day - kUnixToDelphi, p.year, p.month, p.day);
  p.ms = static_cast<int>(msOfDay % 1000);
  int64_t s = msOfDay / 1000;
  p.second = static_cast<int>(s % 60);
  p.minute = static_cast<int>((s / 60) % 60);
  p.hour = static_cast<int>(s / 3600);
  return p;
}

double DateTimeToMjd(TDateTime value) {
  return value - kMjdEpoch;
}
TDateTime MjdToDateTime(double mjd) {
  return mjd + kMjdEpoch;
}

std::string FormatStamp(TDateTime value, char sep) {
  const TDateTimeParts p = DecodeDateTime(value);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%c%02d%c%02d", p.year, p.month, p.day, p.hour, sep, p.minute, sep,
                p.second);
  return buf;
}

namespace {

// The calendar day of a value as its stamp shows it: rounded to the nearest millisecond first, so
// that a time a hair below midnight (10-second slots computed in floating point) counts as the
// next day, exactly as FormatStamp prints it.
int64_t StampDay(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  return DaysFromCivilStart(p.year, p.month, p.day) + kUnixToDelphi;
}

}  // namespace

int IsoDayOfWeek(TDateTime value) {
  // 1899-12-30 was a Saturday (6).
  int64_t d = (StampDay(value) + 5) % 7;  // 0 = Monday
  if (d < 0) d += 7;
  return static_cast<int>(d) + 1;
}

std::string CalendarWeekName(TDateTime value) {
  const int64_t day = StampDay(value);
  // The Thursday of the same ISO week decides the week-numbering year.
  const int64_t thursday = day - IsoDayOfWeek(static_cast<double>(day)) + 4;
  const TDateTimeParts t = DecodeDateTime(static_cast<double>(thursday));
  const int64_t jan1 = DaysFromCivilStart(t.year, 1, 1) + kUnixToDelphi;
  const int week = static_cast<int>((thursday - jan1) / 7) + 1;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04dCW%02d", t.year, week);
  return buf;
}

}  // namespace kavrel::base
