/*
 * Checks the base number formats against fixed texts: the data-file field, the screen exponent
 * formats, the general format, fixed decimals, the INI real, the mantissa-exponent split, and the
 * strict parsers. Most formatters take an optional decimal separator as their last argument, which
 * the tests check with ','. The round-trip test ties formatting to parsing: text written with 15
 * or 16 significant digits must read back to within the rounding of its last digit.
 */
#include "base/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kavrel::base {
namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct TCase {
  double value;
  const char* text;
};

TEST(NumberFormat, DataFieldHasSignSixteenDigitsAndPoint) {
  // Always a sign and 16 significant digits with an exponent of at least two digits; negative zero
  // is written as +0.
  const TCase cases[] = {
      {57512.5, "+5.751250000000000E+04"},
      {1.234e-8, "+1.234000000000000E-08"},
      {-12345, "-1.234500000000000E+04"},
      {2.5e-7, "+2.500000000000000E-07"},
      {8, "+8.000000000000000E+00"},
      {0, "+0.000000000000000E+00"},
      {-0.0, "+0.000000000000000E+00"},
      {1e100, "+1.000000000000000E+100"},
      {-2.2250738585072014e-308, "-2.225073858507201E-308"},
      {0.1, "+1.000000000000000E-01"},
      {1e23, "+9.999999999999999E+22"},  // the double nearest 1e23 lies below it
      {59580.123456789012, "+5.958012345678901E+04"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDataField(c.value), c.text) << c.value;
}

TEST(NumberFormat, ExponentFormatsOfTheScreen) {
  // Three significant digits; rounding can carry into the exponent (999.6 gives 1.00E+03), and NaN
  // and infinities are written in capitals.
  const TCase three[] = {
      {3.3e-9, "3.30E-09"},  {1.5e-9, "1.50E-09"}, {-2.5e-7, "-2.50E-07"}, {0, "0.00E+00"},
      {999.6, "1.00E+03"},   {1.005, "1.00E+00"},  {0.125, "1.25E-01"},    {1.235, "1.24E+00"},
      {1e-100, "1.00E-100"}, {kNan, "NAN"},        {-kInf, "-INF"},
  };
  for (const auto& c : three) EXPECT_EQ(FormatExponent3(c.value), c.text) << c.value;
  EXPECT_EQ(FormatExponent3(1.5e-9, ','), "1,50E-09");

  // The same form with four significant digits.
  const TCase four[] = {
      {123.456, "1.235E+02"}, {-0.00002, "-2.000E-05"}, {2, "2.000E+00"},      {2e-12, "2.000E-12"},
      {0.5, "5.000E-01"},     {9.99951, "1.000E+01"},   {12.345, "1.235E+01"}, {-12.3449, "-1.234E+01"},
  };
  for (const auto& c : four) EXPECT_EQ(FormatScientific4(c.value), c.text) << c.value;
  EXPECT_EQ(FormatScientific4(123.456, ','), "1,235E+02");
}

// precision is the number of significant digits; the text is plain from 0.00001 up and while the
// digits fit within precision, otherwise an exponent without a plus sign or padding is used (100
// at 2 digits needs three, so 1E2); 0.00000999999 at 5 digits rounds to 1E-5 and so is written
// plain.
TEST(NumberFormat, GeneralFormat) {
  struct TGeneralCase {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {-1234, 15, "-1234"},
      {0.1234567, 10, "0.1234567"},
      {0.1234567, 15, "0.1234567"},
      {1.25e-8, 15, "1.25E-8"},
      {-3.2e-6, 15, "-3.2E-6"},
      {1, 15, "1"},
      {0, 15, "0"},
      {-0.0, 15, "0"},
      {0.00001, 15, "0.00001"},  // plain from 0.00001 up
      {0.000012345, 15, "0.000012345"},
      {0.0000099999, 15, "9.9999E-6"},
      {0.00000999999, 5, "0.00001"},  // rounding decides the notation
      {123456789012345, 15, "123456789012345"},
      {1234567890123456, 15, "1.23456789012346E15"},
      {1e20, 15, "1E20"},
      {2.5e-7, 15, "2.5E-7"},
      {0.1 + 0.2, 15, "0.3"},
      {1.0 / 3.0, 15, "0.333333333333333"},
      {-1234.5678, 6, "-1234.57"},
      {9999999, 6, "1E7"},
      {100, 2, "1E2"},
      {99, 2, "99"},
      {12.5, 2, "13"},
      {1e-5, 1, "0.00001"},
      {kInf, 15, "INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGeneral(c.value, c.precision), c.text) << c.value << " " << c.precision;
  EXPECT_EQ(FormatGeneral(0.1234567, 10, ','), "0,1234567");
  EXPECT_EQ(FormatGeneral(-3.2e-6, 15, ','), "-3,2E-6");
  // For these values FormatDecimalText gives the same text as the general format at 15 digits.
  EXPECT_EQ(FormatDecimalText(12.5 * 1e-9), "1.25E-8");
  EXPECT_EQ(FormatDecimalText(-3.2 * 1e-6), "-3.2E-6");
}

// Fifteen significant digits: what is written reads back to within the rounding of the last digit.
TEST(NumberFormat, DecimalTextReadsBack) {
  // The fixed seed keeps the 2000 values repeatable; the tolerance is relative: 5e-15 for 15
  // digits and 5e-16 for the 16-digit data field.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 2000; ++i) {
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    double back = 0;
    const std::string text = FormatDecimalText(v);
    ASSERT_TRUE(TryParseDecimal(text, back)) << text;
    EXPECT_NEAR(back, v, std::fabs(v) * 5e-15) << text;
    ASSERT_TRUE(TryParseDecimal(FormatDataField(v), back));
    EXPECT_NEAR(back, v, std::fabs(v) * 5e-16);
  }
}

// Halves round away from zero at 0 decimals (2.5 gives 3 and -2.5 gives -3); a negative value that
// rounds to zero loses its sign; 1.005 gives 1.00 because the stored double lies just below it.
TEST(NumberFormat, FixedDecimals) {
  struct TFixedCase {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {2.4999, 0, "2"},
      {0, 0, "0"},
      {-1234, 0, "-1234"},
      {0.1234567, 6, "0.123457"},
      {-0.0000004, 6, "0.000000"},
      {-0.00000051, 6, "-0.000001"},
      {9.9999996, 6, "10.000000"},
      {1e20, 0, "100000000000000000000"},
      {0.125, 2, "0.13"},
      {1.005, 2, "1.00"},
      {5e-324, 3, "0.000"},
      {kNan, 2, "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
  EXPECT_EQ(FormatFixed(-12.3456789, 6, ','), "-12,345679");
  // The largest negative double is written in full: a sign and 309 digits, 310 characters.
  EXPECT_EQ(FormatFixed(-1.7976931348623157e308, 0).size(), 310u);
}

// A sign or a space, 15 significant digits and a signed four-digit exponent always make 23
// characters.
TEST(NumberFormat, IniRealIsTwentyThreeCharacters) {
  const TCase cases[] = {
      {1, " 1.00000000000000E+0000"},
      {-1, "-1.00000000000000E+0000"},
      {0, " 0.00000000000000E+0000"},
      {2.5, " 2.50000000000000E+0000"},
      {9.9, " 9.90000000000000E+0000"},
      {1.5e-12, " 1.50000000000000E-0012"},
      {-1.7976931348623157e308, "-1.79769313486232E+0308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatIniReal(c.value), c.text) << c.value;
    EXPECT_EQ(FormatIniReal(c.value).size(), 23u);
  }
}

// The mantissa keeps the given number of decimals and the exponent keeps its sign; rounding can
// raise the exponent (9.96e-11 at 0 decimals gives "1" and "-10").
TEST(NumberFormat, MantissaTimesTenSplit) {
  struct TSplitCase {
    double value;
    int decimals;
    const char* mantissa;
    const char* exponent;
  } cases[] = {
      {1.234e-11, 2, "1.23", "-11"}, {1e-9, 0, "1", "-9"}, {9.96e-11, 0, "1", "-10"}, {1234, 2, "1.23", "+3"},
      {-4.5e-10, 2, "-4.50", "-10"}, {0, 2, "0.00", "+0"}, {5, 0, "5", "+0"},         {9.9951, 2, "1.00", "+1"},
  };
  for (const auto& c : cases) {
    const TScientificParts p = SplitScientific(c.value, c.decimals);
    EXPECT_EQ(p.mantissa, c.mantissa) << c.value;
    EXPECT_EQ(p.exponent, c.exponent) << c.value;
  }
  // The separator text goes between the mantissa and "E" plus the exponent, exactly as given.
  EXPECT_EQ(FormatTimesTen(1.234e-11, 2, " x 10 "), "1.23 x 10 E-11");
  EXPECT_EQ(FormatTimesTen(1.234e-11, 2, "x10", ','), "1,23x10E-11");
  EXPECT_EQ(FormatTimesTen(kNan, 2, " x 10 "), "NAN");
}

// Leading spaces are allowed but a tab is not; trailing text, commas, hex, nan, inf and overflow
// are all refused, and a refused text leaves the output at 42.
TEST(NumberFormat, StrictDecimalAndWholeConversion) {
  struct TParseCase {
    const char* text;
    bool ok;
    double value;
  } decimals[] = {
      {"1.5E-9", true, 1.5e-9}, {"  -2.5", true, -2.5}, {"+3", true, 3},        {"1e5", true, 1e5},
      {".5", true, 0.5},        {"5.", true, 5},        {"1.0E+05", true, 1e5}, {"1.5E-9 s", false, 0},
      {"1.5E-9 ", false, 0},    {"1,5", false, 0},      {"", false, 0},         {"  ", false, 0},
      {".", false, 0},          {"-", false, 0},        {"1.5E", false, 0},     {"+-1", false, 0},
      {"1e999", false, 0},      {"nan", false, 0},      {"inf", false, 0},      {"0x10", false, 0},
      {"\t1", false, 0},
  };
  for (const auto& c : decimals) {
    double v = 42;
    EXPECT_EQ(TryParseDecimal(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 42) << c.text;
  }
  struct TWholeCase {
    const char* text;
    bool ok;
    // The whole int64 range parses; one sign and leading spaces are allowed, while points,
    // exponents and overflow are refused.
    std::int64_t value;
  } wholes[] = {
      {"8", true, 8},
      {"+8", true, 8},
      {" -17", true, -17},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"8.0", false, 0},
      {"8 ", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"--1", false, 0},
      {"1e3", false, 0},
  };
  for (const auto& c : wholes) {
    std::int64_t v = 42;
    EXPECT_EQ(TryParseWhole(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 42) << c.text;
  }
}

}  // namespace
}  // namespace kavrel::base
