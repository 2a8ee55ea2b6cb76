#include "scan/Scanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/DateTime.h"
#include "support/Captures.h"
#include "support/ScannerOracle.h"

namespace kavrel::scan {
namespace {

double Date(int y, int m, int d) {
  double v = -1;
  EXPECT_TRUE(base::TryEncodeDate(y, m, d, v));
  return v;
}

double Time(int h, int m, int s) {
  return ((h * 60.0 + m) * 60.0 + s) / 86400.0;
}

struct TCase {
  std::string line;
  std::vector<double> values;  // expected Count is values.size()
};

void ExpectScan(const TCase& c, const TScanOptions& options = {}) {
  SCOPED_TRACE("line '" + c.line + "'");
  TNumericFields f;
  f.Count = 99;
  f.Values.fill(7);  // the scan must not leave anything of a previous result
  const bool ok = ScanNumericFields(c.line, f, options);
  EXPECT_EQ(ok, !c.values.empty());
  ASSERT_EQ(f.Count, static_cast<int>(c.values.size()));
  for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_DOUBLE_EQ(f[static_cast<int>(i) + 1], c.values[i]) << i;
  for (int p = static_cast<int>(c.values.size()) + 1; p <= kMaxNumericFields; ++p) EXPECT_EQ(f.Values[p], 0.0) << p;
}

TEST(Scanner, SplittingFollowsTheBreakRules) {
  const TCase cases[] = {
      {"", {}},
      {">", {}},
      {"scpi > ", {}},
      {"PPS TI = +3.3E-9 s", {3.3e-9}},
      {"10;20 30", {10, 20, 30}},
      {"abc12 7", {7}},
      {"L1 PRN12 SV=5", {}},   // digits glued to a word or sign are no fields
      {"x= 5", {5}},           // the blank, not the "=", starts the field
      {"12.5V 3", {12.5, 3}},  // "V" closes the field and cannot start the next
      {"12V3 4", {12, 4}},     // "3" follows "V": no field
      {"7;;8\t\t9\r\n", {7, 8, 9}},
      {";-4", {-4}},
      {"E5 e5 1E5", {0}},  // "E" only continues a field
      {"+5.751250000000000E+04\t+1.234000000000000E-08\t-1.234500000000000E+04\t+2.500000000000000E-07"
       "\t+8.000000000000000E+00\r\n",
       {57512.5, 1.234e-8, -12345.0, 2.5e-7, 8.0}},
      {std::string("1\0\0002", 4), {1, 2}},  // NUL is a control character, hence a break
      {"\x7f"
       "5 6",
       {6}},  // DEL (127) is not a break
      {"\xb0"
       "12 \xb5"
       "3 4",
       {4}},  // bytes above 127 are ordinary characters
      {"12\xb5s 3", {12, 3}},
      {"\xff 9", {9}},
  };
  for (const auto& c : cases) ExpectScan(c);
}

TEST(Scanner, ConversionByPunctuation) {
  const TCase cases[] = {
      // whole numbers
      {"42", {42}},
      {"+42 -17 007", {42, -17, 7}},
      {"1e5", {0}},
      {"1E+05", {0}},
      {"2016-05-04", {0}},
      {"1-2 +-3 --4 5+", {0, 0, 0, 0}},
      {"-", {0}},
      {"+", {0}},
      {"123456789012345678901234567890", {123456789012345678901234567890.0}},
      // one "."
      {"1.0E+05", {100000}},
      {"1.5e-9 -2.5E3 +0.125", {1.5e-9, -2500, 0.125}},
      {".5 5. -.25", {0.5, 5, -0.25}},
      {".", {0}},
      {"+.E5", {0}},
      {"1.5E 1.5E+ 1.5E-x", {0, 0, 0}},
      {"1.5+3 +-1.5 1.5E5E5", {0, 0, 0}},
      {"1.0E+999 -1.0E+999", {0, 0}},  // beyond the range of a double
      {"1.0E-99999999999999999999", {0}},
      {"0.1 0.30000000000000004", {0.1, 0.30000000000000004}},
      // one ","
      {"1,5", {1.5}},
      {"-2,5E-3 ,75", {-0.0025, 0.75}},
      // one ":" and two with the first ":"
      {"12:34", {Time(12, 34, 0)}},
      {"12:34:56", {Time(12, 34, 56)}},
      {"0:0 23:59 23:59:59 7:5:3", {0, Time(23, 59, 0), Time(23, 59, 59), Time(7, 5, 3)}},
      {"25:00 24:00 23:60 23:59:60 12: :30 12::30", {0, 0, 0, 0, 0, 0, 0}},
      {"12:34.5 12:34,5 -12:30 12:30E1 +:", {0, 0, 0, 0, 0}},
      // two with the first ","; three or more
      {"1,234.5 1,2,3", {0, 0}},
      {"1.234.567,8 12:34:56:78 1.2.3.4", {0, 0, 0}},
  };
  for (const auto& c : cases) ExpectScan(c);
}

TEST(Scanner, DatesFollowTheShortDateOrder) {
  struct TDateCase {
    TDateOrder order;
    TCase c;
  };
  const TDateCase cases[] = {
      {TDateOrder::DayMonthYear, {"04.05.2016", {Date(2016, 5, 4)}}},
      {TDateOrder::DayMonthYear, {"4.5.2016 29.02.2016 31.12.1899", {Date(2016, 5, 4), Date(2016, 2, 29), 1}}},
      {TDateOrder::MonthDayYear, {"05.04.2016", {Date(2016, 5, 4)}}},
      {TDateOrder::YearMonthDay, {"2016.05.04", {Date(2016, 5, 4)}}},
      // two-digit years: 00 ... 49 are 2000 ... 2049, 50 ... 99 are 1950 ... 1999
      {TDateOrder::DayMonthYear,
       {"4.5.16 1.1.49 1.1.50 31.12.99", {Date(2016, 5, 4), Date(2049, 1, 1), Date(1950, 1, 1), Date(1999, 12, 31)}}},
      {TDateOrder::YearMonthDay, {"16.05.04", {Date(2016, 5, 4)}}},
      {TDateOrder::YearMonthDay, {"0016.05.04", {Date(16, 5, 4)}}},  // four digits are taken as written
      // not dates
      {TDateOrder::DayMonthYear, {"31.02.2016 29.02.2015 0.1.2016 1.13.2016 1.1.0000", {0, 0, 0, 0, 0}}},
      {TDateOrder::DayMonthYear, {"04.05:2016 04.05,2016 +04.05.2016 4.5. .4.5 4.5.2016E1", {0, 0, 0, 0, 0, 0}}},
      {TDateOrder::MonthDayYear, {"13.01.2016", {0}}},
  };
  for (const auto& dc : cases) ExpectScan(dc.c, TScanOptions{dc.order});
}

TEST(Scanner, CountsEveryFieldButKeepsFourty) {
  std::string line;
  for (int i = 1; i <= 41; ++i) line += std::to_string(i) + " ";
  TNumericFields f;
  ASSERT_TRUE(ScanNumericFields(line, f));
  EXPECT_EQ(f.Count, 41);
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(f[i], i);
  EXPECT_EQ(f[41], 0.0);
  EXPECT_EQ(f[0], 0.0);

  line.clear();
  for (int i = 0; i < 10000; ++i) line += (i % 2 ? "-1.5E-3;" : "12:30\t");
  ASSERT_TRUE(ScanNumericFields(line, f));
  EXPECT_EQ(f.Count, 10000);
  EXPECT_DOUBLE_EQ(f[1], Time(12, 30, 0));
  EXPECT_DOUBLE_EQ(f[40], -1.5e-3);
}

// Megabyte-sized and binary lines: the scan must finish (in one pass) and stay sane.
TEST(Scanner, HugeAndBinaryLines) {
  const std::size_t mb = 1 << 20;
  TNumericFields f;

  ASSERT_TRUE(ScanNumericFields(std::string(mb, '9'), f));
  EXPECT_EQ(f.Count, 1);
  EXPECT_EQ(f[1], 0.0);  // far beyond the range of a double

  ASSERT_TRUE(ScanNumericFields(std::string(mb, '0') + ".5e1", f));
  EXPECT_EQ(f[1], 5.0);

  ASSERT_TRUE(ScanNumericFields("0." + std::string(mb, '0') + "1E+1048577", f));
  EXPECT_DOUBLE_EQ(f[1], 1.0);

  std::string dots;
  for (std::size_t i = 0; i < mb / 2; ++i) dots += "1.";
  ASSERT_TRUE(ScanNumericFields(dots, f));
  EXPECT_EQ(f.Count, 1);
  EXPECT_EQ(f[1], 0.0);

  std::string blanks(mb, ' ');
  blanks.back() = '3';
  ASSERT_TRUE(ScanNumericFields(blanks, f));
  EXPECT_EQ(f[1], 3.0);

  EXPECT_FALSE(ScanNumericFields(std::string(mb, '\0'), f));
  EXPECT_EQ(f.Count, 0);
  EXPECT_FALSE(ScanNumericFields(std::string(mb, '\xff'), f));
}

// Random lines from an alphabet rich in the special characters must give the plain splitter's field
// count.
TEST(Scanner, RandomLinesAgreeWithAPlainSplitter) {
  const std::string alphabet = std::string("0123456789+-.,:;Ee xX>=\t\r\n\x80\xff") + std::string(1, '\0');
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 200);
  for (int round = 0; round < 5000; ++round) {
    std::string line;
    for (int n = length(rng); n > 0; --n) line += alphabet[pick(rng)];
    TNumericFields f;
    const bool ok = ScanNumericFields(line, f);
    const int expected = test::ReferenceFieldCount(line);
    ASSERT_EQ(f.Count, expected) << "round " << round;
    ASSERT_EQ(ok, expected > 0);
    for (int p = 1; p <= kMaxNumericFields; ++p) ASSERT_TRUE(std::isfinite(f.Values[p]));
  }
}

TEST(Scanner, ReadsRealStatusScreenLines) {
  const std::string text =
      test::ReadFileBytes(test::CapturePath("z3805a_symmetricom_syst-stat_locked-stabilizing.txt"));
  ASSERT_FALSE(text.empty());
  auto lineStartingWith = [&](const std::string& head) {
    const std::size_t at = text.find("\n" + head);
    EXPECT_NE(at, std::string::npos) << head;
    if (at == std::string::npos) return std::string();
    return text.substr(at + 1, text.find('\n', at + 1) - at);  // with its CR LF
  };
  const TCase cases[] = {
      {lineStartingWith("PRN  El  Az  C/N"), {Time(14, 45, 2), 27, 2006}},
      {lineStartingWith(" 18  79"), {18, 79, 2, 32, 5, 25, 50, 1}},
      {lineStartingWith("   Recovery"), {1, -5.4}},  // "1PPS" yields its leading digit
      {lineStartingWith("Tracking: 1"), {1, 9}},
      {lineStartingWith("                    23  53 215"),
       {23, 53, 215, 0}},                         // the latitude has three punctuation characters
      {lineStartingWith("HEALTH MONITOR"), {0}},  // the dot leader is a field of punctuation only
  };
  for (const auto& c : cases) ExpectScan(c);
}

TEST(Scanner, TwoThreadsScanAtOnce) {
  const std::vector<std::string> lines = {"12:34:56 1,5 +3.3E-9", "04.05.2016 10;20 30", "PRN 12 -- 7 4 C/N 44"};
  std::vector<TNumericFields> expected(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) ScanNumericFields(lines[i], expected[i]);
  std::atomic<int> mismatches{0};
  auto worker = [&](std::size_t offset) {
    for (int round = 0; round < 20000; ++round) {
      const std::size_t i = (round + offset) % lines.size();
      TNumericFields f;
      ScanNumericFields(lines[i], f, TScanOptions{});
      if (f.Count != expected[i].Count || f.Values != expected[i].Values) ++mismatches;
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace kavrel::scan
