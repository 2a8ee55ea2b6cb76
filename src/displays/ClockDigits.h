#pragma once
// Window-free part of the clock display: which digit goes into which of the twelve cells.

#include <array>

#include "base/DateTime.h"

namespace kavrel::displays {

constexpr int kClockDigitWidth = 45;
constexpr int kClockDigitHeight = 64;
constexpr int kClockDigitTop = 5;
// Left edges of the cells: year, month, day (8 px apart), then 28 px, then hour, minute, second.
constexpr std::array<int, 12> kClockDigitLeft = {0, 46, 100, 146, 200, 246, 320, 366, 420, 466, 520, 566};

// The twelve digits (tens and units of year, month, day, hour, minute, second). The year shows its
// last two digits, so 2016 gives 1 6 and years outside 2001..2099 still get two real digits.
std::array<int, 12> SplitClockDigits(int year, int month, int day, int hour, int minute, int second);
// Same for a date-time value; milliseconds are dropped, not rounded into the next second.
std::array<int, 12> ClockDigitsOf(base::TDateTime value);

}  // namespace kavrel::displays
