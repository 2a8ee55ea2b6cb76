#include "displays/ClockDigits.h"

#include <cmath>

namespace kavrel::displays {

std::array<int, 12> SplitClockDigits(int year, int month, int day, int hour, int minute, int second) {
  const int values[6] = {((year % 100) + 100) % 100, month, day, hour, minute, second};
  std::array<int, 12> digits{};
  for (int i = 0; i < 6; ++i) {
    // Only 0..9 have a picture; a field above 99 cannot come from a calendar date, but keep it in range.
    const int v = std::abs(values[i]) % 100;
    digits[static_cast<std::size_t>(2 * i)] = v / 10;
    digits[static_cast<std::size_t>(2 * i + 1)] = v % 10;
  }
  return digits;
}

std::array<int, 12> ClockDigitsOf(base::TDateTime value) {
  // Truncate to the whole second first: the decoder rounds to milliseconds, which must not carry
  // 23:59:59.9996 into the next day.
  const double days = std::floor(value);
  const double secondsOfDay = std::floor((value - days) * base::kSecondsPerDay + 1e-6);
  const base::TDateTimeParts p = base::DecodeDateTime(days + secondsOfDay / base::kSecondsPerDay);
  return SplitClockDigits(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

}  // namespace kavrel::displays
