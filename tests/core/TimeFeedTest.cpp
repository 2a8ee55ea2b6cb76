#include "core/TimeFeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "core/TempDir.h"
#include "support/Captures.h"

namespace kavrel::core {
namespace {

constexpr double kUnixEpoch = 25569.0;

std::vector<std::string> CaptureLines(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(test::ReadFileBytes(test::CapturePath(name)));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

std::int64_t UnixNs(int y, int mo, int d, int h, int mi, int s) {
  base::TDateTime t = 0;
  EXPECT_TRUE(base::TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t));
  return std::llround((t - kUnixEpoch) * base::kSecondsPerDay) * 1000000000;
}

std::string Code(const std::string& stamp) {
  const std::string body = "T2" + stamp + "30000";
  return body + TimeCodeCheckValue(body);
}

// A locked Z3805A cycle: the code names 2026-12-17 03:00:10, its 'T' read 4 ms after it was sent.
TFeedCycle LockedCycle() {
  TFeedCycle c;
  link::TTimeCodeArrival a;
  a.Text = Code("20261217030010");
  a.ReadNs = UnixNs(2026, 12, 17, 3, 0, 10) - 980000000 + 4000000;
  a.WindowNs = 10000000;
  a.Cycle = 7;
  a.Family = link::TDeviceFamily::dfZ3805;
  a.ZoneMinutes = 0;   // ":PTIM:TZON? +0,+0"
  a.LeapSeconds = 18;  // ":PTIM:LEAP:ACC? +18"
  c.Arrival = a;
  c.State = record::TReceiverState::LOCK;
  c.Screen = CaptureLines("z3805a_symmetricom_syst-stat_locked-stabilizing.txt");
  c.RolloverPivot = 46174.0;  // 2026-06-01, the build date
  return c;
}

// The Symmetricom Z3805A 11 min into holdover: "Predict  5.6 us/initial 24 hrs", "Present  1.0 us".
TFeedCycle HoldoverCycle() {
  TFeedCycle c = LockedCycle();
  c.State = record::TReceiverState::HOLD;
  c.Screen = CaptureLines("z3805a_symmetricom_syst-stat_holdover-11m.txt");
  // Its time line: "UTC      16:04:25     12 Jan 2007"; the code stands on the computer's day.
  return c;
}

TEST(TimeFeed, LockedCycleGivesTheOffsetOfTheOnTimeCharacter) {
  TTimeServerSettings settings;
  TFeedDecision d = DecideTimeSample(LockedCycle(), settings);
  ASSERT_EQ(d.Outcome, TFeedOutcome::Sample);
  EXPECT_EQ(d.Sample.SystemNs, LockedCycle().Arrival->ReadNs);
  EXPECT_NEAR(d.Sample.OffsetSec, -0.004, 1e-9);
  EXPECT_EQ(d.Sample.Leap, TLeapIndication::None);
  EXPECT_EQ(d.RolloverMultiples, 0);
  settings.calibrationSec = 0.0035;
  d = DecideTimeSample(LockedCycle(), settings);
  EXPECT_NEAR(d.Sample.OffsetSec, -0.0005, 1e-9);
  // The late prompt blank of the HP and Symmetricom units at the head of the answer is no part of it.
  TFeedCycle blank = LockedCycle();
  blank.Arrival->Text = " " + blank.Arrival->Text;
  EXPECT_EQ(DecideTimeSample(blank, {}).Outcome, TFeedOutcome::Sample);
}

TEST(TimeFeed, RolloverCorrectedCodeFeedsWithTheRightDate) {
  TFeedCycle c = LockedCycle();
  c.Arrival->Text = Code("20070503030010");  // 1024 weeks behind 2026-12-17
  const TFeedDecision d = DecideTimeSample(c, {});
  ASSERT_EQ(d.Outcome, TFeedOutcome::Sample);
  EXPECT_EQ(d.RolloverMultiples, 1);
  EXPECT_NEAR(d.Sample.OffsetSec, -0.004, 1e-9);
}

TEST(TimeFeed, LeapAnnouncedOnTheScreen) {
  TFeedCycle c = LockedCycle();
  c.Screen = CaptureLines("58503b_manual_syst-stat_leap-pending.txt");
  c.RolloverPivot = 32874.0;  // 1990-01-01: that screen is dated 31 Dec 1995
  auto at = [&](int mo, int d, int h, int mi, int sec, int y = 1995) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, sec);
    c.Arrival->Text = Code(stamp);
    c.Arrival->ReadNs = UnixNs(y, mo, d, h, mi, sec) - 980000000;
    return DecideTimeSample(c, {});
  };
  // A minute before the month's end the sample goes, with the indication.
  TFeedDecision d = at(12, 31, 23, 58, 59);
  ASSERT_EQ(d.Outcome, TFeedOutcome::Sample);
  EXPECT_EQ(d.Sample.Leap, TLeapIndication::Insert);
  // In the minute around the month's end (where the second falls), none.
  EXPECT_EQ(at(12, 31, 23, 59, 31).Outcome, TFeedOutcome::LeapSecondNear);
  EXPECT_EQ(at(12, 31, 23, 59, 59).Outcome, TFeedOutcome::LeapSecondNear);
  EXPECT_EQ(at(1, 1, 0, 0, 29, 1996).Outcome, TFeedOutcome::LeapSecondNear);
  EXPECT_EQ(at(1, 1, 0, 0, 31, 1996).Outcome, TFeedOutcome::Sample);
  // Once inserted the screen may no longer announce it: the session carries the announcement.
  c.Screen = CaptureLines("z3805a_symmetricom_syst-stat_locked-stabilizing.txt");
  EXPECT_EQ(at(1, 1, 0, 0, 5, 1996).Outcome, TFeedOutcome::Sample);
  c.LeapAnnounced = true;
  EXPECT_EQ(at(1, 1, 0, 0, 5, 1996).Outcome, TFeedOutcome::LeapSecondNear);
  // Without an announcement a month's end is an ordinary second.
  c.LeapAnnounced = false;
  EXPECT_EQ(at(12, 31, 23, 59, 59).Outcome, TFeedOutcome::Sample);
  EXPECT_EQ(LeapFromScreen(CaptureLines("z3805a_symmetricom_syst-stat_locked-stabilizing.txt")), TLeapIndication::None);
}

// Holdover is judged by the uncertainty now, never by the 24-hour prediction.
TEST(TimeFeed, HoldoverFeedsByItsPresentUncertainty) {
  TTimeServerSettings bound;
  bound.holdoverBoundSec = 3e-6;
  // "Present  1.0 us" within 3 us feeds, although "Predict  5.6 us" is beyond it.
  TFeedDecision d = DecideTimeSample(HoldoverCycle(), bound);
  ASSERT_EQ(d.Outcome, TFeedOutcome::Sample);
  ASSERT_TRUE(d.PresentSec);
  EXPECT_NEAR(*d.PresentSec, 1.0e-6, 1e-15);
  // Below 1.0 us it does not; the line says what the bound was held to.
  bound.holdoverBoundSec = 0.5e-6;
  d = DecideTimeSample(HoldoverCycle(), bound);
  EXPECT_EQ(d.Outcome, TFeedOutcome::HoldoverBeyondBound);
  EXPECT_EQ(FeedDecisionText(d, bound), "holdover beyond the bound (present 1.0 us, bound 0.5 us)");

  // A screen without the figure: the ":SYNC:HOLD:TUNC:PRES?" answer of the cycle stands in.
  TFeedCycle c = HoldoverCycle();
  c.Screen = CaptureLines("z3805a_symmetricom_syst-stat_locked-stabilizing.txt");
  EXPECT_EQ(DecideTimeSample(c, {}).Outcome, TFeedOutcome::HoldoverNoPresent);
  c.PresentSec = 25e-6;
  EXPECT_EQ(DecideTimeSample(c, {}).Outcome, TFeedOutcome::HoldoverBeyondBound);
  c.PresentSec = 2e-6;
  EXPECT_EQ(DecideTimeSample(c, {}).Outcome, TFeedOutcome::Sample);
  // The screen is the cycle's own figure and goes first.
  c = HoldoverCycle();
  c.PresentSec = 25e-6;
  EXPECT_EQ(DecideTimeSample(c, {}).Outcome, TFeedOutcome::Sample);
}

TEST(TimeFeed, PresentUncertaintyOnScreensAndInAnswers) {
  EXPECT_NEAR(*PresentUncertaintyFromScreen(CaptureLines("z3805a_symmetricom_syst-stat_holdover-11m.txt")), 1.0e-6,
              1e-15);
  EXPECT_NEAR(*PresentUncertaintyFromScreen(CaptureLines("58503a_manual_syst-stat_holdover.txt")), 1.0e-6, 1e-15);
  // Locked screens have no figure; the prediction is not one.
  EXPECT_FALSE(PresentUncertaintyFromScreen(CaptureLines("z3805a_symmetricom_syst-stat_locked-stabilizing.txt")));
  EXPECT_FALSE(PresentUncertaintyFromScreen({"Present  -- us"}));
  EXPECT_FALSE(PresentUncertaintyFromScreen({"Present  1.0 xx"}));
  EXPECT_NEAR(*PresentUncertaintyFromScreen({"   Present  250 ns"}), 250e-9, 1e-18);
  EXPECT_NEAR(*PresentUncertaintyFromAnswer("+1.0E-006,1"), 1e-6, 1e-18);
  EXPECT_NEAR(*PresentUncertaintyFromAnswer(" +2.5E-005"), 25e-6, 1e-18);
  for (const char* bad : {"", "  ", "-221: Settings conflict", "-1.0E-006,1", "1.0E-006x", "NAN"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(PresentUncertaintyFromAnswer(bad));
  }
}

// The time code and the unit's date are zone time, and a unit in GPS time is its leap seconds
// ahead of UTC: both are taken out of the sample.
TEST(TimeFeed, ZoneAndGpsTimeAreTakenOut) {
  // An hour east of UTC: the code names 04:00:10 for the edge at 03:00:10 UTC.
  TFeedCycle c = LockedCycle();
  c.Arrival->Text = Code("20261217040010");
  c.Arrival->ZoneMinutes = 60;
  TFeedDecision d = DecideTimeSample(c, {});
  ASSERT_EQ(d.Outcome, TFeedOutcome::Sample);
  EXPECT_NEAR(d.Sample.OffsetSec, -0.004, 1e-9);
  EXPECT_EQ(d.Sample.ZoneMinutes, 60);
  EXPECT_EQ(FeedDecisionText(d, {}), "sample, zone +1:00 taken out");
  // No answer to ":PTIM:TZON?": no sample.
  c.Arrival->ZoneMinutes.reset();
  EXPECT_EQ(DecideTimeSample(c, {}).Outcome, TFeedOutcome::ZoneUnknown);

  // The Z3801A keeps GPS time and names dates 1024 weeks back: 03:00:28 GPS on 2007-05-03 is the
  // edge at 03:00:10 UTC on 2026-12-17.
  c = LockedCycle();
  c.Screen = CaptureLines("z3801a_hp_syst-stat_locked_tautrack.txt");
  c.Arrival->Family = link::TDeviceFamily::dfZ3801;
  c.Arrival->Text = Code("20070503030028");
  d = DecideTimeSample(c, {});
  ASSERT_EQ(d.Outcome, TFeedOutcome::Sample);
  EXPECT_NEAR(d.Sample.OffsetSec, -0.004, 1e-9);
  EXPECT_TRUE(d.Sample.GpsTime);
  EXPECT_EQ(d.Sample.LeapSeconds, 18);
  EXPECT_EQ(d.RolloverMultiples, 1);
  EXPECT_EQ(FeedDecisionText(d, {}), "sample, UTC = GPS - 18 s");
  // Without its leap-second count it feeds nothing.
  c.Arrival->LeapSeconds.reset();
  EXPECT_EQ(DecideTimeSample(c, {}).Outcome, TFeedOutcome::LeapCountUnknown);
  // A UTC unit does not need the count.
  c = LockedCycle();
  c.Arrival->LeapSeconds.reset();
  EXPECT_EQ(DecideTimeSample(c, {}).Outcome, TFeedOutcome::Sample);
}

TEST(TimeFeed, CyclesThatGiveNoSample) {
  struct TCase {
    const char* what;
    void (*change)(TFeedCycle&);
    TFeedOutcome want;
  };
  const TCase cases[] = {
      {"no time code", [](TFeedCycle& c) { c.Arrival.reset(); }, TFeedOutcome::NoTimeCode},
      {"no stamp", [](TFeedCycle& c) { c.Arrival->ReadNs = 0; }, TFeedOutcome::NoTimeCode},
      {"check fails", [](TFeedCycle& c) { c.Arrival->Text[10] = '9'; }, TFeedOutcome::BadTimeCode},
      {"composed code", [](TFeedCycle& c) { c.Arrival->Text = "T2202612170300100000"; }, TFeedOutcome::BadTimeCode},
      {"UCCM-P", [](TFeedCycle& c) { c.Arrival->Family = link::TDeviceFamily::dfUCCMP; }, TFeedOutcome::NotEvidenced},
      {"Jackson Labs", [](TFeedCycle& c) { c.Arrival->Family = link::TDeviceFamily::dfJacksonLabs; },
       TFeedOutcome::NotEvidenced},
      {"state unknown", [](TFeedCycle& c) { c.State = record::TReceiverState::Undefined; }, TFeedOutcome::StateUnknown},
      {"recovery", [](TFeedCycle& c) { c.State = record::TReceiverState::REC; }, TFeedOutcome::NotLocked},
      {"power-up", [](TFeedCycle& c) { c.State = record::TReceiverState::POW; }, TFeedOutcome::NotLocked},
      {"holdover beyond 10 us",
       [](TFeedCycle& c) {
         c.State = record::TReceiverState::HOLD;
         c.PresentSec = 10.5e-6;
       },
       TFeedOutcome::HoldoverBeyondBound},
      {"holdover without a present figure", [](TFeedCycle& c) { c.State = record::TReceiverState::HOLD; },
       TFeedOutcome::HoldoverNoPresent},
      {"no zone", [](TFeedCycle& c) { c.Arrival->ZoneMinutes.reset(); }, TFeedOutcome::ZoneUnknown},
      {"GPS time without a leap count",
       [](TFeedCycle& c) {
         c.Screen = CaptureLines("z3801a_hp_syst-stat_locked_tautrack.txt");
         c.Arrival->LeapSeconds.reset();
       },
       TFeedOutcome::LeapCountUnknown},
      {"no screen", [](TFeedCycle& c) { c.Screen.clear(); }, TFeedOutcome::NotUtc},
      {"rollover ambiguous",
       [](TFeedCycle& c) {
         c.Arrival->Text = Code("20260531150010");
       },  // a day before the build date: moved to 2046, not what the computer says
       TFeedOutcome::RolloverAmbiguous},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFeedCycle cycle = LockedCycle();
    c.change(cycle);
    EXPECT_EQ(DecideTimeSample(cycle, {}).Outcome, c.want);
  }
  // Holdover within the bound still feeds.
  TFeedCycle holdover = LockedCycle();
  holdover.State = record::TReceiverState::HOLD;
  holdover.PresentSec = 9.9e-6;
  EXPECT_EQ(DecideTimeSample(holdover, {}).Outcome, TFeedOutcome::Sample);
  TTimeServerSettings tight;
  tight.holdoverBoundSec = 1e-6;
  EXPECT_EQ(DecideTimeSample(holdover, tight).Outcome, TFeedOutcome::HoldoverBeyondBound);
}

TEST(TimeFeed, ScreenTimeScale) {
  EXPECT_EQ(ScreenTimeScale(CaptureLines("z3805a_symmetricom_syst-stat_locked-stabilizing.txt")), "UTC");
  EXPECT_EQ(ScreenTimeScale(CaptureLines("58503a_hp_syst-stat_live_3704-C.txt")), "UTC");
  EXPECT_EQ(ScreenTimeScale(CaptureLines("z3801a_hp_syst-stat_locked_tautrack.txt")), "GPS");
  EXPECT_EQ(ScreenTimeScale({"GPS 1PPS Synchronized to UTC"}), "");
}

TEST(TimeFeed, SettingsKeepTheTimeServerRules) {
  test::TTempDir dir;
  const std::string path = dir.Path() + "/kavrel.ini";
  TSettings values;
  ASSERT_TRUE(TSettingsFile(path).SaveSettings(values));
  // Defaults write no section: files of earlier versions stay as they were.
  EXPECT_EQ(test::ReadFileBytes(path).find("[TimeServer]"), std::string::npos);
  values.timeServer.chronySock = "/run/chrony/kavrel.sock";
  values.timeServer.ntpShmUnit = 2;
  values.timeServer.calibrationSec = -0.0052;
  values.timeServer.holdoverBoundSec = 2.5e-6;
  ASSERT_TRUE(TSettingsFile(path).SaveSettings(values));
  const TTimeServerSettings back = TSettingsFile(path).LoadSettings().timeServer;
  EXPECT_EQ(back.chronySock, "/run/chrony/kavrel.sock");
  EXPECT_EQ(back.ntpShmUnit, 2);
  EXPECT_NEAR(back.calibrationSec, -0.0052, 1e-12);
  EXPECT_NEAR(back.holdoverBoundSec, 2.5e-6, 1e-15);
}

}  // namespace
}  // namespace kavrel::core
