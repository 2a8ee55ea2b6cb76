// The data reader's two ways through a line: the direct one for the layout this program writes and
// the numeric field scanner for everything else. Wherever the direct one takes a line it must give
// the scanner's values bit for bit; every other line must read exactly as the scanner reads it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "core/TempDir.h"
#include "record/DataFile.h"
#include "support/VirtualClock.h"

namespace kavrel::record {
namespace {

// The line as the writer joins it, with the line end the file gets (the reader strips the LF).
std::string WrittenLine(const double (&fields)[6]) {
  std::string line;
  for (int i = 1; i <= 5; ++i) {
    if (i > 1) line += '\t';
    line += base::FormatDataField(fields[i]);
  }
  return line + "\r";
}

// Equal bit for bit (0 and -0 apart), so that "the same values" means the same doubles.
::testing::AssertionResult SameLine(bool okA, const TDataLine& a, bool okB, const TDataLine& b) {
  if (okA != okB) return ::testing::AssertionFailure() << "taken " << okA << " against " << okB;
  if (!okA) return ::testing::AssertionSuccess();
  if (std::bit_cast<std::uint64_t>(a.Time) != std::bit_cast<std::uint64_t>(b.Time) ||
      std::bit_cast<std::uint64_t>(a.Mjd) != std::bit_cast<std::uint64_t>(b.Mjd))
    return ::testing::AssertionFailure() << "time " << a.Time << " against " << b.Time;
  for (int i = 1; i <= 5; ++i)
    if (std::bit_cast<std::uint64_t>(a.Fields[i]) != std::bit_cast<std::uint64_t>(b.Fields[i]))
      return ::testing::AssertionFailure() << "field " << i << ": " << a.Fields[i] << " against " << b.Fields[i];
  return ::testing::AssertionSuccess();
}

// Random values of every kind a field may hold: any finite double (raw bits), values of the sizes
// the units report, whole numbers, and values one step beside a sixteen-digit decimal (where a
// conversion that rounds twice goes wrong).
double RandomValue(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> kind(0, 4);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  switch (kind(rng)) {
    case 0: {
      double v;
      do v = std::bit_cast<double>(rng());
      while (!std::isfinite(v));
      return v;
    }
    case 1:
      return unit(rng) * std::pow(10.0, std::uniform_int_distribution<int>(-15, 7)(rng));
    case 2:
      return double(std::uniform_int_distribution<long>(-100000000, 100000000)(rng));
    case 3: {
      const double v = std::stod(base::FormatDataField(unit(rng) * std::pow(10.0, (rng() % 40) - 20.0)));
      return std::nextafter(v, rng() % 2 ? HUGE_VAL : -HUGE_VAL);
    }
    default:
      return unit(rng) * std::pow(10.0, std::uniform_int_distribution<int>(-320, 308)(rng));
  }
}

TEST(DataLine, WrittenLinesTakeTheDirectWayWithTheScannersValues) {
  std::mt19937_64 rng(20261217);
  // Field 1 anywhere in the years the reader takes (1 to 9999: Modified Julian Dates -678575 ... 2973483).
  std::uniform_real_distribution<double> mjd(-678000.0, 2973000.0);
  long direct = 0, ordinary = 0;
  for (int n = 0; n < 200000; ++n) {
    double fields[6] = {0, mjd(rng), RandomValue(rng), RandomValue(rng), RandomValue(rng), RandomValue(rng)};
    if (n % 3 == 0) fields[5] = double(rng() % 13);  // the satellite count as the writer has it
    const std::string line = WrittenLine(fields);
    TDataLine fast, scanned, read;
    const bool tookFast = ParseWrittenDataLine(line, fast);
    const bool tookScanned = ParseScannedDataLine(line, scanned);
    ASSERT_TRUE(tookScanned) << line;
    if (tookFast) {
      ++direct;
      ASSERT_TRUE(SameLine(true, fast, true, scanned)) << line;
    }
    ASSERT_TRUE(SameLine(ParseDataLine(line, read), read, true, scanned)) << line;
    // Every line of values well inside a double's range goes the direct way; only values whose
    // sixteen digits may leave the range (rounded past the largest double, or below the smallest)
    // may not.
    bool inside = true;
    for (int i = 1; i <= 5; ++i)
      inside = inside && (fields[i] == 0 || std::fabs(std::log10(std::fabs(fields[i]))) < 300);
    if (inside) {
      ++ordinary;
      ASSERT_TRUE(tookFast) << line;
    }
  }
  EXPECT_GT(ordinary, 100000);
  EXPECT_GE(direct, ordinary);
}

TEST(DataLine, WhatTheWriterWritesReadsBackExactly) {
  // What units report: PPS TI of a few ns, EFC in DAC steps or volts, HUP, the satellite count.
  std::mt19937_64 rng(7);
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (int n = 0; n < 50000; ++n) {
    const double efc = n % 2 ? std::round(32768 + 3000 * gauss(rng)) : 2.5 + 0.01 * gauss(rng);
    const TDataSample sample{42494.5 + double(n) / 8640.0, -5e-9 + 2e-9 * gauss(rng), efc,
                             n % 5 ? std::fabs(1e-6 * gauss(rng)) : kHupNoPrediction, int(rng() % 13)};
    const std::string line = FormatDataLine(sample) + "\r";
    TDataLine fast, scanned;
    ASSERT_TRUE(ParseWrittenDataLine(line, fast)) << line;
    ASSERT_TRUE(ParseScannedDataLine(line, scanned));
    ASSERT_TRUE(SameLine(true, fast, true, scanned)) << line;
    EXPECT_NEAR(fast.Fields[2], sample.PpsTi, 1e-15 * std::fabs(sample.PpsTi)) << line;
    TDataLine read;
    ASSERT_TRUE(SameLine(ParseDataLine(line, read), read, true, scanned)) << line;
    EXPECT_EQ(read.Fields[5], sample.TrackedCount);
  }
}

// Each named column reads back the value of the sample it is named after, in the written layout and
// in a line that only the scanner takes (blanks for TABs, no sign, no CR): a wrong number behind a
// name would put the EFC into the PPS TI chart or the HUP into the satellite count.
TEST(DataLine, NamedColumnsReadWhatTheirNamesSay) {
  const TDataSample sample{base::MjdToDateTime(57512.25), 1.5e-8, -1234.5, 2.5e-7, 9};
  struct TCase {
    TDataColumn column;
    double expected;
  };
  const TCase cases[] = {{TDataColumn::Time, 57512.25},
                         {TDataColumn::PpsTi, sample.PpsTi},
                         {TDataColumn::Efc, sample.Efc},
                         {TDataColumn::Hup, sample.Hup},
                         {TDataColumn::TrackedCount, double(sample.TrackedCount)}};
  const std::string lines[] = {FormatDataLine(sample) + "\r", "57512.25 1.5e-8 -1234.5 2.5e-7 9"};
  for (const std::string& line : lines) {
    TDataLine read;
    ASSERT_TRUE(ParseDataLine(line, read)) << line;
    for (const TCase& c : cases)
      EXPECT_NEAR(read[c.column], c.expected, 1e-12 * std::fabs(c.expected))
          << "column " << static_cast<int>(c.column) << " of " << line;
  }
}

// Every line that is not in the written layout is the scanner's: the direct way refuses it and the
// reader's values are the scanner's.
TEST(DataLine, OtherLinesAreTheScanners) {
  const std::string good =
      "+5.751250000000000E+04\t+1.234000000000000E-08\t-1.234500000000000E+04\t"
      "+2.500000000000000E-07\t+8.000000000000000E+00";
  struct TCase {
    const char* what;
    std::string line;
  };
  std::string huge = good + "\t";
  while (huge.size() < 70000) huge += "+1.000000000000000E+00\t";
  const std::vector<TCase> cases = {
      {"LF only (no CR)", good},
      {"a missing field", good.substr(0, good.rfind('\t')) + "\r"},
      {"an extra field", good + "\t+1.000000000000000E+00\r"},
      {"blank before the CR", good + " \r"},
      {"two CRs", good + "\r\r"},
      {"two TABs",
       "+5.751250000000000E+04\t\t+1.234000000000000E-08\t-1.234500000000000E+04\t"
       "+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"blanks for TABs",
       "+5.751250000000000E+04 +1.234000000000000E-08 -1.234500000000000E+04 "
       "+2.500000000000000E-07 +8.000000000000000E+00\r"},
      {"no sign",
       "5.751250000000000E+04\t+1.234000000000000E-08\t-1.234500000000000E+04\t"
       "+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"fewer digits", "+5.75125E+04\t+1.234E-08\t-1.2345E+04\t+2.5E-07\t+8.0E+00\r"},
      {"more digits",
       "+5.7512500000000000E+04\t+1.234000000000000E-08\t-1.234500000000000E+04\t"
       "+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"small e",
       "+5.751250000000000e+04\t+1.234000000000000E-08\t-1.234500000000000E+04\t"
       "+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"decimal comma",
       "+5,751250000000000E+04\t+1,234000000000000E-08\t-1,234500000000000E+04\t"
       "+2,500000000000000E-07\t+8,000000000000000E+00\r"},
      {"four exponent digits",
       "+5.751250000000000E+0004\t+1.234000000000000E-08\t-1.234500000000000E+04\t"
       "+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"exponent without sign",
       "+5.751250000000000E04\t+1.234000000000000E-08\t-1.234500000000000E+04\t"
       "+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"out of a double's range",
       "+5.751250000000000E+04\t+1.000000000000000E+999\t-1.234500000000000E-999\t"
       "+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"plain numbers", "57512.5\t1.234E-08\t-12345\t2.5E-07\t8\r"},
      {"a time of day", "57512.5\t12:34:56\t1\t2\t3\r"},
      {"NaN and Inf", "+5.751250000000000E+04\tNaN\tInf\t-Inf\t+8.000000000000000E+00\r"},
      {"garbage", "\x01\x7f junk 12 NaN Inf -Inf 1.0E999 ,,,:::...\r"},
      {"a letter in a field",
       "+5.751250000000000E+04\t+1.2340000000x0000E-08\t-1.234500000000000E+04\t"
       "+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"a character below 0 among the digits",
       "+5.75/250000000000E+04\t+1.234000000000000E-08\t"
       "-1.234500000000000E+04\t+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"a character above 9 among the digits",
       "+5.751250000000000E+04\t+1.234000000000:00E-08\t"
       "-1.234500000000000E+04\t+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"a byte over 127 among the digits",
       "+5.751250000000000E+04\t+1.23400000"
       "\xb9"
       "0000000E-08\t"
       "-1.234500000000000E+04\t+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"field 1 no date-time",
       "+9.000000000000000E+09\t+1.234000000000000E-08\t-1.234500000000000E+04\t"
       "+2.500000000000000E-07\t+8.000000000000000E+00\r"},
      {"a cut last line", good.substr(0, 50)},
      {"a cut field", good.substr(0, good.size() - 3) + "\r"},
      {"empty", ""},
      {"CR alone", "\r"},
      {"a NUL inside", good.substr(0, 30) + std::string(1, '\0') + good.substr(31) + "\r"},
      {"a line at the cap", huge.substr(0, kMaxDataLineBytes)},
  };
  for (const TCase& c : cases) {
    TDataLine fast, scanned, read;
    EXPECT_FALSE(ParseWrittenDataLine(c.line, fast)) << c.what;
    const bool tookScanned = ParseScannedDataLine(c.line, scanned);
    EXPECT_TRUE(SameLine(ParseDataLine(c.line, read), read, tookScanned, scanned)) << c.what;
  }
  // Past the cap a line is no sample, however it begins.
  TDataLine read;
  EXPECT_FALSE(ParseDataLine(huge, read));
  EXPECT_TRUE(ParseDataLine(good + "\r", read));
  EXPECT_EQ(read.Fields[2], 1.234e-8);
}

TEST(DataLine, CutLinesAreCountedInWords) {
  EXPECT_EQ(DescribeCutLines(0), "");
  EXPECT_EQ(DescribeCutLines(1), "1 line over 64 KiB cut");
  EXPECT_EQ(DescribeCutLines(3), "3 lines over 64 KiB cut");
}

// A real file: lines that straddle the reader's 1 MiB buffer, lines over the cap (one holding a
// sample at its start, one across the buffer's end, one last without a line end), each line as
// the scanner reads it and each cut line counted and taken as no sample.
TEST(DataLine, FileReadLineByLineAcrossTheBufferWithCutLines) {
  test::TTempDir dir;
  const std::string path = dir.File("KavrelData2016CW18.Txt");
  std::vector<std::string> lines;
  std::string text;
  long cuts = 0;
  auto add = [&](const std::string& line, const char* end) {
    lines.push_back(line + (end[0] == '\r' ? "\r" : ""));
    text += line + end;
  };
  for (int i = 0; i < 30000; ++i) {
    const double t = 42494.0 + i / 8640.0;
    const std::string line = FormatDataLine({t, 1e-9 * (i % 101 - 50), 1000.0 + i, 1e-7, i % 12});
    if (i == 5000 || i == 9400) {
      // A sample followed by 70 kB more on the same line; the second lies across the 1 MiB mark.
      add(line + "\t" + std::string(70000, '7'), "\r\n");
      ++cuts;
    } else if (i % 997 == 0) {
      add(line, "\n");  // LF only
    } else {
      add(line, "\r\n");
    }
  }
  add(std::string(100000, 'x'), "");  // a last line over the cap without its line end
  ++cuts;
  test::WriteFileBytes(path, text);
  ASSERT_GT(text.size(), std::size_t(3) << 20);

  std::size_t n = 0;
  TDataReadCounts counts;
  long samples = 0;
  const TReadStatus status = ForEachDataLine(
      path,
      [&](std::string_view line, const TDataLine* sample) {
        ASSERT_LT(n, lines.size());
        const std::string& expected = lines[n++];
        if (expected.size() > kMaxDataLineBytes) {
          EXPECT_EQ(line, std::string_view(expected).substr(0, kMaxDataLineBytes)) << n;
          EXPECT_EQ(sample, nullptr) << n;
          return;
        }
        EXPECT_EQ(line, expected) << n;
        TDataLine scanned;
        ASSERT_TRUE(ParseScannedDataLine(expected, scanned)) << n;
        ASSERT_NE(sample, nullptr) << n;
        EXPECT_TRUE(SameLine(true, *sample, true, scanned)) << n;
        ++samples;
      },
      &counts);
  EXPECT_EQ(status, TReadStatus::Ok);
  EXPECT_EQ(n, lines.size());
  EXPECT_EQ(counts.Lines, long(lines.size()));
  EXPECT_EQ(counts.CutLines, cuts);
  EXPECT_EQ(samples, long(lines.size()) - cuts);

  // The loaders count the cut lines and leave them out of the charts.
  test::TVirtualClock clock(42494.0 + 30000 / 8640.0);
  TLoadOptions options;
  options.Folder = dir.Path();
  options.SpanMinutes = 7 * 1440;
  options.Clock = &clock;
  base::TLineSeries first, second;
  const TLoadStats stats = LoadDataFiles(options, first, second);
  EXPECT_EQ(stats.LinesRead, long(lines.size()));
  EXPECT_EQ(stats.LinesCut, cuts);
  for (const auto& p : second) EXPECT_NE(p.y, 6000.0) << "the sample at the start of a cut line was taken";
}

}  // namespace
}  // namespace kavrel::record
