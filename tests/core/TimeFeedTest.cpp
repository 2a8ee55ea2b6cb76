#include "core/TimeFeed.h"

#include <gtest/gtest.h>

#include <cmath>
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
  c.Arrival = a;
  c.State = TReceiverState::LOCK;
  c.HupSec = 1.4e-6;
  c.Screen = CaptureLines("z3805a_symmetricom_syst-stat_locked-stabilizing.txt");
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
  // That screen is dated 31 Dec 1995: its code and its reading stand on that day.
  c.Arrival->Text = Code("19951231235959");
  c.Arrival->ReadNs = UnixNs(1995, 12, 31, 23, 59, 59) - 980000000;
  const TFeedDecision d = DecideTimeSample(c, {});
  ASSERT_EQ(d.Outcome, TFeedOutcome::Sample);
  EXPECT_EQ(d.Sample.Leap, TLeapIndication::Insert);
  EXPECT_EQ(LeapFromScreen(CaptureLines("z3805a_symmetricom_syst-stat_locked-stabilizing.txt")), TLeapIndication::None);
}

TEST(TimeFeed, CyclesThatGiveNoSample) {
  struct Case {
    const char* what;
    void (*change)(TFeedCycle&);
    TFeedOutcome want;
  };
  const Case cases[] = {
      {"no time code", [](TFeedCycle& c) { c.Arrival.reset(); }, TFeedOutcome::NoTimeCode},
      {"no stamp", [](TFeedCycle& c) { c.Arrival->ReadNs = 0; }, TFeedOutcome::NoTimeCode},
      {"check fails", [](TFeedCycle& c) { c.Arrival->Text[10] = '9'; }, TFeedOutcome::BadTimeCode},
      {"composed code", [](TFeedCycle& c) { c.Arrival->Text = "T2202612170300100000"; }, TFeedOutcome::BadTimeCode},
      {"UCCM-P", [](TFeedCycle& c) { c.Arrival->Family = link::TDeviceFamily::dfUCCMP; }, TFeedOutcome::NotEvidenced},
      {"Jackson Labs", [](TFeedCycle& c) { c.Arrival->Family = link::TDeviceFamily::dfJacksonLabs; },
       TFeedOutcome::NotEvidenced},
      {"state unknown", [](TFeedCycle& c) { c.State = TReceiverState::Undefined; }, TFeedOutcome::StateUnknown},
      {"recovery", [](TFeedCycle& c) { c.State = TReceiverState::REC; }, TFeedOutcome::NotLocked},
      {"power-up", [](TFeedCycle& c) { c.State = TReceiverState::POW; }, TFeedOutcome::NotLocked},
      {"holdover beyond 10 us",
       [](TFeedCycle& c) {
         c.State = TReceiverState::HOLD;
         c.HupSec = 10.5e-6;
       },
       TFeedOutcome::HoldoverBeyondBound},
      {"holdover without a figure",
       [](TFeedCycle& c) {
         c.State = TReceiverState::HOLD;
         c.HupSec.reset();
       },
       TFeedOutcome::HoldoverBeyondBound},
      {"GPS time on the screen",
       [](TFeedCycle& c) { c.Screen = CaptureLines("z3801a_hp_syst-stat_locked_tautrack.txt"); }, TFeedOutcome::NotUtc},
      {"no screen", [](TFeedCycle& c) { c.Screen.clear(); }, TFeedOutcome::NotUtc},
      {"rollover ambiguous",
       [](TFeedCycle& c) { c.Arrival->Text = Code("20170223150010"); },  // 512 weeks less 12 hours behind
       TFeedOutcome::RolloverAmbiguous},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFeedCycle cycle = LockedCycle();
    c.change(cycle);
    EXPECT_EQ(DecideTimeSample(cycle, {}).Outcome, c.want);
  }
  // Holdover within the bound still feeds.
  TFeedCycle holdover = LockedCycle();
  holdover.State = TReceiverState::HOLD;
  holdover.HupSec = 9.9e-6;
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
  test::TempDir dir;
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
