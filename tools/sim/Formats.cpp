/*
 * Turns simulated figures and UTC times into the texts the receivers print. Each function formats
 * through snprintf into a fixed stack buffer, and a non-finite double is printed as zero.
 */
#include "sim/Formats.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/TimeCode.h"

namespace kavrel::sim {

std::string FormatExponent(double value, int decimals, int exponentDigits, bool plusSign) {
  if (!std::isfinite(value)) value = 0.0;
  char buffer[64];
  // %E gives at least two exponent digits; rebuild the exponent with the wanted width.
  std::snprintf(buffer, sizeof buffer, "%.*E", decimals, value);
  std::string text(buffer);
  const auto e = text.find('E');
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string mantissa = text.substr(0, e);
  if (plusSign && mantissa[0] != '-') mantissa.insert(mantissa.begin(), '+');
  std::snprintf(buffer, sizeof buffer, "%c%0*d", exponent < 0 ? '-' : '+', exponentDigits, std::abs(exponent));
  return mantissa + "E" + buffer;
}

std::string FormatSignedWhole(long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%+lld", value);
  return buffer;
}

std::string FormatFixed(double value, int decimals, bool plusSign) {
  if (!std::isfinite(value)) value = 0.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, plusSign ? "%+.*f" : "%.*f", decimals, value);
  return buffer;
}

std::string FormatTimeCodeF2(base::TDateTime utc, int tfom) {
  const base::TDateTimeParts p = base::DecodeDateTime(utc);
  char buffer[64];
  // The figure of merit keeps one digit (tfom % 10), so the body has a fixed width. The check
  // value is computed over the whole body, the leading "T2" included.
  std::snprintf(buffer, sizeof buffer, "T2%04d%02d%02d%02d%02d%02d%d0000", p.year, p.month, p.day, p.hour, p.minute,
                p.second, tfom % 10);
  std::string body(buffer);
  return body + core::TimeCodeCheckValue(body);
}

}  // namespace kavrel::sim
