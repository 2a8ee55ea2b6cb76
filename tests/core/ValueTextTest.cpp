/*
 * Checks how value text is read and shown. TryTextToFloat and TryTextToInt accept one whole
 * number, report success and write their output only on success. base::FormatExponent3 and
 * base::FormatGeneral turn doubles into screen text with a caller-given decimal separator.
 */
#include "core/ValueText.h"

#include "base/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavrel::core {
namespace {

// Only spaces may lead; nothing may follow the number. NaN, infinities, hex and values that
// overflow a double are refused, and '.' is the only decimal separator.
TEST(ValueText, FloatAcceptsOnlyAWholeDecimalNumber) {
  struct TCase {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5E-9", true, 1.5e-9}, {"+1.234E-009", true, 1.234e-9},
      {"  -1234", true, -1234}, {"0.1234567", true, 0.1234567},
      {"5.", true, 5},          {".5", true, 0.5},
      {"2.5e+2", true, 250},    {"1.5E-9 s", false, 0},  // unit after the number
      {"1.5E-9 ", false, 0},                             // trailing blank
      {"\t1.5", false, 0},                               // only blanks may lead
      {"", false, 0},           {" ", false, 0},
      {"+", false, 0},          {".", false, 0},
      {"1,5", false, 0},  // "." is the only separator, whatever the regional settings
      {"1E", false, 0},         {"E5", false, 0},
      {"1e+", false, 0},        {"NaN", false, 0},
      {"Inf", false, 0},        {"-inf", false, 0},
      {"0x10", false, 0},       {"1E999", false, 0},  // overflows a double
      {"--1", false, 0},        {"1.2.3", false, 0},
  };
  for (const auto& c : cases) {
    // 42 is a sentinel: no case succeeds with it, so a changed value on failure is always caught.
    double v = 42;
    EXPECT_EQ(TryTextToFloat(c.text, v), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    } else {
      EXPECT_EQ(v, 42) << "value touched on failure: " << c.text;
    }
  }
}

// Only an optional sign and decimal digits fit, within the int range: 2147483647 and -2147483648
// pass, one beyond or a 20-digit number fails.
TEST(ValueText, IntAcceptsSignAndDigitsOnly) {
  struct TCase {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"8", true, 8},
      {"+8", true, 8},
      {"  -12", true, -12},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"8.0", false, 0},
      {"2147483648", false, 0},
      {"99999999999999999999", false, 0},
      {"8 ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1e3", false, 0},
      {"0x1F", false, 0},
  };
  for (const auto& c : cases) {
    int v = 42;
    EXPECT_EQ(TryTextToInt(c.text, v), c.ok) << '"' << c.text << '"';
    // On success the parsed value must arrive; on failure the sentinel 42 must survive untouched.
    EXPECT_EQ(v, c.ok ? c.value : 42) << c.text;
  }
}

// The status bar relies on these two screen formats.
TEST(ValueText, ScreenFormats) {
  // Three significant digits and an exponent of at least two digits with its sign. Rounding can
  // carry into the exponent: 0.9999 becomes 1.00E+00, not 10.0E-01.
  EXPECT_EQ(base::FormatExponent3(3.3e-9, '.'), "3.30E-09");
  EXPECT_EQ(base::FormatExponent3(1.5e-9, ','), "1,50E-09");
  EXPECT_EQ(base::FormatExponent3(-2.5e-7, '.'), "-2.50E-07");
  EXPECT_EQ(base::FormatExponent3(0, '.'), "0.00E+00");
  EXPECT_EQ(base::FormatExponent3(1.2345e-120, '.'), "1.23E-120");
  EXPECT_EQ(base::FormatExponent3(0.9999, '.'), "1.00E+00");

  // FormatGeneral keeps up to 'digits' significant digits and drops trailing zeros. It switches to
  // an exponent without padding below 1e-5 (0.00001 stays fixed, 0.0000099 gives 9.9E-6) or when
  // the integer part needs more digits than allowed: 16 digits at 15 gives 1.23456789012346E15.
  struct TCase {
    double value;
    int digits;
    const char* text;
  } cases[] = {
      {-1234, 15, "-1234"},
      {0.1234567, 10, "0.1234567"},
      {809357, 15, "809357"},
      {54.3727, 10, "54.3727"},
      {1.25e-8, 15, "1.25E-8"},
      {0.00001, 15, "0.00001"},
      {0.0000099, 15, "9.9E-6"},
      {1e20, 15, "1E20"},
      {123456789012345.0, 15, "123456789012345"},
      {1234567890123456.0, 15, "1.23456789012346E15"},
      {2.0 / 3.0, 10, "0.6666666667"},
      {-19.71, 10, "-19.71"},
      {0, 15, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::FormatGeneral(c.value, c.digits, '.'), c.text) << c.value;
  EXPECT_EQ(base::FormatGeneral(0.1234567, 10, ','), "0,1234567");
}

}  // namespace
}  // namespace kavrel::core
