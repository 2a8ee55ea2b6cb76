#pragma once
// Conversion of receiver answers to numbers, as the status-bar handlers take them: the whole text
// must be one number, "." is the only decimal separator whatever the regional settings, and
// nothing may follow the number (so '1.5E-9 s' is refused).

#include <string>
#include <string_view>

namespace kavrel::core {

// Optional leading blanks, optional sign, digits with an optional "." and fraction (at least one
// digit in all), an optional exponent ("E"/"e", optional sign, digits). Refuses "NaN", "Inf",
// hexadecimal forms and values that overflow a double. value is set only on success.
bool TryTextToFloat(std::string_view text, double& value);

// Optional leading blanks, optional sign, decimal digits only; must fit a signed 32-bit integer.
bool TryTextToInt(std::string_view text, int& value);

// Number texts shown on screen, with the decimal separator of the regional settings passed in.
// '3.30E-09': one digit, separator, two digits, "E", exponent sign, at least two exponent digits.
std::string FormatExponent3(double value, char decimalSeparator);
// The shortest plain or exponent form with at most `digits` significant digits ('-1234',
// '0.1234567', '1.5E-9'): plain when the value is at least 0.00001 and has no more than `digits`
// digits before the point, exponent form otherwise.
std::string FormatGeneral(double value, int digits, char decimalSeparator);

}  // namespace kavrel::core
