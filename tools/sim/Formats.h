#pragma once
// Number and time texts in the forms the receivers print them.

#include <string>

#include "base/DateTime.h"

namespace kavrel::sim {

// SCPI exponent form with an explicit sign, e.g. '+1.234E-009' (decimals 3, exponent digits 3) or
// '6.763E-08' (no plus sign, two exponent digits).
std::string FormatExponent(double value, int decimals, int exponentDigits, bool plusSign);

// Whole number with sign, e.g. '+809357' or '-12'.
std::string FormatSignedWhole(long long value);

// Fixed-point text with the given decimals, with a leading '+' when plusSign and value >= 0.
std::string FormatFixed(double value, int decimals, bool plusSign);

// The F2 time code of a UTC time: "T2", yyyymmddhhmmss, the time figure of merit, "0000" and a
// two-digit check value of core/TimeCode.h.
std::string FormatTimeCodeF2(base::TDateTime utc, int tfom);

}  // namespace kavrel::sim
