/*
 * Turns doubles into the program's screen and file texts, and reads such texts back strictly.
 * Scientific and general formats go through RoundToDigits, which takes 41 exact digits of the
 * magnitude from printf and rounds them as text, halves away from zero. FormatFixed does the same
 * at a fixed count of decimals. SpecialText catches not-a-number and the infinities before any
 * rounding. The parsers check the grammar themselves and leave only the conversion to from_chars.
 */
#include "base/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

namespace kavrel::base {

namespace {

// A finite value rounded to n significant digits: |value| = d1.d2d3... x 10^exponent.
struct TRounded {
  bool negative = false;
  bool zero = false;
  std::string digits;  // exactly n digits, the first non-zero unless zero
  int exponent = 0;
};

// 40 digits of the exact binary value are far more than a double can need to decide a rounding
// at 17 digits or fewer, so halves are recognised as halves.
TRounded RoundToDigits(double value, int n) {
  TRounded r;
  // -0.0 does not count as negative, so zero never gets a minus sign.
  r.negative = std::signbit(value) && value != 0.0;
  if (value == 0.0) {
    r.zero = true;
    r.digits.assign(static_cast<std::size_t>(n), '0');
    return r;
  }
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.40e", std::fabs(value));  // "d.dddd...e+XX"; "C" locale digits only
  std::string all;
  all += buf[0];
  const char* p = buf + 2;
  while (*p >= '0' && *p <= '9') all += *p++;
  r.exponent = std::atoi(p + 1);
  r.digits = all.substr(0, static_cast<std::size_t>(n));
  // A first dropped digit of 5 or more rounds the magnitude up. A carry through nines, for example
  // 9.996 at 3 digits: "999" becomes "000", a 1 goes in front and the last digit is dropped,
  // giving "100" with the exponent one higher, that is 1.00E+01.
  if (all[static_cast<std::size_t>(n)] >= '5') {
    int i = n - 1;
    while (i >= 0 && r.digits[static_cast<std::size_t>(i)] == '9') r.digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++r.digits[static_cast<std::size_t>(i)];
    } else {
      r.digits.insert(r.digits.begin(), '1');
      r.digits.pop_back();
      ++r.exponent;
    }
  }
  return r;
}

const char* SpecialText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  return nullptr;
}

void AppendExponent(std::string& out, int exponent, int minDigits, bool alwaysSign) {
  if (exponent < 0) {
    out += '-';
  } else if (alwaysSign) {
    out += '+';
  }
  // Zeros pad after the sign: exponent -8 with minDigits 2 gives "-08".
  std::string digits = std::to_string(std::abs(exponent));
  if (static_cast<int>(digits.size()) < minDigits)
    digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
  out += digits;
}

// Mantissa "d.ddd" of a rounded value, with the given separator.
std::string Mantissa(const TRounded& r, char separator) {
  std::string out(1, r.digits[0]);
  if (r.digits.size() > 1) {
    out += separator;
    out.append(r.digits, 1, std::string::npos);
  }
  return out;
}

}  // namespace

std::string FormatExponent(double value, int precision, int expDigits, char decimalSeparator) {
  if (const char* special = SpecialText(value)) return special;
  precision = std::clamp(precision, 1, 17);
  expDigits = std::clamp(expDigits, 0, 4);
  const TRounded r = RoundToDigits(value, precision);
  std::string out = r.negative ? "-" : "";
  out += Mantissa(r, decimalSeparator);
  out += 'E';
  AppendExponent(out, r.exponent, expDigits, true);
  return out;
}

std::string FormatDataField(double value) {
  std::string text = FormatExponent(value, 16, 2, '.');
  // Zero gets the plus too: "+0.000000000000000E+00".
  if (text[0] != '-') text.insert(0, 1, '+');
  return text;
}

std::string FormatExponent3(double value, char decimalSeparator) {
  return FormatExponent(value, 3, 2, decimalSeparator);
}

std::string FormatScientific4(double value, char decimalSeparator) {
  return FormatExponent(value, 4, 2, decimalSeparator);
}

std::string FormatGeneral(double value, int precision, char decimalSeparator) {
  if (const char* special = SpecialText(value)) return special;
  precision = std::clamp(precision, 1, 17);
  TRounded r = RoundToDigits(value, precision);
  if (r.zero) return "0";
  while (r.digits.size() > 1 && r.digits.back() == '0') r.digits.pop_back();
  std::string out = r.negative ? "-" : "";
  const int integerDigits = r.exponent + 1;
  // The rounded magnitude is at least 1e-5 exactly when its exponent is at least -5.
  if (integerDigits <= precision && r.exponent >= -5) {
    if (r.exponent >= 0) {
      const std::size_t whole = static_cast<std::size_t>(integerDigits);
      // Fewer digits than integer places are padded, so "15" with exponent 3 gives "1500".
      // Otherwise the separator goes after exponent+1 digits: "125" with exponent 0 gives "1.25".
      if (r.digits.size() <= whole) {
        out += r.digits;
        out.append(whole - r.digits.size(), '0');
      } else {
        out.append(r.digits, 0, whole);
        out += decimalSeparator;
        out.append(r.digits, whole, std::string::npos);
      }
    } else {
      // 0.001 is "1" with exponent -3: "0", the separator, two zeros, then "1".
      out += '0';
      out += decimalSeparator;
      out.append(static_cast<std::size_t>(-r.exponent - 1), '0');
      out += r.digits;
    }
    return out;
  }
  out += Mantissa(r, decimalSeparator);
  out += 'E';
  // No padding and no plus here: 1e20 at 15 digits has 21 integer digits and gives "1E20".
  AppendExponent(out, r.exponent, 0, false);
  return out;
}

std::string FormatFixed(double value, int decimals, char decimalSeparator) {
  if (const char* special = SpecialText(value)) return special;
  decimals = std::clamp(decimals, 0, 17);
  // 30 places more than needed (exact binary value), then halves away from zero at `decimals`.
  std::vector<char> buf(400);
  const int n = std::snprintf(buf.data(), buf.size(), "%.*f", decimals + 30, std::fabs(value));
  std::string text(buf.data(), static_cast<std::size_t>(std::max(n, 0)));
  const std::size_t point = text.find('.');
  // Integer digits and the first `decimals` decimals make one digit string, and the next character
  // decides the rounding. With 2.5 and 0 decimals, digits "2" and next '5' give "3".
  std::string digits = text.substr(0, point) + text.substr(point + 1, static_cast<std::size_t>(decimals));
  if (text[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++digits[static_cast<std::size_t>(i)];
    } else {
      // A carry out of the top digit lengthens the integer part: 9.96 with one decimal becomes
      // "100". That is why whole is taken only after rounding, giving "10.0".
      digits.insert(digits.begin(), '1');
    }
  }
  const std::size_t whole = digits.size() - static_cast<std::size_t>(decimals);
  // The sign depends on the rounded digits: -0.0001 with two decimals gives "0.00".
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string out = value < 0 && !zero ? "-" : "";
  out.append(digits, 0, whole);
  if (decimals > 0) {
    out += decimalSeparator;
    out.append(digits, whole, std::string::npos);
  }
  return out;
}

std::string FormatDecimalText(double value) {
  return FormatGeneral(value, 15, '.');
}

std::string FormatIniReal(double value) {
  std::string text = FormatExponent(value, 15, 4, '.');
  if (text[0] != '-') text.insert(0, 1, ' ');
  return text;
}

TScientificParts SplitScientific(double value, int mantissaDecimals, char decimalSeparator) {
  TScientificParts parts;
  if (const char* special = SpecialText(value)) {
    parts.mantissa = special;
    return parts;
  }
  // mantissaDecimals+1 significant digits leave exactly mantissaDecimals decimals. With 0
  // decimals, 7 gives mantissa "7" with no separator and exponent "+0".
  const TRounded r = RoundToDigits(value, std::clamp(mantissaDecimals, 0, 16) + 1);
  parts.mantissa = (r.negative ? "-" : "") + Mantissa(r, decimalSeparator);
  AppendExponent(parts.exponent, r.exponent, 1, true);
  return parts;
}

std::string FormatTimesTen(double value, int mantissaDecimals, std::string_view middle, char decimalSeparator) {
  const TScientificParts parts = SplitScientific(value, mantissaDecimals, decimalSeparator);
  // An empty exponent marks NAN or an infinity, which come out alone, without middle or "E".
  if (parts.exponent.empty()) return parts.mantissa;
  std::string out = parts.mantissa;
  out += middle;
  out += 'E';
  out += parts.exponent;
  return out;
}

namespace {

std::string_view SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

}  // namespace

bool TryParseDecimal(std::string_view text, double& out) {
  text = SkipBlanks(text);
  std::size_t pos = 0;
  // The sign is only noted here and applied to from_chars' result.
  const bool negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::size_t numberStart = pos;
  // Integer and fraction digits are counted together, so "5." and ".5" pass the grammar while a
  // lone "." or sign fails.
  std::size_t digits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos, ++digits;
  }
  if (digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t expStart = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    // "1e" and "1e+" fail: an exponent needs a digit.
    if (pos == expStart) return false;
  }
  // Anything left over fails, trailing blanks included.
  if (pos != text.size()) return false;
  // The grammar is checked above; from_chars gets the unsigned rest and never sees a locale.
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data() + numberStart, text.data() + text.size(), value, std::chars_format::general);
  // A value beyond double's range is an error from from_chars, so "1e999" fails and out stays
  // untouched.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = negative ? -value : value;
  return true;
}

bool TryParseWhole(std::string_view text, std::int64_t& out) {
  text = SkipBlanks(text);
  bool negative = false;
  std::size_t pos = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    ++pos;
  }
  // An empty or all-blank text, or a sign alone, fails.
  if (pos == text.size()) return false;
  for (std::size_t i = pos; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), magnitude, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative side reaches one further: "-9223372036854775808" passes, while
  // "+9223372036854775808" fails.
  if (magnitude > kMaxPositive + (negative ? 1 : 0)) return false;
  // Negating in unsigned arithmetic covers that one magnitude, which has no positive int64.
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

}  // namespace kavrel::base
