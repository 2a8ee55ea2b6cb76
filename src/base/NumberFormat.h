#pragma once
// Number texts as the monitor shows and stores them. Screen formats take the decimal separator
// of the user's regional settings as a parameter; file formats always use ".". Rounding is to
// the nearest, halves away from zero, on the exact value of the double. Not-a-number and the
// infinities are written "NAN", "INF" and "-INF" in every format.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::base {

// Scientific notation with `precision` significant digits (1 to 17) and at least `expDigits`
// exponent digits (0 to 4), the exponent's sign always shown: "-d.ddE+dd". Zero is "0.00E+00".
std::string FormatExponent(double value, int precision, int expDigits, char decimalSeparator = '.');

// A field of the data file: "+5.751250000000000E+04". Sign always ("+" also for 0), 16
// significant digits, at least two exponent digits, "." whatever the regional settings.
std::string FormatDataField(double value);

// Status-bar format for PPS TI and holdover uncertainty: 3.3e-9 gives "3.30E-09".
std::string FormatExponent3(double value, char decimalSeparator = '.');

// Scientific format of the EFC statistics: 123.456 gives "1.235E+02", -0.00002 "-2.000E-05".
std::string FormatScientific4(double value, char decimalSeparator = '.');

// General format with at most `precision` significant digits (1 to 17): the shorter of plain and
// scientific notation, trailing zeros removed, the decimal separator only when needed. Plain
// notation while the integer part has at most `precision` digits and the magnitude is at least
// 0.00001; otherwise "d.dddE-d" with the shortest exponent and its sign only when negative
// ("1.25E-8", "1E20"). -1234 gives "-1234", 0 gives "0".
std::string FormatGeneral(double value, int precision, char decimalSeparator = '.');

// Plain notation with exactly `decimals` decimals (0 to 17), as the value formats "0" and
// "0.000000" of the EFC axis show it: 2.5 with 0 decimals is "3"; a value that rounds to zero has
// no sign ("0.000000", never "-0.000000").
std::string FormatFixed(double value, int decimals, char decimalSeparator = '.');

// The decimal text handed from the receiver link to the user-interface side: the general format
// with 15 digits and "." as separator ("1.25E-8", "-3.2E-6", "0.001").
std::string FormatDecimalText(double value);

// A real value in the settings file, 23 characters: " 1.00000000000000E+0000" (a blank or "-",
// one digit, ".", fourteen digits, "E", the exponent's sign and four digits).
std::string FormatIniReal(double value);

// Axis and value labels of the form mantissa, "x 10", exponent: 1.234e-11 with two decimals is
// mantissa "1.23" and exponent "-11"; the exponent always carries its sign ("+3", "+0").
struct TScientificParts {
  std::string mantissa;
  std::string exponent;
};
TScientificParts SplitScientific(double value, int mantissaDecimals, char decimalSeparator = '.');
// The parts joined as one plain text: mantissa + middle + "E" + exponent, e.g. with middle
// " x 10 " "1.23 x 10 E-11" (the stability chart's value labels).
std::string FormatTimesTen(double value, int mantissaDecimals, std::string_view middle, char decimalSeparator = '.');

// Strict conversions of a whole text. A decimal number: optional leading blanks, optional sign,
// digits with an optional "." and fraction (at least one digit in all), an optional exponent
// ("E" or "e", optional sign, digits), nothing after it; "." is the only separator. Out-of-range
// values fail. Nothing is written to `out` on failure.
bool TryParseDecimal(std::string_view text, double& out);
// Optional leading blanks, optional sign, decimal digits; fails outside the range of int64.
bool TryParseWhole(std::string_view text, std::int64_t& out);

}  // namespace kavrel::base
