#include "record/DataFile.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/TempDir.h"
#include "record/StatusLog.h"
#include "support/Captures.h"
#include "support/VirtualClock.h"

namespace kavrel::record {
namespace {

using base::TDateTime;

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime t = 0;
  EXPECT_TRUE(base::TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t));
  return t;
}

constexpr double kSecond = 1.0 / 86400.0;

std::string Line(TDateTime t, double ppsTi, double efc, double hup = 1e-7, int tracked = 8) {
  return FormatDataLine({t, ppsTi, efc, hup, tracked});
}

TEST(DataFile, LineFormatIsExact) {
  const TDataSample sample{base::MjdToDateTime(57512.5), 1.234e-8, -12345, 2.5e-7, 8};
  EXPECT_EQ(FormatDataLine(sample),
            "+5.751250000000000E+04\t+1.234000000000000E-08\t-1.234500000000000E+04\t+2.500000000000000E-07\t"
            "+8.000000000000000E+00");

  // Zero (also negative zero) gets "+"; three-digit exponents stay whole.
  const TDataSample edges{base::MjdToDateTime(0), -0.0, 1e-300, -1.5e200, 0};
  EXPECT_EQ(FormatDataLine(edges),
            "+0.000000000000000E+00\t+0.000000000000000E+00\t+1.000000000000000E-300\t-1.500000000000000E+200\t"
            "+0.000000000000000E+00");

  // Sixteen significant digits: a ten-second step in MJD survives the round trip.
  const TDateTime t = At(2026, 12, 16, 9, 50, 10);
  const std::string line = FormatDataLine({t, 0, 0, 0, 0});
  const double mjd = std::stod(line.substr(0, line.find('\t')));
  EXPECT_NEAR((base::MjdToDateTime(mjd) - t) * 86400.0, 0.0, 1e-5);

  EXPECT_EQ(FormatDataLine({t, std::nan(""), 0, 0, 0}), "");
  EXPECT_EQ(FormatDataLine({t, 0, HUGE_VAL, 0, 0}), "");
}

// The decimal separator of the regional settings must never reach the file.
TEST(DataFile, CommaLocaleStillWritesPoints) {
  test::TTempDir dir;
  const TDataSample sample{At(2016, 5, 4, 13, 5, 10), -4.8e-9, 54.3727, 4.32e-4, 6};
  ASSERT_EQ(WriteDataLine(dir.Path(), sample).Status, TAppendStatus::Ok);
  const std::string plain = test::ReadFileBytes(dir.File("KavrelData2016CW18.Txt"));

  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"};
  const char* active = nullptr;
  for (const char* name : names) {
    if (std::setlocale(LC_ALL, name)) {
      active = name;
      break;
    }
  }
  if (!active) GTEST_SKIP() << "no locale with a decimal comma installed";
  const bool comma = std::localeconv()->decimal_point[0] == ',';
  const std::string line = FormatDataLine(sample);
  const TAppendResult written = WriteDataLine(dir.Path(), sample);
  std::setlocale(LC_ALL, saved.c_str());

  ASSERT_TRUE(comma) << active;
  EXPECT_EQ(written.Status, TAppendStatus::Ok);
  EXPECT_EQ(line + "\r\n", plain);
  EXPECT_EQ(test::ReadFileBytes(dir.File("KavrelData2016CW18.Txt")), plain + plain);
}

TEST(DataFile, WeeklyFilesChangeAtMondayMidnightUtc) {
  struct TCase {
    TDateTime t;
    const char* name;
  } cases[] = {
      {At(2016, 5, 4, 12), "KavrelData2016CW18.Txt"},
      {At(2016, 5, 8, 23, 59, 55), "KavrelData2016CW18.Txt"},  // Sunday, last slot of the week
      {At(2016, 5, 9, 0, 0, 5), "KavrelData2016CW19.Txt"},     // Monday, first slot of the next
      {At(2016, 1, 1), "KavrelData2015CW53.Txt"},
      {At(2019, 12, 30), "KavrelData2020CW01.Txt"},
      {At(2021, 1, 3, 23, 59, 55), "KavrelData2020CW53.Txt"},
      {At(2021, 1, 4), "KavrelData2021CW01.Txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(DataFileName(c.t), c.name);

  test::TTempDir dir;
  ASSERT_EQ(WriteDataLine(dir.Path(), {At(2016, 5, 8, 23, 59, 55), 1e-9, 10, 1e-7, 5}).Status, TAppendStatus::Ok);
  ASSERT_EQ(WriteDataLine(dir.Path(), {At(2016, 5, 9, 0, 0, 5), 2e-9, 11, 1e-7, 6}).Status, TAppendStatus::Ok);
  EXPECT_EQ(test::ReadFileBytes(dir.File("KavrelData2016CW18.Txt")),
            Line(At(2016, 5, 8, 23, 59, 55), 1e-9, 10, 1e-7, 5) + "\r\n");
  EXPECT_EQ(test::ReadFileBytes(dir.File("KavrelData2016CW19.Txt")),
            Line(At(2016, 5, 9, 0, 0, 5), 2e-9, 11, 1e-7, 6) + "\r\n");
}

TEST(DataFile, UnwritableFolderDropsTheLine) {
  test::TTempDir dir;
  dir.Write("plainfile", "x");
  const TDataSample sample{At(2016, 5, 4), 1e-9, 1, 1e-7, 3};
  // Each refusal comes back with the system's reason.
  const TAppendResult missing = WriteDataLine(dir.File("no/such/folder"), sample);
  EXPECT_EQ(missing.Status, TAppendStatus::OpenFailed);
  EXPECT_EQ(missing.Errno, ENOENT);
  const TAppendResult notAFolder = WriteDataLine(dir.File("plainfile"), sample);
  EXPECT_EQ(notAFolder.Status, TAppendStatus::OpenFailed);
  EXPECT_EQ(notAFolder.Errno, ENOTDIR);
  EXPECT_EQ(notAFolder.Message(), "Not a directory");
  EXPECT_EQ(test::ReadFileBytes(dir.File("plainfile")), "x");
  if (::geteuid() != 0) {
    std::filesystem::create_directory(dir.File("ro"));
    std::filesystem::permissions(dir.File("ro"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const TAppendResult readOnly = WriteDataLine(dir.File("ro"), sample);
    EXPECT_EQ(readOnly.Status, TAppendStatus::OpenFailed);
    EXPECT_EQ(readOnly.Errno, EACCES);
  }
  // A value that cannot be written is no line at all.
  TDataSample infinite = sample;
  infinite.PpsTi = std::numeric_limits<double>::infinity();
  const TAppendResult refused = WriteDataLine(dir.Path(), infinite);
  EXPECT_EQ(refused.Status, TAppendStatus::WriteFailed);
  EXPECT_EQ(refused.Errno, EINVAL);
}

TEST(DataFile, FullDiskNeverLeavesABrokenLine) {
  test::TTempDir dir;
  const std::string folder = dir.File("small");
  std::filesystem::create_directory(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";

  const TDateTime start = At(2016, 5, 4, 12);
  int written = 0, failed = 0;
  for (int i = 0; i < 2000; ++i) {
    // Varying lengths so that the disk fills in the middle of some line.
    const TDataSample sample{start + i * 10 * kSecond, -1.5e-9 * i, i % 3 ? 54.37 : -123456.0, 1e-7, i % 13};
    const TAppendResult result = WriteDataLine(folder, sample);
    if (result.Ok()) {
      ++written;
    } else {
      EXPECT_EQ(result.Errno, ENOSPC);
      EXPECT_EQ(result.Message(), "disk full");
      ++failed;
    }
  }
  const std::string content = test::ReadFileBytes(folder + "/KavrelData2016CW18.Txt");
  ::umount2(folder.c_str(), MNT_DETACH);

  EXPECT_GT(failed, 0);
  ASSERT_GT(written, 0);
  // Every line whole: the file is exactly `written` lines of the fixed length, each ending in CR LF.
  const std::size_t lineBytes = Line(start, 0, 0).size() + 2;
  ASSERT_EQ(content.size(), written * lineBytes);
  for (std::size_t pos = 0; pos < content.size(); pos += lineBytes) {
    ASSERT_EQ(content.compare(pos + lineBytes - 2, 2, "\r\n"), 0) << "at byte " << pos;
    ASSERT_EQ(content.find('\n', pos), pos + lineBytes - 1) << "at byte " << pos;
  }
}

// ---- Reading back -------------------------------------------------------------------------------

struct TLoaded {
  base::TLineSeries first, second;
  TLoadStats stats;
};

TLoaded Load(const std::string& folder, TDateTime now, int spanMinutes = 1440, TDataColumns columns = {}) {
  test::TVirtualClock clock(now);
  TLoadOptions options;
  options.Folder = folder;
  options.SpanMinutes = spanMinutes;
  options.Columns = columns;
  options.Clock = &clock;
  TLoaded out;
  out.stats = LoadDataFiles(options, out.first, out.second);
  return out;
}

struct TPoint {
  double secondsBeforeNow;
  double y;
  bool isNull;
  bool operator==(const TPoint&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TPoint& p) {
  return os << "{" << p.secondsBeforeNow << ", " << p.y << (p.isNull ? ", null}" : "}");
}

std::vector<TPoint> Points(const base::TLineSeries& series, TDateTime now) {
  std::vector<TPoint> out;
  for (const auto& p : series) out.push_back({std::round((now - p.x) * 86400.0), p.y, p.isNull});
  return out;
}

TEST(DataFileLoad, ThresholdGapsAndClosingNullPoint) {
  test::TTempDir dir;
  const TDateTime now = At(2016, 5, 4, 12);  // Wednesday
  std::string text;
  const double ages[] = {86400 + 10, 86400, 86400 - 10, 1000, 990, 975, 960, 930, 20, 10};
  for (double age : ages) text += Line(now - age * kSecond, age, -age) + "\r\n";
  dir.Write("KavrelData2016CW18.Txt", text);

  const TLoaded l = Load(dir.Path(), now);
  // Lines older than the span and the one exactly at its start are skipped; the first kept line,
  // and every line more than 15 s after the previous one, is a null point; exactly 15 s is not.
  const std::vector<TPoint> expected = {
      {86390, 86390, true}, {1000, 1000, true}, {990, 990, false}, {975, 975, false}, {960, 960, false},
      {930, 930, true},     {20, 20, true},     {10, 10, false},   {10, 10, true},
  };
  EXPECT_EQ(Points(l.first, now), expected);
  ASSERT_EQ(l.second.Count(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l.second[i].y, -expected[i].y);
  EXPECT_EQ(l.stats.FilesRead, 1);
}

// A time field far ahead of the clock is a corrupted line: its point would never be trimmed and
// would stretch the time axis for good. A clock set back a little still shows its recent lines.
TEST(DataFileLoad, LinesFromTheFarFutureAreSkipped) {
  test::TTempDir dir;
  const TDateTime now = At(2016, 5, 4, 12);
  dir.Write("KavrelData2016CW18.Txt", Line(now - 10 * kSecond, 1, 1) + "\r\n" + Line(now + 3600 * kSecond, 2, 2) +
                                          "\r\n" + Line(now + 2.0, 3, 3) + "\r\n" + Line(now + 40000.0, 4, 4) + "\r\n");
  const TLoaded l = Load(dir.Path(), now);
  const std::vector<TPoint> expected = {{10, 1, true}, {-3600, 2, true}, {-3600, 2, true}};
  EXPECT_EQ(Points(l.first, now), expected);
}

TEST(DataFileLoad, LegacyFileFirstWithItsOwnGapMemory) {
  test::TTempDir dir;
  const TDateTime now = At(2016, 5, 4, 12);
  dir.Write(kLegacyDataFileName, Line(now - 100 * kSecond, 1, 1) + "\r\n" + Line(now - 90 * kSecond, 2, 2) + "\r\n");
  // The weekly file continues 10 s later, but its first line is still a null point: the weekly
  // loader starts its own gap memory at 0.
  dir.Write("KavrelData2016CW18.Txt",
            Line(now - 80 * kSecond, 3, 3) + "\r\n" + Line(now - 70 * kSecond, 4, 4) + "\r\n");
  const TLoaded l = Load(dir.Path(), now);
  const std::vector<TPoint> expected = {{100, 1, true}, {90, 2, false}, {90, 2, true},
                                        {80, 3, true},  {70, 4, false}, {70, 4, true}};
  EXPECT_EQ(Points(l.first, now), expected);
  EXPECT_EQ(l.stats.FilesRead, 2);
}

TEST(DataFileLoad, WeeksAcrossFilesShareTheGapMemory) {
  test::TTempDir dir;
  const TDateTime monday = At(2016, 5, 9);
  const TDateTime now = monday + 60 * kSecond;
  dir.Write("KavrelData2016CW18.Txt", Line(monday - 10 * kSecond, 1, 1) + "\r\n");
  dir.Write("KavrelData2016CW19.Txt", Line(monday, 2, 2) + "\r\n" + Line(monday + 10 * kSecond, 3, 3) + "\r\n");
  const TLoaded l = Load(dir.Path(), now);
  const std::vector<TPoint> expected = {{70, 1, true}, {70, 1, true}, {60, 2, false}, {50, 3, false}, {50, 3, true}};
  EXPECT_EQ(Points(l.first, now), expected);
}

TEST(DataFileLoad, WhichWeekFilesAreTried) {
  test::TTempDir dir;
  // Files for the week before and two weeks after the week of 2016-05-10.
  dir.Write("KavrelData2016CW18.Txt", Line(At(2016, 5, 8, 12), 18, 18) + "\r\n");
  dir.Write("KavrelData2016CW21.Txt", "");
  dir.Write("KavrelData2016CW22.Txt", "");
  // Tuesday 10:00, one day: this week and the next two; the week before is not read.
  const TLoaded tuesday = Load(dir.Path(), At(2016, 5, 10, 10));
  EXPECT_EQ(tuesday.stats.FilesRead, 1);
  EXPECT_TRUE(tuesday.first.Empty());
  // Monday 10:00, one day: the span starts on Sunday, so last week, this week and the next.
  const TLoaded monday = Load(dir.Path(), At(2016, 5, 9, 10));
  EXPECT_EQ(monday.stats.FilesRead, 1);
  EXPECT_EQ(Points(monday.first, At(2016, 5, 9, 10)), (std::vector<TPoint>{{79200, 18, true}, {79200, 18, true}}));
  // A week's span reaches back to the week before and up to two weeks ahead (CW21 but not CW22).
  const TLoaded week = Load(dir.Path(), At(2016, 5, 10, 10), 7 * 1440);
  EXPECT_EQ(week.stats.FilesRead, 2);
}

TEST(DataFileLoad, OtherColumnsForTheHoldoverChart) {
  test::TTempDir dir;
  const TDateTime now = At(2016, 5, 4, 12);
  dir.Write("KavrelData2016CW18.Txt", Line(now - 20 * kSecond, 1e-9, 54, 2.5e-7, 9) + "\r\n" +
                                          Line(now - 10 * kSecond, 2e-9, 55, 3.5e-7, 10) + "\r\n");
  const TLoaded l = Load(dir.Path(), now, 1440, {TDataColumn::Hup, TDataColumn::TrackedCount});
  ASSERT_EQ(l.first.Count(), 3u);
  EXPECT_DOUBLE_EQ(l.first[0].y, 2.5e-7);
  EXPECT_DOUBLE_EQ(l.first[1].y, 3.5e-7);
  EXPECT_EQ(l.second[1].y, 10);
}

TEST(DataFileLoad, BadLinesAreSkippedOrReadAsZero) {
  test::TTempDir dir;
  const TDateTime now = At(2016, 5, 4, 12);
  const double mjd = base::DateTimeToMjd(now - 50 * kSecond);
  char mjdText[32];
  std::snprintf(mjdText, sizeof mjdText, "%.10f", mjd);
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919 + 13) % 256);
  const std::string text =
      std::string("no numbers here\r\n") + "\r\n" + mjdText + "\r\n" +                 // time only: Y = 0
      Line(now - 40 * kSecond, 4e-9, 40) + "\n" +                                      // LF only
      "NaN\tInf\t-Inf\r\n" + mjdText + "\tNaN\tInf\r\n" + "+5.75E+04 +1.0E-9 7\r\n" +  // no TABs, old time: skipped
      junk + "\r\n" + std::string(3, '\0') + "\r\n" + Line(now - 30 * kSecond, 3e-9, 30) + "\r\n" +
      "1.0E999\t1.0E999\t1.0E999\r\n" + "+5.7512500000";  // a broken last line without line end, far in the past
  dir.Write("KavrelData2016CW18.Txt", text);
  const TLoaded l = Load(dir.Path(), now);
  ASSERT_GE(l.first.Count(), 4u);
  for (const auto& p : l.first) EXPECT_TRUE(std::isfinite(p.y) && std::isfinite(p.x));
  for (const auto& p : l.second) EXPECT_TRUE(std::isfinite(p.y) && std::isfinite(p.x));
  // Every point lies within the span and not after the present.
  for (const auto& p : l.first) {
    EXPECT_GT(p.x, now - 1.0);
    EXPECT_LE(p.x, now + 1.0);
  }
  EXPECT_EQ(l.first[0].x, base::MjdToDateTime(mjd));
  EXPECT_EQ(l.first[0].y, 0);
  EXPECT_TRUE(l.first[0].isNull);
  // The line before it that counted repeated the 50 s time, so the 30 s line follows a 20 s gap.
  const std::vector<TPoint> tail = {{30, 3e-9, true}, {30, 3e-9, true}};
  const std::vector<TPoint> all = Points(l.first, now);
  EXPECT_EQ(std::vector<TPoint>(all.end() - 2, all.end()), tail);
}

TEST(DataFileLoad, HugeLinesAndJunkFilesEndInTime) {
  test::TTempDir dir;
  const TDateTime now = At(2016, 5, 4, 12);
  // 8 MB without a single line end, then one good line (the 500 MB case is in the benchmark).
  std::string big(8u << 20, '7');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = ' ';
  dir.Write("KavrelData2016CW18.Txt", big + "\n" + Line(now - 10 * kSecond, 1, 2) + "\r\n");
  const TLoaded l = Load(dir.Path(), now);
  EXPECT_EQ(l.stats.LinesRead, 2);
  ASSERT_EQ(l.first.Count(), 2u);
  EXPECT_EQ(l.first[0].y, 1);
}

// Something that is not a file in a data file's or a log's place (an endless device, a pipe with
// no writer) is passed over instead of being read for ever or waited on.
TEST(DataFileLoad, OnlyRegularFilesAreRead) {
  test::TTempDir dir;
  const TDateTime now = At(2016, 5, 4, 12);
  const std::string week = dir.File("KavrelData2016CW18.Txt");
  struct TCase {
    const char* what;
    void (*make)(const std::string& path);
  };
  const TCase cases[] = {
      {"endless device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
      {"pipe without a writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove(week);
    c.make(week);
    const TLoaded l = Load(dir.Path(), now);
    EXPECT_EQ(l.stats.LinesRead, 0) << c.what;
    EXPECT_EQ(l.stats.FilesRead, 0) << c.what;
    EXPECT_EQ(ForEachLine(week, [](const std::string&) {}), TReadStatus::OpenFailed) << c.what;
    EXPECT_TRUE(ReadLogLines(week).empty()) << c.what;
  }
}

TEST(DataFileLoad, ProgressEveryThousandLines) {
  test::TTempDir dir;
  const TDateTime now = At(2016, 5, 4, 12);
  std::string text;
  for (int i = 2500; i > 0; --i) text += Line(now - i * 10 * kSecond, i, i) + "\r\n";
  dir.Write("KavrelData2016CW18.Txt", text);
  test::TVirtualClock clock(now);
  int calls = 0;
  TLoadOptions options;
  options.Folder = dir.Path();
  options.Clock = &clock;
  options.Progress = [&] { ++calls; };
  base::TLineSeries a, b;
  const TLoadStats stats = LoadDataFiles(options, a, b);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(stats.LinesRead, 2500);
  EXPECT_EQ(a.Count(), 2501u);
}

TEST(DataFileLoad, NothingThereGivesEmptySeries) {
  test::TTempDir dir;
  const TLoaded l = Load(dir.Path(), At(2016, 5, 4, 12));
  EXPECT_TRUE(l.first.Empty());
  EXPECT_TRUE(l.second.Empty());
  EXPECT_EQ(l.stats.FilesRead, 0);
  const TLoaded missing = Load(dir.File("gone"), At(2016, 5, 4, 12));
  EXPECT_TRUE(missing.first.Empty());
}

TEST(DataFileLoad, WhatWasWrittenReadsBack) {
  test::TTempDir dir;
  const TDateTime now = At(2016, 5, 9, 0, 1);
  for (int i = 30; i >= 1; --i) {
    if (i == 12) continue;  // a missed cycle: 20 s hole
    ASSERT_EQ(WriteDataLine(dir.Path(), {now - i * 10 * kSecond, i * 1e-9, 1000.5 + i, 1e-7 * i, i % 12}).Status,
              TAppendStatus::Ok);
  }
  const TLoaded l = Load(dir.Path(), now);
  // Two weekly files (the week changed at midnight): each ends with a null point.
  EXPECT_EQ(l.stats.FilesRead, 2);
  ASSERT_EQ(l.first.Count(), 29u + 2u);
  int nulls = 0;
  for (const auto& p : l.first) nulls += p.isNull;
  EXPECT_EQ(nulls, 1 + 1 + 2);  // first line, the hole, two closing points
  EXPECT_DOUBLE_EQ(l.second[0].y, 1030.5);
}

}  // namespace
}  // namespace kavrel::record
