/*
 * Reads and checks the F2 time code, gives each check result a text, and moves receiver dates
 * forward across GPS week rollovers. ParseTimeCodeF2 tests the length and prefix, then the digit
 * fields, then the check, then the calendar, and returns at the first failure. BuildDate computes
 * the default pivot once, and CorrectWeekRollover measures against it.
 */
#include "core/TimeCode.h"

#include <cmath>
#include <cstdio>

#include "KavrelBuildDate.h"

namespace kavrel::core {
namespace {

// The caller must keep from + count within text, as the length checks in ParseTimeCodeF2 and
// BuildDate do; no sign or blank is taken.
bool Digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// A body summing to 0x1A3 gives "A3"; four bytes hold two digits and the terminator.
std::string TimeCodeCheckValue(std::string_view body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02X", sum & 0xFFu);
  return buffer;
}

TTimeCodeCheck ParseTimeCodeF2(std::string_view text, TTimeCodeF2& out) {
  if (text.size() != kTimeCodeF2Length || text[0] != 'T' || text[1] != '2') return TTimeCodeCheck::NotF2;
  base::TDateTimeParts parts;
  if (!Digits(text, 2, 4, parts.year) || !Digits(text, 6, 2, parts.month) || !Digits(text, 8, 2, parts.day) ||
      !Digits(text, 10, 2, parts.hour) || !Digits(text, 12, 2, parts.minute) || !Digits(text, 14, 2, parts.second))
    return TTimeCodeCheck::BadLayout;
  // The sum is compared as a number, so a check of "a3" is accepted where "A3" would be.
  const int high = HexDigit(text[21]);
  const int low = HexDigit(text[22]);
  if (high < 0 || low < 0) return TTimeCodeCheck::BadLayout;
  const std::string_view body = text.substr(0, 21);
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  if (static_cast<unsigned>(high * 16 + low) != (sum & 0xFFu)) return TTimeCodeCheck::BadCheck;
  parts.ms = 0;
  base::TDateTime instant = 0;
  if (!base::TryEncodeDateTime(parts, instant)) return TTimeCodeCheck::InvalidInstant;
  out.Parts = parts;
  out.Instant = instant;
  out.Status = std::string(text.substr(16, 5));
  return TTimeCodeCheck::Ok;
}

const char* TimeCodeCheckText(TTimeCodeCheck check) {
  switch (check) {
    case TTimeCodeCheck::Ok:
      return "ok";
    case TTimeCodeCheck::NotF2:
      return "not an F2 time code";
    case TTimeCodeCheck::BadLayout:
      return "time code not laid out as F2";
    case TTimeCodeCheck::BadCheck:
      return "time code check value wrong";
    case TTimeCodeCheck::InvalidInstant:
      return "time code names no valid date and time";
  }
  return "";
}

base::TDateTime BuildDate() {
  // Computed once, on first call; a function-local static makes concurrent first calls wait for
  // one result. The separators at positions 4 and 7 are not checked.
  static const base::TDateTime date = [] {
    const std::string_view text = KAVREL_BUILD_DATE;  // yyyy-mm-dd
    int year = 0, month = 0, day = 0;
    base::TDateTime value = 0;
    if (text.size() == 10 && Digits(text, 0, 4, year) && Digits(text, 5, 2, month) && Digits(text, 8, 2, day) &&
        base::TryEncodeDate(year, month, day, value))
      return value;
    return 0.0;  // no usable date: every receiver date is taken forward from 1899 (no harm, no help)
  }();
  return date;
}

TRolloverCorrection CorrectWeekRollover(base::TDateTime receiverTime, base::TDateTime computerTime,
                                        base::TDateTime pivot) {
  TRolloverCorrection result;
  const double behind = pivot - receiverTime;
  // Example: a receiver date 7000 days before the pivot gives ceil(7000 / 7168) = 1, ending 168
  // days after it. A date at or after the pivot, or NaN, keeps 0.
  double multiples = behind > 0 ? std::ceil(behind / kRolloverDays) : 0;
  // A date some thousands of years behind is no rollover; the cap keeps the arithmetic in range.
  if (!std::isfinite(multiples) || multiples < 0) multiples = 0;
  if (multiples > 512) multiples = 512;
  result.Multiples = static_cast<int>(multiples);
  result.Corrected = receiverTime + multiples * kRolloverDays;
  // Rounding of a date exactly on a multiple may leave it a hair before the pivot.
  if (result.Corrected < pivot && multiples < 512) {
    ++result.Multiples;
    result.Corrected += kRolloverDays;
  }
  // The !(x < y) forms make a NaN count as beyond the window or as disagreeing. A believable clock
  // must lie within 3583 days (3584 less one) of the corrected date.
  const bool beyondWindow = !(result.Corrected - pivot < kRolloverDays);
  const bool clockBelievable = computerTime >= pivot;
  const bool clockDisagrees =
      clockBelievable && !(std::fabs(result.Corrected - computerTime) < kRolloverWindowDays - kRolloverAmbiguityDays);
  result.Ambiguous = beyondWindow || clockDisagrees;
  return result;
}

std::string RolloverTraceText(int multiples) {
  return "Receiver date behind by the GPS week rollover: correction of " + std::to_string(multiples) + " x " +
         std::to_string(kRolloverWeeks) + " weeks applied";
}

}  // namespace kavrel::core
