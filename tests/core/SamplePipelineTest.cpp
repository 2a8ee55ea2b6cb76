/*
 * Tests how TSamplePipeline::HandleStatus turns one status screen and one set of monitor values
 * into points on four time series and a line in the week's data file. A fixture pairs a pipeline
 * with a temporary data folder and collects every trace text. Each test drives it with samples at
 * set offsets from kStart and checks the gap flags, trimming to the span, hook order, error
 * handling and the data file. The last test reloads that file into a fresh pipeline and compares
 * the result point by point.
 */
#include "core/SamplePipeline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/TempDir.h"
#include "support/Captures.h"

namespace kavrel::core {
namespace {

using base::TDateTime;

// TDateTime counts days, so one second is 1/86400 of a day and offsets are written as seconds
// times kSecond.
constexpr double kSecond = 1.0 / 86400.0;
const TDateTime kStart = 42494.5;  // 2016-05-04 12:00 UTC, a Wednesday

// Every quantity is flagged valid here, so a test can clear a single flag to see that quantity
// alone skipped.
TMonitorValues AllValid(double ppsTi = 1e-9, double efc = 100, double hup = 1e-7, int tracked = 3) {
  TMonitorValues v;
  v.PpsTi = ppsTi;
  v.PpsTiValid = true;
  v.Efc = efc;
  v.EfcValid = true;
  v.Hup = hup;
  v.HupValid = true;
  v.TrackedCount = tracked;
  v.TrackedValid = true;
  return v;
}

// Seven lines with the PRN header on the third; the three table rows match "Tracking: 3", which
// the hook test expects as "screen 7" and "sats 3".
const std::vector<std::string> kScreen = {"Receiver Status",
                                          "Tracking: 3",
                                          "PRN  El  Az  C/N",
                                          "  2  33 108   47",
                                          "  4  46 316   45",
                                          "  9  12  30   38",
                                          ""};

// Points the pipeline at its own temporary folder, so each test starts with no data file.
struct TFixture {
  test::TTempDir dir;
  TSamplePipeline pipeline;
  std::vector<std::string> trace;
  TFixture() { pipeline.DataFolder = dir.Path(); }
  // Every call passes the same screen; the trace callback keeps only the text and ignores the
  // flag.
  TSampleResult Sample(TDateTime t, const TMonitorValues& v, const TStatusHooks& hooks = {}) {
    return pipeline.HandleStatus(kScreen, t, v, hooks,
                                 [this](const std::string& text, bool) { trace.push_back(text); });
  }
  // The week file for kStart; it reads as "" while no line has been written.
  std::string DataFile() const { return test::ReadFileBytes(dir.File("KavrelData2016CW18.Txt")); }
};

// One gap flag per point, in order, so a whole series' gap pattern compares in a single check.
std::vector<bool> Nulls(const base::TLineSeries& s) {
  std::vector<bool> out;
  for (const auto& p : s) out.push_back(p.isNull);
  return out;
}

TEST(HandleStatus, GapRuleAcrossSamples) {
  TFixture f;
  // The first sample after start always follows a gap; 10 s and exactly 15 s later are ordinary;
  // 20 s later breaks the line again.
  const double offsets[] = {0, 10, 25, 45, 55};
  // Intervals of 10, 15, 20 and 10 s give gaps at index 0 and 3: a 15 s step continues the line, a
  // 20 s step breaks it.
  for (double s : offsets) f.Sample(kStart + s * kSecond, AllValid());
  const std::vector<bool> expected = {true, false, false, true, false};
  EXPECT_EQ(Nulls(f.pipeline.Series.PpsTi), expected);
  EXPECT_EQ(Nulls(f.pipeline.Series.Efc), expected);
  EXPECT_EQ(Nulls(f.pipeline.Series.Hud), expected);
  EXPECT_EQ(Nulls(f.pipeline.Series.Sats), expected);
  EXPECT_EQ(f.pipeline.Series.Sats.Last().y, 3);
  EXPECT_EQ(f.pipeline.LastSampleTime, kStart + 55 * kSecond);
}

TEST(HandleStatus, OnlyValidQuantitiesAddPointsAndOnlyCompleteSamplesAreWritten) {
  TFixture f;
  TMonitorValues v = AllValid(2e-9, 54.5, 4e-7, 7);
  v.TrackedValid = false;
  // The tracked count is missing, so three series get a point, Sats gets none, and no data line is
  // written.
  TSampleResult r = f.Sample(kStart, v);
  EXPECT_TRUE(r.Completed);
  EXPECT_FALSE(r.DataLineWritten);
  EXPECT_EQ(f.pipeline.Series.PpsTi.Count(), 1u);
  EXPECT_EQ(f.pipeline.Series.Efc.Count(), 1u);
  EXPECT_EQ(f.pipeline.Series.Hud.Count(), 1u);
  EXPECT_EQ(f.pipeline.Series.Sats.Count(), 0u);
  EXPECT_EQ(f.DataFile(), "");

  v.TrackedValid = true;
  v.HupValid = false;
  f.Sample(kStart + 10 * kSecond, v);
  EXPECT_EQ(f.pipeline.Series.Hud.Count(), 1u);
  EXPECT_EQ(f.pipeline.Series.Sats.Count(), 1u);
  // LastSampleTime moved on although a quantity was missing, so this is no gap.
  EXPECT_FALSE(f.pipeline.Series.Sats.Last().isNull);
  EXPECT_EQ(f.DataFile(), "");

  v.HupValid = true;
  r = f.Sample(kStart + 20 * kSecond, v);
  EXPECT_TRUE(r.DataLineWritten);
  // Only the third sample has all four quantities valid, so the file holds exactly its line, ended
  // with CRLF.
  EXPECT_EQ(f.DataFile(), record::FormatDataLine({kStart + 20 * kSecond, 2e-9, 54.5, 4e-7, 7}) + "\r\n");
}

TEST(HandleStatus, TrimsEverySeriesToTheSpan) {
  TFixture f;
  f.pipeline.Span = [] { return 60; };
  // Samples 0 to 399 fall at 0 to 3990 s and the last at 4005 s; a 60-minute span cuts at 405 s,
  // so samples 41 (410 s) to 399 remain, 359 of them, plus the last: 360.
  for (int i = 0; i < 400; ++i) f.Sample(kStart + i * 10 * kSecond, AllValid(i, i, 1e-7, i % 12));
  f.Sample(kStart + 4005 * kSecond, AllValid(400, 400, 1e-7, 1));
  // The hour before the last sample starts at 405 s: samples 41 to 399 and the last one stay.
  for (const auto* s :
       {&f.pipeline.Series.PpsTi, &f.pipeline.Series.Efc, &f.pipeline.Series.Hud, &f.pipeline.Series.Sats}) {
    EXPECT_EQ(s->Count(), 360u);
    // 60/1440 is the span in days; 1e-9 absorbs rounding in the time arithmetic.
    EXPECT_GE(s->First().x, f.pipeline.LastSampleTime - 60.0 / 1440.0 - 1e-9);
  }
  EXPECT_EQ(f.pipeline.Series.PpsTi.First().y, 41);

  // A point more than the span older than the next sample goes at that sample.
  TFixture g;
  g.Sample(kStart, AllValid());
  // One day and 10 s later the first point is more than the default span old and is dropped,
  // leaving only the new point.
  g.Sample(kStart + 1.0 + 10 * kSecond, AllValid());
  EXPECT_EQ(g.pipeline.Series.PpsTi.Count(), 1u);
  EXPECT_TRUE(g.pipeline.Series.PpsTi.First().isNull);  // and it follows a day-long gap
}

TEST(HandleStatus, SatelliteTableAndHooksInOrder) {
  TFixture f;
  std::vector<std::string> calls;
  TStatusHooks hooks;
  hooks.ShowStatusScreen = [&](const std::vector<std::string>& lines) {
    calls.push_back("screen " + std::to_string(lines.size()));
  };
  hooks.ShowSatellites = [&](const sky::TTrackedSatTable& table) {
    calls.push_back("sats " + std::to_string(table.TrackedSatCount));
  };
  f.Sample(kStart, AllValid(), hooks);
  EXPECT_EQ(calls, (std::vector<std::string>{"screen 7", "sats 3"}));
  // The third table row "  9  12  30   38" comes out as 9, 38, 30, 12.
  EXPECT_EQ(f.pipeline.Satellites.TrackedSats[2], (sky::TTrackedSat{9, 38, 30, 12}));
  EXPECT_EQ(f.trace.at(2), "String PRN found in line 3 of status screen");
}

TEST(HandleStatus, EfcAxisSwitchesToDecimalsForGood) {
  TFixture f;
  // -1234 needs no decimals; 0.1234567 switches the axis, and the later 5 does not switch it back.
  f.Sample(kStart, AllValid(1e-9, -1234));
  EXPECT_FALSE(f.pipeline.EfcAxisDecimals);
  f.Sample(kStart + 10 * kSecond, AllValid(1e-9, 0.1234567));
  EXPECT_TRUE(f.pipeline.EfcAxisDecimals);
  f.Sample(kStart + 20 * kSecond, AllValid(1e-9, 5));
  EXPECT_TRUE(f.pipeline.EfcAxisDecimals);
}

TEST(HandleStatus, AnErrorEndsTheSampleWithATrace) {
  TFixture f;
  TStatusHooks hooks;
  // The throw comes after the screen hook, yet no point is added, LastSampleTime stays 0 and
  // nothing is written.
  hooks.ShowSatellites = [](const sky::TTrackedSatTable&) { throw std::runtime_error("sky plot failed"); };
  const TSampleResult r = f.Sample(kStart, AllValid(), hooks);
  EXPECT_FALSE(r.Completed);
  EXPECT_TRUE(f.pipeline.Series.PpsTi.Empty());
  EXPECT_EQ(f.pipeline.LastSampleTime, 0);
  EXPECT_EQ(f.DataFile(), "");
  ASSERT_GE(f.trace.size(), 2u);
  // The message, then what was thrown.
  EXPECT_EQ(f.trace[f.trace.size() - 2], "A error in \"HandleStatus\" has occurred");
  EXPECT_EQ(f.trace.back(), "sky plot failed");

  // The next sample runs normally.
  EXPECT_TRUE(f.Sample(kStart + 10 * kSecond, AllValid()).Completed);
  EXPECT_EQ(f.pipeline.Series.PpsTi.Count(), 1u);
}

TEST(HandleStatus, UnwritableDataFolderKeepsTheChartsGoing) {
  TFixture f;
  // A folder that does not exist makes the open fail with ENOENT; the path is still reported and
  // the chart still gets its point.
  f.pipeline.DataFolder = f.dir.File("missing");
  const TSampleResult r = f.Sample(kStart, AllValid());
  EXPECT_TRUE(r.Completed);
  EXPECT_FALSE(r.DataLineWritten);
  EXPECT_EQ(r.Write.Status, base::TAppendStatus::OpenFailed);
  EXPECT_EQ(r.Write.Errno, ENOENT);
  EXPECT_EQ(r.DataFilePath, f.dir.File("missing") + "/" + record::DataFileName(kStart));
  EXPECT_EQ(f.pipeline.Series.PpsTi.Count(), 1u);
}

TEST(HandleStatus, OneReloadFillsBothChartsFromTheSameFiles) {
  TFixture f;
  for (int i = 0; i < 5; ++i) f.Sample(kStart + i * 10 * kSecond, AllValid(i * 1e-9, 100 + i, i * 1e-7, 4 + i));
  TSamplePipeline fresh;
  fresh.DataFolder = f.dir.Path();
  // The clock is fixed one minute after kStart, so the reload looks back from there and no real
  // time enters the test.
  struct TFixedClock : base::TClock {
    TDateTime NowUtc() override { return kStart + 60 * kSecond; }
    void SleepFor(int) override {}
  } clock;
  record::TLoadOptions options;
  options.Clock = &clock;
  const record::TLoadStats stats = fresh.ReloadHistory(options);
  // One pass over the one file: its five lines read once for all four series.
  EXPECT_EQ(stats.FilesRead, 1);
  EXPECT_EQ(stats.LinesRead, 5);
  // Five samples and the closing null point of the file.
  ASSERT_EQ(fresh.Series.PpsTi.Count(), 6u);
  ASSERT_EQ(fresh.Series.Sats.Count(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(fresh.Series.PpsTi[i].y, f.pipeline.Series.PpsTi[i].y);
    EXPECT_DOUBLE_EQ(fresh.Series.Efc[i].y, f.pipeline.Series.Efc[i].y);
    EXPECT_DOUBLE_EQ(fresh.Series.Hud[i].y, f.pipeline.Series.Hud[i].y);
    EXPECT_EQ(fresh.Series.Sats[i].y, f.pipeline.Series.Sats[i].y);
    EXPECT_NEAR(fresh.Series.PpsTi[i].x, f.pipeline.Series.PpsTi[i].x, 1e-9);
    // A reloaded file begins after a gap, so only its first point is null; the original pipeline's
    // first point was null too.
    EXPECT_EQ(fresh.Series.PpsTi[i].isNull, i == 0);
  }
}

}  // namespace
}  // namespace kavrel::core
