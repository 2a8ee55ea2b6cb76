#include "core/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kavrel::core {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

// Digits and exponent of value rounded to `digits` significant digits, without trailing zeros.
// std::to_chars never consults the C locale, so no regional setting can leak into the result.
void Decompose(double value, int digits, std::string& mantissaDigits, int& exponent, bool& negative) {
  char buffer[64];
  const auto res =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, digits - 1);
  const std::string_view text(buffer, static_cast<std::size_t>(res.ptr - buffer));
  const std::size_t e = text.find('e');
  mantissaDigits.clear();
  for (std::size_t i = 0; i < e; ++i) {
    if (IsDigit(text[i])) mantissaDigits += text[i];
  }
  while (mantissaDigits.size() > 1 && mantissaDigits.back() == '0') mantissaDigits.pop_back();
  exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  negative = std::signbit(value) && value != 0;
}

}  // namespace

bool TryTextToFloat(std::string_view text, double& value) {
  std::size_t i = SkipBlanks(text);
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;

  // from_chars takes no leading "+"; the syntax is already checked, so only the sign is left.
  std::size_t from = start;
  if (text[from] == '+') ++from;
  double parsed = 0;
  const auto res = std::from_chars(text.data() + from, text.data() + text.size(), parsed);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool TryTextToInt(std::string_view text, int& value) {
  std::size_t i = SkipBlanks(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long parsed = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    parsed = parsed * 10 + (text[i] - '0');
    if (parsed > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) parsed = -parsed;
  if (parsed > std::numeric_limits<int>::max() || parsed < std::numeric_limits<int>::min()) return false;
  value = static_cast<int>(parsed);
  return true;
}

std::string FormatExponent3(double value, char decimalSeparator) {
  char buffer[64];
  const auto res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 2);
  std::string text(buffer, res.ptr);
  for (char& c : text) {
    if (c == '.') c = decimalSeparator;
    if (c == 'e') c = 'E';
  }
  return text;
}

std::string FormatGeneral(double value, int digits, char decimalSeparator) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  if (value == 0) return "0";
  std::string mantissa;
  int exponent = 0;
  bool negative = false;
  Decompose(value, digits, mantissa, exponent, negative);
  std::string out = negative ? "-" : "";
  if (exponent >= -5 && exponent < digits) {
    if (exponent < 0) {
      out += '0';
      out += decimalSeparator;
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += mantissa;
    } else {
      const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      if (mantissa.size() <= whole) {
        out += mantissa;
        out.append(whole - mantissa.size(), '0');
      } else {
        out += mantissa.substr(0, whole);
        out += decimalSeparator;
        out += mantissa.substr(whole);
      }
    }
    return out;
  }
  out += mantissa[0];
  if (mantissa.size() > 1) {
    out += decimalSeparator;
    out += mantissa.substr(1);
  }
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

}  // namespace kavrel::core
